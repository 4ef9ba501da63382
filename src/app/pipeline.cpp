// Running the stages in order.
#include "app/pipeline.h"

#include <cstdio>
#include <string>

#include "clouds/clouds.h"
#include "count/countstage.h"
#include "io/runfiles.h"
#include "scan/dissection.h"

namespace {

// Reading a genome in chunks that bring few new bytes each is slow; such a setting is valid,
// so it is only pointed out.
void warn_about_small_chunks(const RunSettings& s) {
  if (!(s.run_counting || s.run_dissection) || chunk_step(s) >= kSmallChunkStep) return;
  warn("CALCHUNCKSIZE " + std::to_string(s.chunk_bytes) + " with OligoSize " + std::to_string(s.k) +
       " reads the genome " + std::to_string(chunk_step(s)) +
       " new bytes at a time, which is slow; a few million bytes is usual");
}

bool run_stage(bool on, Status (*stage)(const RunSettings&), const RunSettings& s) {
  if (!on) return true;
  const Status done = stage(s);
  report_failure(done);
  return done.ok();
}

}  // namespace

Status check_run(const RunSettings& s) {
  if (std::string error = check_values(s); !error.empty()) return Status::failure(error);
  if (Status roles = check_file_roles(s); !roles.ok()) return roles;
  return check_file_access(s);
}

bool run_pipeline(const RunSettings& s) {
  if (Status checked = check_run(s); !checked.ok()) {
    report_failure(checked);
    return false;
  }
  warn_about_small_chunks(s);
  return run_stage(s.run_counting, count_oligos, s) && run_stage(s.run_clouds, build_clouds, s) &&
         run_stage(s.run_dissection, dissect_genome, s);
}

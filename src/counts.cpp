// The counting driver and the side files shared by the counting methods.
#include "counts.h"

#include <iostream>
#include <new>
#include <utility>

#include "bittables.h"
#include "directmethod.h"
#include "mixedmethod01.h"
#include "mixedmethod02.h"
#include "overlapmethod.h"
#include "stringhandle.h"

// Reads the control file, lets the size pick one of four counting methods, and reduces the outcome
// to 1 or -1; a run with counting switched off also yields 1. The other functions serve the
// methods: they open the normalised genome and the timing log once their names are known not to
// clash, bound the number of windows, and log the time.
int calculatecounts(const std::string& pchControlfile) {
  CountsSettings s;
  std::string error;
  if (!report_control_status(ReadCountsControlfile(pchControlfile, s, error), pchControlfile,
                             error))
    return -1;
  if (s.m_nCounts == 0) return 1;
  int ok = 0;
  if (s.size <= kMaxDirectK) {
    ok = directmethod(s.pchGenome, s.pchCountfile, s.size, s.m_nChunksize, s.m_nGenomesize);
  } else if (s.size < kMatrixK) {
    ok = mixedmethod01(s.pchGenome, s.pchCountfile, s.size, s.m_nChunksize, s.m_nGenomesize);
  } else if (s.size == kMatrixK) {
    ok = mixedmethod02(s.pchGenome, s.pchCountfile, s.size, s.m_nChunksize, s.m_nGenomesize);
  } else {
    ok = overlapmethod(s.pchGenome, s.pchCountfile, s.size, s.m_nChunksize, s.m_nGenomesize);
  }
  return ok == 1 ? 1 : -1;
}

FilePtr open_counting_files(const std::string& genome, const std::string& countfile,
                            Normalised variant, std::string& normalised, OutputFile& timelog) {
  const std::string rt = strreplaceright(genome, ".rt");
  const std::string nu = strreplaceright(genome, normalised_suffix(variant));
  const std::pair<const std::string*, const std::string*> clashes[] = {
      {&rt, &genome}, {&rt, &nu}, {&countfile, &genome}, {&countfile, &nu}, {&countfile, &rt}};
  for (const auto& [out, taken] : clashes) {
    // Checked before anything is opened, since making the normalised copy or appending to the log
    // could already alter a file that shares its name.
    if (same_file(*out, *taken)) {
      report_error("output file '" + *out + "' would overwrite '" + *taken +
                   "'; choose other names for \"CountGenome\" and \"OligoSets\"");
      return nullptr;
    }
  }
  FilePtr source = open_normalised(genome, variant, normalised);
  if (!source) return nullptr;
  if (!timelog.open(rt, "ab")) {
    std::printf("%s", kFileNotOpened);
    return nullptr;
  }
  return source;
}

uint64_t window_bound(FILE* file, uint64_t genome_size, int k) {
  uint64_t size = genome_size;
  // If the seek or the tell fails, genome_size alone is the bound; on success the file is left at
  // its end.
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    if (end >= 0) size = std::min(size, static_cast<uint64_t>(end));
  }
  // A 1000-byte file with genome_size 5000 and k = 17 gives 984; a size below k gives 0.
  return size >= static_cast<uint64_t>(k) ? size - static_cast<uint64_t>(k) + 1 : 0;
}

bool write_timing_line(OutputFile& timelog, int k, std::clock_t start) {
  // std::clock measures processor time, not wall time, and the integer division turns 2.9 seconds
  // into 2.
  const long long seconds = static_cast<long long>((std::clock() - start) / CLOCKS_PER_SEC);
  return timelog.write("Retrieving time Taken Size " + std::to_string(k) + ": " +
                       std::to_string(seconds) + " seconds\n");
}

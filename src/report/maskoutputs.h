// The results of `mask`: BED, GFF3, the masked genome, the JSON summary, the HTML report,
// the count spectrum and the files of a control-file run, written from what the job found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "clouds/clouds.h"
#include "count/counting.h"
#include "io/fastagenome.h"
#include "app/maskoptions.h"
#include "scan/recordscan.h"
#include "core/status.h"

struct StageFigures {
  std::string name;
  double seconds = 0;
  double peak_mib = 0;  // of the process, up to the end of the stage
};

// What the job chose and found.
struct MaskReport {
  MaskSettings settings;
  int k = 0;
  uint64_t windows = 0;        // valid windows of k letters
  double gc_share = 0;
  double mean_expected = 0;    // count of an oligo of average composition
  uint32_t member_count_at_mean = 0;
  ClassThresholds classes;     // as they apply at the mean expected count
  int core_threshold = 0;
  std::vector<int> raised;     // classes (0 C, 1 B, 2 A) raised to keep the table small
  size_t members = 0, widened_b = 0, widened_a = 0;
  double table_share = 0, max_share = 0;
  std::vector<std::pair<uint64_t, uint64_t>> spectrum;
  std::vector<CloudSummary> clouds;  // cloud n at index n - 1
  std::vector<RepeatRegion> regions;
  uint64_t flagged_positions = 0;
  uint64_t bases_in_regions = 0;
  std::vector<StageFigures> stages;
};

// Writes every output the settings ask for. Each is written under a temporary name and
// put in place only when all of them are complete; the BED lines on standard output come
// last.
Status write_mask_outputs(const PackedGenome& genome, MaskReport& report,
                          const CountCollector& counts, std::vector<CloudCandidate>& candidates);

// The name column of a region: "cloud_<n>", or "cloud_none".
std::string cloud_name(int32_t cloud);

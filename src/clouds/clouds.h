// Cloud construction: the oligos of the count file whose counts reach the reading
// threshold, simple sequence repeats left out, are grouped into main clouds around
// high-count cores, and written to the main clouds information file and the main cloud
// assignment file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/status.h"
#include "core/workers.h"

inline constexpr char kCountFileMissing[] = "Can not find the repeat file.\n";
inline constexpr char kOpenWordCountError[] = "Open word count file error.";

// One oligo taking part in cloud construction.
struct CloudCandidate {
  uint32_t code = 0;
  uint32_t count = 0;     // as read from the count file
  int32_t cloud = 0;      // main cloud number from 1; 0 for none
  bool searched = false;  // its neighbourhood has been searched for members
};

// Reads the count file s.count_file, builds the main clouds and writes s.info_file and
// s.assignment_file (each replaced as a whole). Prints one line of figures, and a warning
// when no oligo takes part. A count file that cannot be opened fails with
// kCountFileMissing and kOpenWordCountError; one that lists an oligo twice is refused,
// naming both lines.
Status build_clouds(const RunSettings& s);

// The two readings of the count file: the first counts the oligos that take part (count
// at least `threshold`, no simple sequence repeat), so that the second can store them
// exactly, in file order. A file that no longer holds `expected` of them the second time
// is an error. `lines`, when given, receives the number of lines of the file.
Status count_cloud_candidates(const std::string& count_file, int k, int threshold, size_t& number,
                              size_t* lines = nullptr);
Status read_cloud_candidates(const std::string& count_file, int k, int threshold, size_t expected,
                             std::vector<CloudCandidate>& candidates);

// A main cloud: its core, its number of oligos and the sum of their counts.
struct CloudSummary {
  uint32_t core = 0;
  uint64_t members = 0;
  uint64_t total = 0;
};

// Grows the main clouds in `candidates` (left sorted by code, each with its cloud number):
// cores in descending count, equal counts in ascending code, down to `core_threshold`.
// `searched` receives the number of oligos other than cores searched for members. The
// pool's threads share the searches of large rings; the clouds are the same for any number.
Status grow_main_clouds(std::vector<CloudCandidate>& candidates, int k, int core_threshold,
                        WorkerPool& pool, std::vector<CloudSummary>& clouds, size_t& searched);

// Writes the information file: "<cloud>\t<oligos>\t<sum of counts>\t<core>\n" per cloud.
Status write_cloud_information(const std::vector<CloudSummary>& clouds, int k,
                               const std::string& path);

// Builds the main clouds in `candidates` (left sorted by code) and writes the information
// file: "<cloud>\t<oligos>\t<sum of counts>\t<core>\n" per cloud. Cores are taken in
// descending count, equal counts in ascending code, down to `core_threshold`.
Status build_main_clouds(std::vector<CloudCandidate>& candidates, int k, int core_threshold,
                         unsigned threads, const std::string& info_file);

// Writes the assignment file: "<oligo> <cloud> <count>\n" per candidate, in descending
// count, equal counts in ascending code (`candidates` is left in that order).
Status write_assignment(std::vector<CloudCandidate>& candidates, int k,
                        const std::string& assignment_file);

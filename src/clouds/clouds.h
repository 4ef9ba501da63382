// Cloud construction: the oligos of the count file whose counts reach the reading
// threshold, simple sequence repeats left out, are grouped into main clouds around
// high-count cores, and written to the main clouds information file and the main cloud
// assignment file (their writers: io/runfilewriters.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cloudrecords.h"
#include "core/settings.h"
#include "core/status.h"
#include "core/workers.h"

inline constexpr char kCountFileMissing[] = "Can not find the repeat file.\n";
inline constexpr char kOpenWordCountError[] = "Open word count file error.";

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

// Grows the main clouds in `candidates` (left sorted by code, each with its cloud number):
// cores in descending count, equal counts in ascending code, down to `core_threshold`.
// `searched` receives the number of oligos other than cores searched for members. The
// pool's threads share the searches of large rings; the clouds are the same for any number.
Status grow_main_clouds(std::vector<CloudCandidate>& candidates, int k, int core_threshold,
                        WorkerPool& pool, std::vector<CloudSummary>& clouds, size_t& searched);

// Builds the main clouds in `candidates` (left sorted by code) and writes the information
// file: "<cloud>\t<oligos>\t<sum of counts>\t<core>\n" per cloud. Cores are taken in
// descending count, equal counts in ascending code, down to `core_threshold`.
Status build_main_clouds(std::vector<CloudCandidate>& candidates, int k, int core_threshold,
                         unsigned threads, const std::string& info_file);

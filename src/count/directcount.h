// Direct counting for oligo lengths up to 13: one counter per possible oligo code, filled
// in one pass over the normalised genome, and the count file written from it in code
// order. Each strand is counted on its own.
#pragma once

#include <cstddef>

#include "core/settings.h"
#include "core/status.h"

inline constexpr char kReadPatternsCompleted[] = "Read Patterns completed.........\n";

// Counts every oligo of length s.k in the first s.genome_bytes bytes of the ".nu" copy of
// s.count_genome, chunk by chunk (printing kReadPatternsCompleted after each), and writes
// the oligos seen at least twice to s.count_file, replaced as a whole. Appends a timing
// line to the genome's time log.
Status count_direct(const RunSettings& s);

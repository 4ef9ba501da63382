// Counting oligos of 14 and 15 letters: two passes over canonical oligos with presence
// bit vectors over all 4^k codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Counts each oligo together with its reverse complement, under the one with the smaller
// code, and writes those seen at least twice (see count_canonical). `batch_limit` bounds
// the counters held at once (0: from the available memory). Returns 1 or 0.
int mixedmethod01(const std::string& pchSource, const std::string& pchCountfile, int m_nSize,
                  int m_nChunck, uint64_t m_nGenome, size_t batch_limit = 0);

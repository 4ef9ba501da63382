// Counting oligos of 16 letters: two passes over canonical oligos with the split bit
// matrix, which holds one bit per complementary pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// As mixedmethod01, for k = 16; "temp.index" holds the linear indexes of the matrix.
int mixedmethod02(const std::string& pchSource, const std::string& pchCountfile, int m_nSize,
                  int m_nChunck, uint64_t m_nGenome, size_t batch_limit = 0);

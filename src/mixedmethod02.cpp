// Counting oligos of 16 letters.
#include "mixedmethod02.h"

#include "twopass.h"

// Forwards every argument unchanged to count_canonical and returns its result, so both passes run
// inside that call.
int mixedmethod02(const std::string& pchSource, const std::string& pchCountfile, int m_nSize,
                  int m_nChunck, uint64_t m_nGenome, size_t batch_limit) {
  return count_canonical(pchSource, pchCountfile, m_nSize, m_nChunck, m_nGenome, batch_limit);
}

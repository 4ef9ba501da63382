// Conversions between oligo texts and their codes, and the canonical orientation.
#include "oligocode.h"

#include <cstring>

// Packs letters into 2-bit codes and unpacks them again, the first letter in the highest bits.
// patterntoindex is the base of the other encoders here, which canonicalise its code or split the
// pattern into halves, while read_oligo_field relies on the strict upper-case reader. No state is
// kept between calls.
uint32_t patterntoindex(std::string_view pattern, int patternsize) {
  uint32_t code = 0;
  for (int p = 0; p < patternsize; ++p) {
    uint32_t c = kLetterCode[static_cast<unsigned char>(pattern[p])];
    if (c == kNotNucleotide) c = 0;
    code = (code << 2) | c;
  }
  return code;
}

namespace {

// The four letters of every 8-bit code, so that decoding takes one lookup per 4 letters.
constexpr auto kQuadLetters = [] {
  std::array<std::array<char, 4>, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned p = 0; p < 4; ++p) t[v][p] = kCodeLetter[(v >> (2 * (3 - p))) & 3u];
  return t;
}();

}  // namespace

void indextopattern(char* out, uint32_t index, int patternsize) {
  int p = patternsize;
  // Fills from the right, since the low byte holds the last four letters: for 6 letters, one
  // lookup writes positions 2 to 5 and the loop below writes 1 and 0.
  for (; p >= 4; p -= 4, index >>= 8)
    std::memcpy(out + p - 4, kQuadLetters[index & 255u].data(), 4);
  for (; p > 0; --p, index >>= 2) out[p - 1] = kCodeLetter[index & 3u];
}

std::string indextopattern(uint32_t index, int patternsize) {
  std::string s(static_cast<size_t>(patternsize), 'A');
  indextopattern(s.data(), index, patternsize);
  return s;
}

uint32_t getreversedindex(std::string_view pattern) {
  const int k = static_cast<int>(pattern.size());
  return canonical_code(patterntoindex(pattern, k), k);
}

void getreversedindexandchar(std::string_view pattern, uint32_t& index, char& firstchar) {
  const uint32_t chosen = getreversedindex(pattern);
  // For ACG (code 6) the reverse complement CGT is 27, so 6 is chosen: index 1 (AC), firstchar G.
  index = chosen >> 2;
  firstchar = kCodeLetter[chosen & 3u];
}

void getpatternmatrixindex(std::string_view pattern, uint32_t& i, uint32_t& j) {
  const size_t h = pattern.size() / 2;
  const int hk = static_cast<int>(h);
  j = patterntoindex(pattern.substr(0, h), hk);
  i = patterntoindex(pattern.substr(pattern.size() - h), hk);
}

std::string read_oligo_field(std::string_view line, int k, uint32_t& code) {
  const std::string letters = std::to_string(k) + " letters";
  if (!read_oligo(line, k, code)) return "the oligo is not " + letters + " A, C, G, T";
  const size_t n = static_cast<size_t>(k);
  if (line.size() <= n || line[n] != ' ') return "no blank after the oligo of " + letters;
  return {};
}

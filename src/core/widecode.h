// Codes of oligos of 17 to 32 letters, held in 64 bits: on genomes of gigabases, 16 letters
// leave too few oligos to tell repeats from chance. The letter order is that of the 32-bit
// codes (A = 0, C = 1, G = 2, T = 3, first letter most significant), so a wide code sorts
// oligos alphabetically too, and the canonical form is again the smaller of the code and
// its reverse complement's. The windows roll in the scanner of core/oligocode.h, on
// 64-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/oligocode.h"

using WideCode = uint64_t;

// The lengths that take a wide code; shorter ones have the 32-bit codes.
inline constexpr int kMinWideLength = kMaxCodeLength + 1;
inline constexpr int kMaxWideLength = 32;

inline bool is_wide_length(int k) {
  return k >= kMinWideLength && k <= kMaxWideLength;
}

// Mask of the 2k low bits that a k-letter wide code occupies (all 64 when k = 32).
inline WideCode wide_code_mask(int k) {
  return code_mask_of<WideCode>(k);
}

// Code of the first k letters of `oligo` (1 <= k <= 32, `oligo` holding that many); a byte
// other than A, C, G, T counts as A, as encode_oligo() has it.
WideCode encode_wide_oligo(std::string_view oligo, int k);

// The k upper-case letters of `code`.
std::string decode_wide_oligo(WideCode code, int k);

// Code of the reverse complement of the k-letter oligo whose code is `code`.
inline WideCode reverse_complement_wide_code(WideCode code, int k) {
  uint64_t x = ~code;  // complement: 3 - c in every 2-bit group
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  x = __builtin_bswap64(x);
  // The k groups of the oligo now sit at the top of the word; the rest is filler.
  return x >> (64 - 2 * k);
}

// The smaller of a code and its reverse complement's.
inline WideCode canonical_wide_code(WideCode code, int k) {
  const WideCode rc = reverse_complement_wide_code(code, k);
  return rc < code ? rc : code;
}

// A mixing of a code's bits in which every output bit depends on every input bit (the
// finaliser of MurmurHash3): oligos of a genome share long prefixes and runs of letters, so
// the top bits of a code alone would split them into very uneven parts. Partitions of a
// count and the blocks of a filter are picked from its top bits.
inline uint64_t wide_code_hash(WideCode code) {
  uint64_t x = code;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

// Calls f(start, canonical) for every valid window of k letters (17 to 32) of a stretch
// (LetterBytes, or the in-memory genome's PackedStretch), with its canonical wide code, in
// increasing order of its start.
template <class Letters, class F>
inline void for_each_canonical_wide_window(const Letters& letters, int k, F&& f) {
  for_each_canonical_window<WideCode>(letters, k, f);
}

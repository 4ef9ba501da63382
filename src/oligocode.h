// Oligo codes shared by every stage: an oligo of k letters read as a base-4 number,
// A = 0, C = 1, G = 2, T = 3, first letter most significant, held in 32 bits. Codes sort
// oligos in lexicographic order, so every table indexed by code lists them alphabetically.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A 32-bit code holds at most 16 letters.
inline constexpr int kMaxCodeLength = 16;

// Value of a byte that is not one of A, C, G, T (either case) in kLetterCode.
inline constexpr uint8_t kNotNucleotide = 4;

// Letter value of every byte: 0..3 for A, C, G, T in either case, kNotNucleotide otherwise.
inline constexpr std::array<uint8_t, 256> kLetterCode = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kNotNucleotide);
  t['A'] = t['a'] = 0;
  t['C'] = t['c'] = 1;
  t['G'] = t['g'] = 2;
  t['T'] = t['t'] = 3;
  return t;
}();

inline constexpr char kCodeLetter[4] = {'A', 'C', 'G', 'T'};

// Letter values in the files the system writes, which hold upper-case letters only.
inline constexpr std::array<uint8_t, 256> kUpperLetterCode = [] {
  std::array<uint8_t, 256> t = kLetterCode;
  for (char c : {'a', 'c', 'g', 't'}) t[static_cast<unsigned char>(c)] = kNotNucleotide;
  return t;
}();

// The code of the first k letters of `line`, which must be upper-case A, C, G or T;
// false when the line is shorter or holds another byte there.
inline bool read_oligo(std::string_view line, int k, uint32_t& code) {
  if (line.size() < static_cast<size_t>(k)) return false;
  uint32_t bad = 0;
  code = 0;
  for (int p = 0; p < k; ++p) {
    const uint32_t v = kUpperLetterCode[static_cast<unsigned char>(line[static_cast<size_t>(p)])];
    bad |= v;
    code = (code << 2) | (v & 3u);
  }
  return (bad & kNotNucleotide) == 0;
}

// Mask of the 2k low bits that a k-letter code occupies (1 <= k <= 16).
inline uint32_t code_mask(int k) {
  return static_cast<uint32_t>((uint64_t{1} << (2 * k)) - 1);
}

// Number of distinct codes of length k, 4^k.
inline uint64_t code_space(int k) {
  return uint64_t{1} << (2 * k);
}

// Code of the first `patternsize` letters of `pattern` (which must hold that many). A byte
// other than A, C, G, T counts as A; callers test windows first where that matters. Letters
// beyond the 16th shift the earliest ones out of the 32 bits.
uint32_t patterntoindex(std::string_view pattern, int patternsize);

// The `patternsize` upper-case letters of `index`, written to out[0 .. patternsize-1]
// (no terminator), or returned as a string.
void indextopattern(char* out, uint32_t index, int patternsize);
std::string indextopattern(uint32_t index, int patternsize);

// Code of the reverse complement of the k-letter oligo whose code is `code`.
inline uint32_t reverse_complement_code(uint32_t code, int k) {
  uint32_t x = ~code;  // complement: 3 - c in every 2-bit group
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  x = (x >> 16) | (x << 16);
  // The k groups of the oligo now sit at the top of the word; the rest is filler.
  return x >> (32 - 2 * k);
}

// The smaller of a code and its reverse complement's code: the canonical orientation.
inline uint32_t canonical_code(uint32_t code, int k) {
  const uint32_t rc = reverse_complement_code(code, k);
  return rc < code ? rc : code;
}

// Letters in which two oligos differ, as one set bit per letter (the low bit of its pair).
inline uint32_t letter_differences(uint32_t a, uint32_t b) {
  const uint32_t x = a ^ b;
  return (x | (x >> 1)) & 0x55555555u;
}

// The leading field of a line of an oligo file: k upper-case letters A, C, G, T and a
// blank. Sets `code` and returns an empty text, or returns what is wrong with the field.
std::string read_oligo_field(std::string_view line, int k, uint32_t& code);

// Number of positions in which two k-letter oligos differ (their Hamming distance).
inline int code_distance(uint32_t a, uint32_t b) {
  return __builtin_popcount(letter_differences(a, b));
}

// True when two oligos differ in one to three letters; no popcount instruction needed.
inline bool differs_in_one_to_three(uint32_t a, uint32_t b) {
  uint32_t d = letter_differences(a, b);
  if (d == 0) return false;
  d &= d - 1;
  d &= d - 1;
  return (d & (d - 1)) == 0;
}

// True when two oligos differ in at most one letter.
inline bool differs_in_at_most_one(uint32_t a, uint32_t b) {
  const uint32_t d = letter_differences(a, b);
  return (d & (d - 1)) == 0;
}

// True when the k-letter oligo repeats with a period of 1 to 4 over its whole length (its
// letter at every position equals the letter `period` places on), as the text tests of
// stringhandle decide it: the top k - p letters equal the bottom k - p letters.
inline bool is_simple_repeat_code(uint32_t code, int k) {
  for (int p = 1; p <= 4; ++p) {
    if (k <= p) return true;
    if ((code >> (2 * p)) == (code & code_mask(k - p))) return true;
  }
  return false;
}

// Canonical code of an oligo of A, C, G, T (its length is k).
uint32_t getreversedindex(std::string_view pattern);

// Of an oligo and its reverse complement, takes the one with the smaller code (the
// reverse complement when the codes are equal, which is the same text); `index` receives
// the code of its first k-1 letters and `firstchar` its last letter, upper case.
void getreversedindexandchar(std::string_view pattern, uint32_t& index, char& firstchar);

// Splits an oligo into halves of length/2 letters (the middle letter of an odd length is
// in neither): `i` receives the code of the last half, `j` that of the first half.
void getpatternmatrixindex(std::string_view pattern, uint32_t& i, uint32_t& j);

// Calls f(start, code) for every window of k letters of seq[0 .. len-1] that holds only
// A, C, G, T (either case), in increasing order of its start. The code is rolled one
// letter at a time; a byte of any other kind restarts the window.
template <class F>
inline void for_each_valid_window(const char* seq, size_t len, int k, F&& f) {
  const uint32_t mask = code_mask(k);
  uint32_t code = 0;
  int run = 0;  // valid letters before the current one, capped at k - 1
  for (size_t p = 0; p < len; ++p) {
    const uint32_t c = kLetterCode[static_cast<unsigned char>(seq[p])];
    if (c == kNotNucleotide) {
      run = 0;
      continue;
    }
    code = ((code << 2) | c) & mask;
    if (run < k - 1) {
      ++run;
      continue;
    }
    f(p + 1 - static_cast<size_t>(k), code);
  }
}

// Calls f(start, canonical) for every valid window of k letters, with the canonical code
// of the window (the smaller of its code and its reverse complement's). The reverse
// complement is rolled alongside: its new letter, complemented, enters at the top.
template <class F>
inline void for_each_canonical_window(const char* seq, size_t len, int k, F&& f) {
  const uint32_t mask = code_mask(k);
  const uint32_t top = 2u * static_cast<uint32_t>(k - 1);
  uint32_t forward = 0, reverse = 0;
  int run = 0;
  for (size_t p = 0; p < len; ++p) {
    const uint32_t c = kLetterCode[static_cast<unsigned char>(seq[p])];
    if (c == kNotNucleotide) {
      run = 0;
      continue;
    }
    forward = ((forward << 2) | c) & mask;
    reverse = (reverse >> 2) | ((3u - c) << top);
    if (run < k - 1) {
      ++run;
      continue;
    }
    f(p + 1 - static_cast<size_t>(k), forward < reverse ? forward : reverse);
  }
}

// Number of set bits of a word.
inline int popcount64(uint64_t x) {
#if defined(__POPCNT__) || !defined(__x86_64__)
  return __builtin_popcountll(x);
#else
  // Without the instruction the builtin is a library call; this is the same sum inline.
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

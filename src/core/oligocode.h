// Oligo codes shared by every stage: an oligo of k letters read as a base-4 number,
// A = 0, C = 1, G = 2, T = 3, first letter most significant, held in 32 bits. Codes sort
// oligos in lexicographic order, so every table indexed by code lists them alphabetically.
// Also the one rolling window scanner that every pass over a genome uses.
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

// The four letters of every 8-bit code (four letters, the first in the top bits), so that
// decoding codes and unpacking the genome take one lookup per four letters.
inline constexpr auto kQuadLetters = [] {
  std::array<std::array<char, 4>, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned p = 0; p < 4; ++p) t[v][p] = kCodeLetter[(v >> (2 * (3 - p))) & 3u];
  return t;
}();

// Letter values in the files the system writes, which hold upper-case letters only.
inline constexpr std::array<uint8_t, 256> kUpperLetterCode = [] {
  std::array<uint8_t, 256> t = kLetterCode;
  for (char c : {'a', 'c', 'g', 't'}) t[static_cast<unsigned char>(c)] = kNotNucleotide;
  return t;
}();

// Mask of the 2k low bits that a k-letter code occupies (1 <= k <= 16).
inline uint32_t code_mask(int k) {
  return static_cast<uint32_t>((uint64_t{1} << (2 * k)) - 1);
}

// Number of distinct codes of length k, 4^k.
inline uint64_t code_space(int k) {
  return uint64_t{1} << (2 * k);
}

// Code of the first k letters of `oligo` (which must hold that many). A byte other than
// A, C, G, T counts as A; callers check their letters first where that matters. Letters
// beyond the 16th shift the earliest ones out of the 32 bits.
uint32_t encode_oligo(std::string_view oligo, int k);
// The same in a code word of type Code (uint64_t for up to 32 letters, core/widecode.h).
template <class Code>
Code encode_oligo_as(std::string_view oligo, int k) {
  Code code = 0;
  for (int p = 0; p < k; ++p) {
    Code c = kLetterCode[static_cast<unsigned char>(oligo[static_cast<size_t>(p)])];
    if (c == kNotNucleotide) c = 0;
    code = (code << 2) | c;
  }
  return code;
}

// The k upper-case letters of `code`, written to out[0 .. k-1] (no terminator), or
// returned as a string.
void decode_oligo(char* out, uint32_t code, int k);
std::string decode_oligo(uint32_t code, int k);

// The reverse complement of upper-case letters; a letter other than A, C, G, T stays as
// it is.
std::string reverse_complement_letters(std::string_view letters);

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

// The smaller of a code and its reverse complement's code: the canonical orientation. An
// oligo that is its own reverse complement is its own canonical form.
inline uint32_t canonical_code(uint32_t code, int k) {
  const uint32_t rc = reverse_complement_code(code, k);
  return rc < code ? rc : code;
}

// Letters in which two oligos differ, as one set bit per letter (the low bit of its pair).
inline uint32_t letter_differences(uint32_t a, uint32_t b) {
  const uint32_t x = a ^ b;
  return (x | (x >> 1)) & 0x55555555u;
}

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

// True when the k-letter oligo is a simple sequence repeat of period 1 to 4: its letter at
// every position equals the letter `period` places on, so the top k - p letters of its
// code equal the bottom k - p letters. An oligo no longer than the period is one.
inline bool is_simple_repeat_code(uint32_t code, int k) {
  for (int p = 1; p <= 4; ++p) {
    if (k <= p) return true;
    if ((code >> (2 * p)) == (code & code_mask(k - p))) return true;
  }
  return false;
}

// Mask of the 2k low bits of a code word of type Code (uint32_t up to 16 letters,
// uint64_t up to 32): all ones when the k letters fill the word.
template <class Code>
constexpr Code code_mask_of(int k) {
  return 2 * k >= static_cast<int>(8 * sizeof(Code)) ? ~Code{0}
                                                     : static_cast<Code>((Code{1} << (2 * k)) - 1);
}

// The window of the last k bytes of a sequence, rolled one byte at a time: its code, the
// code of its reverse complement (when `WithReverse`), and whether its k bytes are all
// A, C, G or T (either case). A byte of any other kind makes the k windows that hold it
// invalid; it never enters the codes, so the codes are always those of k letters (an index
// into a table of 4^k entries stays in range) and are the window's own whenever it is
// valid. Chunk and genome scans keep one in a local, so that it lives in registers. The
// codes are 32 bits (k up to 16) unless Code is uint64_t (k up to 32, core/widecode.h).
template <bool WithReverse, class Code = uint32_t>
class RollingOligo {
 public:
  explicit RollingOligo(int k)
      : mask_(code_mask_of<Code>(k)), top_(2u * static_cast<uint32_t>(k - 1)), k_(k) {}

  // Takes the next byte; true when the window that ends with it is valid. Another byte is
  // rare: the steady state costs one predictable branch.
  bool push(unsigned char byte) { return push_letter(kLetterCode[byte]); }
  // The same for a letter given by its code, 0 to 3 or kNotNucleotide.
  bool push_letter(uint32_t c) {
    if (c == kNotNucleotide) {
      run_ = 0;
      return false;
    }
    return push_code(c);
  }

  // Takes the next letter as its code, 0 to 3: the genome's packed words hold nothing else,
  // and the runs of other letters between them are told by break_window().
  bool push_code(uint32_t c) {
    forward_ = ((forward_ << 2) | c) & mask_;
    if constexpr (WithReverse) reverse_ = (reverse_ >> 2) | (static_cast<Code>(3u - c) << top_);
    if (run_ < k_ - 1) {
      ++run_;
      return false;
    }
    return true;
  }
  // A letter other than A, C, G, T: no window holding it is valid.
  void break_window() { run_ = 0; }

  Code forward() const { return forward_; }
  Code reverse() const { return reverse_; }
  Code canonical() const { return forward_ < reverse_ ? forward_ : reverse_; }

 private:
  Code mask_;
  uint32_t top_;
  int k_;
  Code forward_ = 0, reverse_ = 0;
  int run_ = 0;  // valid letters before the last one, at most k - 1
};

// A stretch of letters as bytes, the form files are read in. Every pass over letters takes
// a stretch of this kind or the in-memory genome's own (io/packedstretch.h): both have a
// size, parts, and their windows with their codes.
struct LetterBytes {
  const char* data = nullptr;
  size_t size = 0;

  LetterBytes part(size_t first, size_t n) const { return {data + first, n}; }
  // Where this stretch, a part of `whole`, begins in it.
  size_t offset_in(const LetterBytes& whole) const {
    return static_cast<size_t>(data - whole.data);
  }
  // Pushes the letters into a rolling window a batch at a time, for a pass that stops and
  // goes on.
  struct Cursor {
    const unsigned char* at = nullptr;
    // Pushes the next n letters into `window` (a RollingOligo), calling f(i, valid) after
    // the i-th with whether the window that ends with it is valid.
    template <class Window, class F>
    void push(Window& window, size_t n, F&& f) {
      for (size_t i = 0; i < n; ++i) f(i, window.push(*at++));
    }
  };
  Cursor cursor() const { return {reinterpret_cast<const unsigned char*>(data)}; }
  // Calls f(start, forward, reverse) for every valid window of k letters, in increasing
  // order of its start; `reverse` is 0 unless WithReverse. Codes of type Code.
  template <bool WithReverse, class Code = uint32_t, class F>
  void for_each_window(int k, F&& f) const {
    RollingOligo<WithReverse, Code> window(k);
    for (size_t p = 0; p < size; ++p)
      if (window.push(static_cast<unsigned char>(data[p])))
        f(p + 1 - static_cast<size_t>(k), window.forward(), window.reverse());
  }
};

// Calls f(start, code) for every valid window of k letters of a stretch, in increasing
// order of its start.
template <class Letters, class F>
inline void for_each_valid_window(const Letters& letters, int k, F&& f) {
  letters.template for_each_window<false>(
      k, [&](size_t start, uint32_t forward, uint32_t) { f(start, forward); });
}

// Calls f(start, canonical) for every valid window of k letters, with the canonical code
// of the window, in a code word of type Code (uint64_t for 17 to 32 letters).
template <class Code = uint32_t, class Letters, class F>
inline void for_each_canonical_window(const Letters& letters, int k, F&& f) {
  letters.template for_each_window<true, Code>(k, [&](size_t start, Code forward, Code reverse) {
    f(start, forward < reverse ? forward : reverse);
  });
}

// The same over seq[0 .. len-1].
template <class F>
inline void for_each_valid_window(const char* seq, size_t len, int k, F&& f) {
  for_each_valid_window(LetterBytes{seq, len}, k, f);
}
template <class F>
inline void for_each_canonical_window(const char* seq, size_t len, int k, F&& f) {
  for_each_canonical_window(LetterBytes{seq, len}, k, f);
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

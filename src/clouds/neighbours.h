// Substitution neighbourhoods: the codes of all oligos one, two or three base
// substitutions away from an oligo and from its reverse complement.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/oligocode.h"
#include "core/status.h"

// Append to `out` the codes of the oligos that differ from the s-letter oligo `code` (X)
// in exactly one, two or three positions, then those that differ so from its reverse
// complement R. Positions run from the first letter, letters in the order A, C, G, T, as
// nested loops (outermost position first). The one-substitution list leaves out the R half
// when R equals X; the two- and three-substitution lists always hold both halves. A list
// may hold a code twice, and the code of X itself when R is that close to X.
void append_one_substitutions(uint32_t code, int s, std::vector<uint32_t>& out);
void append_two_substitutions(uint32_t code, int s, std::vector<uint32_t>& out);
void append_three_substitutions(uint32_t code, int s, std::vector<uint32_t>& out);

// The most codes the lists of one oligo of length s can hold together: the one-, two- and
// three-substitution lists up to `depth` substitutions (1 to 3), both strands.
size_t substitution_list_size(int s, int depth);

// Finds, among a set of oligo codes of length k, those one to three substitutions away from
// a given oligo or from its reverse complement: the members of the set that the
// substitution lists above would name, found without listing every neighbour. Any oligo
// within three substitutions of a target matches it in one half (the first k/2 letters or
// the rest) up to one substitution, so only the set members filed under those half codes
// are compared with the target.
class NeighbourIndex {
 public:
  // Indexes `codes`, which must be sorted in ascending order.
  Status build(std::vector<uint32_t> codes, int k);

  // Calls f(position) for each member 1 to 3 substitutions from `code`, then for each
  // member 1 to 3 substitutions from its reverse complement; a member near both strands
  // is named twice.
  template <class F>
  void for_each_neighbour(uint32_t code, F&& f) const {
    visit_near(code, f);
    visit_near(reverse_complement_code(code, k_), f);
  }

  // Position of `code` in the sorted set, or -1.
  int64_t find(uint32_t code) const;

 private:
  template <class F>
  void visit_near(uint32_t target, F& f) const;
  template <class F>
  void for_each_half_variant(uint32_t half, int letters, F&& f) const;

  int k_ = 0;
  int left_ = 0, right_ = 0;           // letters in the first and the second half
  std::vector<uint32_t> codes_;        // the set, ascending, so grouped by first half
  std::vector<uint32_t> left_start_;   // first position of each first-half code
  std::vector<uint32_t> right_codes_;  // the set grouped by second half
  std::vector<uint32_t> right_pos_;    // positions in codes_ of right_codes_
  std::vector<uint32_t> right_start_;  // first entry of each second-half code
};

template <class F>
void NeighbourIndex::for_each_half_variant(uint32_t half, int letters, F&& f) const {
  f(half);
  for (int i = 0; i < letters; ++i) {
    const uint32_t shift = 2u * static_cast<uint32_t>(i);
    const uint32_t own = (half >> shift) & 3u;
    for (uint32_t a = 0; a < 4; ++a)
      if (a != own) f((half & ~(3u << shift)) | (a << shift));
  }
}

// Sets hit[j] to 1 where codes[j] (j < n) differs from `target` in one to three letters,
// else to 0; true when any does. A loop without branches that the compiler turns into
// vector instructions, built for AVX2 beside the baseline, the processor's best taken
// when the program loads: it compares every code of the buckets a neighbourhood search
// reads.
bool mark_close_codes(const uint32_t* codes, uint32_t n, uint32_t target, uint8_t* hit);

// Calls f(i) for each i in [0, n) whose codes[i] differs from `target` in one to three
// letters. Most codes of a bucket do not: the marks are read eight at a time.
template <class F>
inline void for_each_close_code(const uint32_t* codes, uint32_t n, uint32_t target, F&& f) {
  constexpr uint32_t kPiece = 4096;
  static_assert(std::endian::native == std::endian::little, "marks read as a little-endian word");
  uint8_t hit[kPiece];
  for (uint32_t first = 0; first < n; first += kPiece) {
    const uint32_t m = std::min(kPiece, n - first);
    if (!mark_close_codes(codes + first, m, target, hit)) continue;
    for (uint32_t j = 0; j < m; j += 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, hit + j, std::min<uint32_t>(8, m - j));
      for (; eight != 0; eight &= eight - 1)
        f(first + j + static_cast<uint32_t>(std::countr_zero(eight)) / 8);
    }
  }
}

template <class F>
void NeighbourIndex::visit_near(uint32_t target, F& f) const {
  const uint32_t right_bits = 2u * static_cast<uint32_t>(right_);
  const uint32_t left_half = static_cast<uint32_t>(uint64_t{target} >> right_bits);
  const uint32_t right_half = target & code_mask(right_);
  // The buckets lie far apart in a large set: all are asked for before any is read, so
  // that their memory is fetched together.
  constexpr int kMaxVariants = 1 + 3 * (kMaxCodeLength - kMaxCodeLength / 2);
  uint32_t left_from[kMaxVariants], left_to[kMaxVariants];
  uint32_t right_from[kMaxVariants], right_to[kMaxVariants];
  int lefts = 0, rights = 0;
  for_each_half_variant(left_half, left_, [&](uint32_t v) {
    left_from[lefts] = left_start_[v];
    left_to[lefts] = left_start_[v + 1];
    __builtin_prefetch(codes_.data() + left_from[lefts]);
    ++lefts;
  });
  for_each_half_variant(right_half, right_, [&](uint32_t v) {
    right_from[rights] = right_start_[v];
    right_to[rights] = right_start_[v + 1];
    __builtin_prefetch(right_codes_.data() + right_from[rights]);
    ++rights;
  });
  for (int b = 0; b < lefts; ++b) {
    const uint32_t start = left_from[b];
    for_each_close_code(codes_.data() + start, left_to[b] - start, target,
                        [&](uint32_t i) { f(start + i); });
  }
  for (int b = 0; b < rights; ++b) {
    const uint32_t start = right_from[b];
    for_each_close_code(right_codes_.data() + start, right_to[b] - start, target,
                        [&](uint32_t i) {
                          const uint32_t c = right_codes_[start + i];
                          // Members whose first half is this close were visited above.
                          if (!differs_in_at_most_one(
                                  static_cast<uint32_t>(uint64_t{c} >> right_bits), left_half))
                            f(right_pos_[start + i]);
                        });
  }
}

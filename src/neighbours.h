// Substitution neighbourhoods: the codes of all oligos one, two or three base
// substitutions away from an oligo and from its reverse complement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "oligocode.h"
#include "status.h"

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

template <class F>
void NeighbourIndex::visit_near(uint32_t target, F& f) const {
  const uint32_t right_bits = 2u * static_cast<uint32_t>(right_);
  const uint32_t left_half = static_cast<uint32_t>(uint64_t{target} >> right_bits);
  const uint32_t right_half = target & code_mask(right_);
  for_each_half_variant(left_half, left_, [&](uint32_t v) {
    for (uint32_t p = left_start_[v]; p < left_start_[v + 1]; ++p)
      if (differs_in_one_to_three(codes_[p], target)) f(p);
  });
  for_each_half_variant(right_half, right_, [&](uint32_t v) {
    for (uint32_t e = right_start_[v]; e < right_start_[v + 1]; ++e) {
      const uint32_t c = right_codes_[e];
      // Members whose first half is this close were visited above.
      if (differs_in_at_most_one(static_cast<uint32_t>(uint64_t{c} >> right_bits), left_half))
        continue;
      if (differs_in_one_to_three(c, target)) f(right_pos_[e]);
    }
  });
}

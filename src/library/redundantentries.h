// Library entries that repeat others. A consensus repeats the library when the library's
// oligos are much of its own and it adds no long stretch to them: a copy of an entry, or
// a subfamily too close to it for its copies to tell them apart. A consensus that adds a
// long stretch (the 5' end of a long interspersed subfamily, beside an entry of the body
// that its subfamilies share) is an entry of its own, and may hold an earlier one whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "library/familyconsensus.h"

// A consensus whose oligos are this much in the library repeats it, unless it holds
// kLeastNewLetters letters on end that no oligo of the library covers and its copies agree
// with it as those of one family do (at most kMostNewDivergence edits a letter): the
// consensus of a few copies far apart is more often a known repeat and the unrelated
// sequence beside its copies than a new family.
inline constexpr double kMostHeldShare = 0.3;
inline constexpr size_t kLeastNewLetters = 200;
inline constexpr double kMostNewDivergence = 0.2;

// True when the consensus `c` repeats what held(canonical code) says the library holds.
template <class Held>
bool repeats_held(const FamilyConsensus& c, int k, Held&& held) {
  const std::string& sequence = c.sequence;
  size_t oligos = 0, already = 0, longest = 0;
  // The first letter not covered by a held oligo so far, for the runs of uncovered ones.
  size_t covered_to = 0;
  for_each_canonical_window(sequence.data(), sequence.size(), k, [&](size_t at, uint32_t code) {
    ++oligos;
    if (!held(code)) return;
    ++already;
    if (at > covered_to) longest = std::max(longest, at - covered_to);
    covered_to = std::max(covered_to, at + static_cast<size_t>(k));
  });
  longest = std::max(longest, sequence.size() - std::min(sequence.size(), covered_to));
  return static_cast<double>(already) > kMostHeldShare * static_cast<double>(oligos) &&
         (longest < kLeastNewLetters || c.divergence > kMostNewDivergence);
}

// Drops the entries of `library` that one longer entry, whose copies agree with it as
// those of one family do, repeats: growing entries beyond their seeds' copies makes such
// pairs, where a consensus grown to a whole element holds the entries of its pieces. A
// consensus of a few copies far apart, a known repeat beside unrelated letters, holds the
// repeat too, but drops nothing.
void drop_redundant_entries(std::vector<FamilyConsensus>& library, int k);

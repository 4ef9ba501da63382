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

// Where the library holds an oligo: in which sequence (any number that tells them apart;
// -1 for none), from which letter, and whether it reads there as the reverse complement of
// its canonical code.
struct HeldAt {
  int32_t holder = -1;
  int32_t at = 0;
  bool flipped = false;
};

// A consensus whose held oligos lie in runs of kLeastBlock windows or more on two
// diagonals of one holder, kLeastDeletion letters or more apart, is an internally deleted
// derivative of it (a MITE beside its autonomous transposon) rather than a copy: a family
// of its own.
inline constexpr size_t kLeastBlock = 20;
inline constexpr int64_t kLeastDeletion = 50, kDiagonalSlack = 10;

// True when the consensus `c` repeats what held(canonical code) (a HeldAt) says the
// library holds.
template <class Held>
bool repeats_held(const FamilyConsensus& c, int k, Held&& held) {
  const std::string& sequence = c.sequence;
  size_t oligos = 0, already = 0, longest = 0;
  // The first letter not covered by a held oligo so far, for the runs of uncovered ones.
  size_t covered_to = 0;
  // The run of held windows on one diagonal of one holder so far, and the long runs seen.
  struct Run {
    int32_t holder = -1;
    bool reverse = false;
    int64_t diagonal = 0;
    size_t windows = 0;
  } run;
  std::vector<Run> long_runs;
  auto end_run = [&] {
    if (run.windows >= kLeastBlock) long_runs.push_back(run);
  };
  LetterBytes{sequence.data(), sequence.size()}.for_each_window<true>(
      k, [&](size_t at, uint32_t forward, uint32_t reverse) {
        ++oligos;
        const uint32_t code = forward < reverse ? forward : reverse;
        const HeldAt h = held(code);
        if (h.holder < 0) return;
        ++already;
        if (at > covered_to) longest = std::max(longest, at - covered_to);
        covered_to = std::max(covered_to, at + static_cast<size_t>(k));
        const bool opposite = h.flipped != (forward != code);
        const int64_t here = static_cast<int64_t>(at);
        const int64_t diagonal = opposite ? h.at + here : h.at - here;
        if (h.holder == run.holder && opposite == run.reverse &&
            std::abs(diagonal - run.diagonal) <= kDiagonalSlack) {
          ++run.windows;
        } else {
          end_run();
          run = {h.holder, opposite, diagonal, 1};
        }
      });
  end_run();
  longest = std::max(longest, sequence.size() - std::min(sequence.size(), covered_to));
  for (size_t i = 0; i < long_runs.size(); ++i)
    for (size_t j = i + 1; j < long_runs.size(); ++j)
      if (long_runs[i].holder == long_runs[j].holder && long_runs[i].reverse == long_runs[j].reverse &&
          std::abs(long_runs[i].diagonal - long_runs[j].diagonal) >= kLeastDeletion)
        return false;
  return static_cast<double>(already) > kMostHeldShare * static_cast<double>(oligos) &&
         (longest < kLeastNewLetters || c.divergence > kMostNewDivergence);
}

// Drops the entries of `library` that one longer entry, whose copies agree with it as
// those of one family do, repeats: growing entries beyond their seeds' copies makes such
// pairs, where a consensus grown to a whole element holds the entries of its pieces. A
// consensus of a few copies far apart, a known repeat beside unrelated letters, holds the
// repeat too, but drops nothing.
void drop_redundant_entries(std::vector<FamilyConsensus>& library, int k);

// Drops the entries of `library` that the entries of `given` (a library the user brought)
// repeat, by the rule above, so that the given names win where both know a family; returns
// how many were dropped.
size_t drop_entries_given(std::vector<FamilyConsensus>& library,
                          const std::vector<FamilyConsensus>& given, int k);

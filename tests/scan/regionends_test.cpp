#include "scan/regionends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Log counts in CloudLookup's steps (8 log2 of the count) of the oligos at one end of
// a call, from the end inward, as the scan meets them.
TEST(RegionEnds, CountsThatFallOutwardMarkTheLettersPastTheCopy) {
  constexpr int kLeastMember = 16;  // members are seen at least four times
  struct Case {
    std::vector<int> log_counts;
    size_t overhang;
  };
  const std::vector<Case> cases = {
      // A family of thousands of copies: seven flank letters shared by chance by a few.
      {{16, 24, 40, 54, 65, 83, 97, 114, 114, 114, 116}, 7},
      // The same, the outermost oligo a neighbour of a member rather than one itself.
      {{-1, 22, 36, 47, 63, 81, 97, 114, 114, 114}, 7},
      {{-1, -1, -1, -1, -1, 22, 34, 45, 61, -1, -1, 63}, 8},
      // Low counts are uneven; an oligo outside that is a member only by chance.
      {{-1, 22, -1, 16, 43, 43, 46}, 4},
      {{16, -1, 20, 36, 52, 68, 84, 84, 84}, 6},
      // Counts that rise and then fall again inside the copy: the end stops at the top.
      {{19, 33, 41, 61, 67, 93, 94, 94, 80, 80}, 5},
      // Counts even inside a copy, or uneven without a steady fall: the end stays.
      {{114, 114, 116, 115, 116}, 0},
      {{-1, -1, -1, -1, -1, -1, 40, 41, 78, 78, 116, 78}, 0},
      // Too little fall to tell from chance.
      {{30, 37, 44, 44}, 0},
      // No member at all: a diverged copy's end, whose oligos hit as neighbours.
      {{-1, -1, -1, -1}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (int v : c.log_counts) shown += std::to_string(v) + " ";
    EXPECT_EQ(chance_overhang(c.log_counts.data(), c.log_counts.size(), kLeastMember), c.overhang)
        << shown;
  }
}

TEST(RegionEnds, APeriodicTailEndsWhereItsPeriodBreaks) {
  constexpr size_t k = 16;
  struct Case {
    std::string letters;  // the end of a call, its last letter last
    size_t overhang;
  };
  const std::vector<Case> cases = {
      // A poly-A tail and seven letters of flank.
      // The flank's CACA repeats at a period of two, and the tail does too, but the
      // period of one comes first.
      {"GCTTCACTGAAAAAAAAAAAAAAAAAAACACATA", 6},
      {"GGTCAGGACCAAAAAAAAAAAAAAAAAAGCCTCTG", 7},
      // A dinucleotide microsatellite, then flank.
      {"ACACACACACACACACACACACACAGGTTCC", 6},
      // The tail reaches the end: nothing past it.
      {"GCTTCACTGACCTAAAAAAAAAAAAAAAAAAAA", 0},
      // Complex sequence throughout.
      {"GCTTCACTGACCTAGTCCATGGACTTGACGCTAT", 0},
      // A short run of As inside the copy, then ten letters of copy: too far from the end
      // for the last oligo to be mostly tail.
      {"CTGACCTAGAAAAAAAAAAAAGTCCATGGACT", 0},
      // Too few letters to judge.
      {"AAAAAAAAACGT", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(periodic_overhang(c.letters.data(), c.letters.size(), k), c.overhang) << c.letters;
}

}  // namespace

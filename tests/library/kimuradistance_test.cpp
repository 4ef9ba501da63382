#include "library/kimuradistance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The columns of an ungapped alignment of `genome` to `consensus` (letters A, C, G, T), as
// codes, for kimura_distance().
struct Ungapped {
  std::vector<AlignmentColumn> columns;
  std::vector<char> genome;
  std::vector<int8_t> consensus;
  Ungapped(const std::string& g, const std::string& c) {
    const std::string letters = "ACGT";
    for (size_t i = 0; i < g.size(); ++i) {
      genome.push_back(static_cast<char>(letters.find(g[i])));
      consensus.push_back(static_cast<int8_t>(letters.find(c[i])));
      columns.push_back({i, i, g[i] == c[i] ? AlignmentColumn::match : AlignmentColumn::mismatch});
    }
  }
  double distance() const { return kimura_distance(columns, {0, columns.size() - 1}, genome, consensus); }
};

// The formula on counts; a CpG site's transitions counted once for both letters and a
// tenth for one; transversions there as anywhere; no change, no distance.
TEST(KimuraDistance, CountsTransitionsTransversionsAndCpgSites) {
  EXPECT_NEAR(kimura_from_counts(10, 5, 100),
              -0.5 * std::log(1 - 2 * 0.10 - 0.05) - 0.25 * std::log(1 - 2 * 0.05), 1e-12);
  EXPECT_EQ(kimura_from_counts(0, 0, 100), 0.0);
  EXPECT_EQ(kimura_from_counts(60, 0, 100), kMostDistance);  // past saturation
  //                          consensus   copy
  struct Case {
    const char *consensus, *copy;
    double transitions, transversions;
  } cases[] = {
      {"AAAACGAAAA", "AAAACGAAAA", 0, 0},
      {"AAAAAAAAAA", "GAAAAAAAAA", 1, 0},    // A>G, a transition
      {"AAAAAAAAAA", "CAAAAAAAAA", 0, 1},    // A>C, a transversion
      {"AAAACGAAAA", "AAAATGAAAA", 0.1, 0},  // one of a CpG's letters: a tenth
      {"AAAACGAAAA", "AAAATAAAAA", 1, 0},    // both: one
      {"AAAACGAAAA", "AAAAGGAAAA", 0, 1},    // C>G at a CpG: a transversion still
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Ungapped(c.copy, c.consensus).distance(),
                kimura_from_counts(c.transitions, c.transversions, 10), 1e-12)
        << c.consensus << " " << c.copy;
  }
  // Jukes and Cantor's correction of a share changed: none for none, more than the share.
  EXPECT_EQ(corrected_share(0), 0.0);
  EXPECT_NEAR(corrected_share(0.25), -0.75 * std::log(1 - 1.0 / 3), 1e-12);
  EXPECT_EQ(corrected_share(0.8), kMostDistance);
}

}  // namespace

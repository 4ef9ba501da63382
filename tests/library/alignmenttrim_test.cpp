#include "library/alignmenttrim.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Columns written one letter each: '=' a match, 'x' a mismatch, 'I' a genome letter the
// consensus lacks, 'D' a consensus letter the genome lacks.
std::vector<AlignmentColumn> columns_of(const std::string& kinds) {
  std::vector<AlignmentColumn> columns;
  uint64_t genome = 0, consensus = 0;
  for (char k : kinds) {
    switch (k) {
      case '=':
        columns.push_back({genome++, consensus++, AlignmentColumn::match});
        break;
      case 'x':
        columns.push_back({genome++, consensus++, AlignmentColumn::mismatch});
        break;
      case 'I':
        columns.push_back({genome++, consensus, AlignmentColumn::genome_only});
        break;
      default:
        columns.push_back({genome, consensus++, AlignmentColumn::consensus_only});
        break;
    }
  }
  return columns;
}

std::string matches(size_t n) { return std::string(n, '='); }

// The cases are written for firm ends of 9 matches in 12 columns and islands scoring less
// than 24 (12 matches) before a gap of 3.
static_assert(kEndColumns == 12 && kEndMatches == 9 && kIslandGap == 3 && kLeastIsland == 24 &&
              kMatchScore == 2 && kMismatchScore == -2);

TEST(AlignmentTrim, KeepsTheColumnsBetweenFirmEndsAfterDroppingIslands) {
  struct Case {
    const char* what;
    std::string kinds;
    std::optional<ColumnRange> kept;
  };
  const std::vector<Case> cases = {
      {"nothing", "", std::nullopt},
      {"too few columns for a firm end", matches(11), std::nullopt},
      {"just enough", matches(12), ColumnRange{0, 11}},
      {"ends begin and end on a match", "x" + matches(20) + "x", ColumnRange{1, 20}},
      {"three mismatches in twelve still firm", "=xxx" + matches(30), ColumnRange{0, 33}},
      {"four are not", "=xxxx" + matches(30), ColumnRange{5, 34}},
      {"a gap within the first twelve is not firm", "=I" + matches(30), ColumnRange{2, 31}},
      {"nor within the last twelve", matches(30) + "D=", ColumnRange{0, 29}},
      {"no twelve columns firm anywhere", "=x=x=x=x=x=x=x=x=x=x=x=x", std::nullopt},
      // Without the island rule the firm first twelve would keep these from column 0.
      {"a weak island before a gap of three dropped with its gap",
       matches(12) + "xxx" + "DDD" + matches(30), ColumnRange{18, 47}},
      {"not before a gap of two", matches(12) + "xxx" + "DD" + matches(30), ColumnRange{0, 46}},
      {"an island of the least score kept", matches(12) + "III" + matches(30), ColumnRange{0, 44}},
      {"one a match short dropped", matches(11) + "III" + matches(30), ColumnRange{14, 43}},
      {"an island at the end dropped", matches(30) + "III" + matches(12) + "xxx",
       ColumnRange{0, 29}},
      {"islands one behind another all dropped",
       matches(5) + "III" + matches(11) + "DDD" + matches(30), ColumnRange{22, 51}},
      {"nothing but islands", matches(5) + "III" + matches(5), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ColumnRange> kept = trimmed_columns(columns_of(c.kinds));
    ASSERT_EQ(kept.has_value(), c.kept.has_value()) << c.what;
    if (!kept) continue;
    EXPECT_EQ(kept->first, c.kept->first) << c.what;
    EXPECT_EQ(kept->last, c.kept->last) << c.what;
  }
}

}  // namespace

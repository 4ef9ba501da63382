/*
 * Checks the numbering that gives each canonical 16-letter code its place in a range without gaps.
 * The last eight letters pick the row and the first eight the column; a row keeps only the columns
 * up to the reverse complement of its own letters. Row 1, AAAAAAAC, ends at GTTTTTTT = 49151 and
 * so has 49152 cells.
 */
#include "core/splittable.h"

#include <gtest/gtest.h>

#include <random>

#include "core/oligocode.h"

namespace {

TEST(SplitTable, RowsAndLinearIndexes) {
  SplitIndex m;
  ASSERT_TRUE(m.build().ok());
  EXPECT_EQ(m.row_cells(0), 65536u);
  EXPECT_EQ(m.row_cells(1), 49152u);
  EXPECT_EQ(m.row_cells(65535), 1u);
  EXPECT_EQ(m.row_start(65535) + 1, kSplitCells);
  const uint32_t all_a = 0, all_t = 0xFFFFFFFFu;
  EXPECT_EQ(m.linear_index(canonical_code(all_t, 16)), 0u);
  EXPECT_EQ(m.linear_index(canonical_code(all_a, 16)), 0u);
  EXPECT_EQ(m.linear_index(encode_oligo("AAAAAAAATTTTTTTT", 16)), kSplitCells - 1);
  EXPECT_EQ(m.linear_index(encode_oligo("TTTTTTTTAAAAAAAA", 16)), 65535u);
  EXPECT_EQ(m.code_at_index(65536), encode_oligo("AAAAAAAAAAAAAAAC", 16));
  EXPECT_EQ(SplitIndex::column_of(encode_oligo("AAAAAAAACCCCCCCC", 16)), 0u);
  EXPECT_EQ(SplitIndex::row_of(encode_oligo("AAAAAAAACCCCCCCC", 16)), 21845u);
  for (uint32_t r = 0; r < kSplitRows; ++r) {  // the first and last cell of every row
    ASSERT_EQ(m.row_of_index(m.row_start(r)), r);
    ASSERT_EQ(m.row_of_index(m.row_start(r) + m.row_cells(r) - 1), r);
  }
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t index =
        i < 3 ? std::vector<uint64_t>{0, 65535, kSplitCells - 1}[i] : rng() % kSplitCells;
    const uint32_t code = m.code_at_index(index);
    ASSERT_EQ(canonical_code(code, 16), code);
    ASSERT_EQ(m.linear_index(code), index);
  }
}

}  // namespace

// The index of the split table of 16-letter oligos, which holds one cell per complementary
// pair: the presence table of dissection and the presence bits of counting at 16 letters
// share it.
//
// An oligo is cut into its first eight letters (code `column`) and its last eight (code
// `row`); in a code, the column is the high half and the row the low half. Row r holds
// rc(r) + 1 cells, where rc(x) is the code of the reverse complement of the 8-letter half
// x, so a row holds the columns 0 .. rc(r): the oligos whose first half is at most the
// reverse complement of their last half, which is the member of each complementary pair
// with the smaller code (the canonical form; a palindrome is its own). The rows lie one
// after another: cell (r, column) has the linear index row_start(r) + column. 4^8 rows,
// 2,147,516,416 cells in all; row 0 (last half AAAAAAAA) has 65,536 cells, the last row one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/status.h"

inline constexpr int kSplitLength = 16;
inline constexpr uint32_t kSplitRows = 65536;
inline constexpr uint64_t kSplitCells = uint64_t{kSplitRows} * (kSplitRows + 1) / 2;

class SplitIndex {
 public:
  // Fills the row tables.
  Status build();

  static uint32_t row_of(uint32_t code) { return code & 0xFFFFu; }
  static uint32_t column_of(uint32_t code) { return code >> 16; }
  static uint32_t code_at(uint32_t row, uint32_t column) { return (column << 16) | row; }

  uint64_t row_start(uint32_t row) const { return row_start_[row]; }
  uint32_t row_cells(uint32_t row) const { return row_cells_[row]; }

  // Linear index of the pair of a 16-letter oligo, given its canonical code.
  uint64_t linear_index(uint32_t canonical) const {
    return row_start_[row_of(canonical)] + column_of(canonical);
  }
  // The row that holds a linear index: the r with row_start(r) <= index < row_start(r + 1).
  uint32_t row_of_index(uint64_t index) const;
  // Code of the canonical oligo with the given linear index.
  uint32_t code_at_index(uint64_t index) const;

 private:
  std::vector<uint64_t> row_start_;
  std::vector<uint32_t> row_cells_;
};

// Row sizes and linear indexes of the split table.
#include "core/splittable.h"

#include <algorithm>

#include "core/largetable.h"
#include "core/oligocode.h"

// Lays the rows of the split table end to end and turns linear indexes back into rows and codes.
// build() must succeed before any lookup, because the lookups read the row starts it fills.
Status SplitIndex::build() {
  if (Status s = resize_or_fail(row_start_, kSplitRows, "the split table's row offsets"); !s.ok())
    return s;
  if (Status s = resize_or_fail(row_cells_, kSplitRows, "the split table's row sizes"); !s.ok())
    return s;
  uint64_t total = 0;
  for (uint32_t r = 0; r < kSplitRows; ++r) {
    // Row 0 gets 65,536 cells and row 1 gets 49,152, so row 2 starts at 114,688.
    const uint32_t cells = reverse_complement_code(r, kSplitLength / 2) + 1;
    row_cells_[r] = cells;
    row_start_[r] = total;
    total += cells;
  }
  return {};
}

uint32_t SplitIndex::row_of_index(uint64_t index) const {
  // Finds the first row that starts beyond the index; the row before it holds the index. Index
  // 65,536 stops at row 2 and gives row 1.
  const auto it = std::upper_bound(row_start_.begin(), row_start_.end(), index);
  return static_cast<uint32_t>(it - row_start_.begin() - 1);
}

uint32_t SplitIndex::code_at_index(uint64_t index) const {
  const uint32_t row = row_of_index(index);
  return code_at(row, static_cast<uint32_t>(index - row_start_[row]));
}

// Row sizes and linear indexes of the split bit matrix.
#include "bittables.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "readfile.h"

// Lays out the rows of the triangular matrix and turns a linear index back into its oligo. The
// lookups rely on the offsets filled here, which strictly ascend because each row has at least one
// cell.
bool buildmatrixrows(bit_matrix& matrix) {
  if (!try_resize(matrix.matrixsize, kMatrixRows, "the matrix row sizes") ||
      !try_resize(matrix.indexsize, kMatrixRows, "the matrix row offsets"))
    return false;
  uint64_t total = 0;
  for (uint32_t r = 0; r < kMatrixRows; ++r) {
    // Reverse complementing permutes the half codes, so the row sizes are 1 to 65536 in some order
    // and add up to kMatrixCells.
    const uint32_t cells = reverse_complement_code(r, kMatrixK / 2) + 1;
    matrix.matrixsize[r] = static_cast<int32_t>(cells);
    matrix.indexsize[r] = total;
    total += cells;
  }
  return true;
}

bool buildbitmatrix(bit_matrix& matrix) {
  if (!buildmatrixrows(matrix)) return false;
  const uint64_t total = kMatrixCells;
  if (!matrix.cells.allocate(total)) {
    std::printf("%s", kNoMemory);
    report_error("cannot allocate the presence matrix of " + std::to_string(total) + " bits");
    return false;
  }
  return true;
}

uint32_t sbsearch(const bit_matrix& matrix, uint64_t index) {
  // Finds the first row starting beyond the index and steps back one; an index equal to a row's
  // offset yields that row.
  const auto it = std::upper_bound(matrix.indexsize.begin(), matrix.indexsize.end(), index);
  return static_cast<uint32_t>(it - matrix.indexsize.begin() - 1);
}

uint32_t matrixindextopattern(const bit_matrix& matrix, uint64_t index) {
  const uint32_t right = sbsearch(matrix, index);
  const uint32_t left = static_cast<uint32_t>(index - matrix.indexsize[right]);
  return (left << 16) | right;
}

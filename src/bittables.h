// Presence bit tables over oligo codes: the flat bit_vector (one bit per code), and the
// split bit_matrix for 16-letter oligos, which holds one bit per complementary pair.
//
// bit_matrix layout: an oligo is cut into its first eight letters (code `left`) and its
// last eight (code `right`). Row `right` holds matrixsize[right] = rc(right) + 1 bits,
// where rc(x) is the code of the reverse complement of the 8-letter half x, so a row holds
// the cells left = 0 .. rc(right): the oligos whose first half is at most the reverse
// complement of their last half, which is the member of each complementary pair with the
// smaller code. The rows lie one after another in one bit array: cell (right, left) is bit
// indexsize[right] + left, its linear index. 4^8 rows, 2,147,516,416 bits in all.
#pragma once

#include <cstdint>
#include <vector>

#include "bigtable.h"
#include "oligocode.h"

struct bit_vector {
  ZeroedArray<uint64_t> words;

  // Room for `bits` clear bits; false when the memory cannot be had.
  bool allocate(uint64_t bits) { return words.allocate((bits + 63) / 64); }
  void set(uint64_t i) { words[i >> 6] |= uint64_t{1} << (i & 63); }
  bool test(uint64_t i) const { return (words[i >> 6] >> (i & 63)) & 1u; }
  const uint64_t* word_address(uint64_t i) const { return words.data() + (i >> 6); }
};

inline constexpr int kMatrixK = 16;
inline constexpr uint32_t kMatrixRows = 65536;
inline constexpr uint64_t kMatrixCells = uint64_t{kMatrixRows} * (kMatrixRows + 1) / 2;

struct bit_matrix {
  bit_vector cells;
  std::vector<int32_t> matrixsize;  // cells of each row
  std::vector<uint64_t> indexsize;  // linear index of each row's first cell

  // Linear index of the pair of a 16-letter oligo, given its canonical code (the smaller of
  // its code and its reverse complement's).
  uint64_t linear_index(uint32_t canonical) const {
    return indexsize[canonical & 0xFFFFu] + (canonical >> 16);
  }
};

// Fills the row tables (matrixsize, indexsize) of a bit_matrix for 16-letter oligos.
bool buildmatrixrows(bit_matrix& matrix);

// Sizes the rows of a bit_matrix for 16-letter oligos and allocates its cells, all clear.
// False after printing when the memory cannot be had.
bool buildbitmatrix(bit_matrix& matrix);

// The row that holds a linear index: the r with indexsize[r] <= index < indexsize[r + 1].
uint32_t sbsearch(const bit_matrix& matrix, uint64_t index);

// Code of the canonical 16-letter oligo with the given linear index.
uint32_t matrixindextopattern(const bit_matrix& matrix, uint64_t index);

// A small map from oligo codes to an index (a seed, a library entry), by open addressing:
// sized for the codes it will hold, so that a table of a few thousand stays in cache.
// The first index given for a code is the one kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OligoIndex {
 public:
  explicit OligoIndex(size_t capacity) {
    size_t slots = 16;
    while (slots < 2 * capacity) slots *= 2;
    mask_ = slots - 1;
    codes_.assign(slots, 0);
    index_.assign(slots, -1);
  }
  // Keeps `index` for `code` unless the code has one; at most `capacity` codes.
  void insert(uint32_t code, int32_t index) {
    uint64_t slot = home(code);
    while (index_[slot] >= 0 && codes_[slot] != code) slot = (slot + 1) & mask_;
    if (index_[slot] < 0) codes_[slot] = code, index_[slot] = index;
  }
  // The index of `code`, or -1.
  int32_t find(uint32_t code) const {
    for (uint64_t slot = home(code);; slot = (slot + 1) & mask_) {
      if (index_[slot] < 0) return -1;
      if (codes_[slot] == code) return index_[slot];
    }
  }

 private:
  uint64_t home(uint32_t code) const {
    return ((uint64_t{code} * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  uint64_t mask_ = 0;
  std::vector<uint32_t> codes_;
  std::vector<int32_t> index_;
};

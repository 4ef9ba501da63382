// A small map from oligo codes to an index (a seed, a library entry), by open addressing:
// sized for the codes it will hold, so that a table of a few thousand stays in cache.
// The first index given for a code is the one kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/largetable.h"

class OligoIndex {
 public:
  explicit OligoIndex(size_t capacity) : capacity_(capacity) {
    size_t slots = 16;
    while (slots < 2 * capacity) slots *= 2;
    mask_ = slots - 1;
    reserve_on_huge_pages(slots_, slots);
    slots_.assign(slots, Slot{});
    // A filter of eight bits a code, a byte against the sixteen or more of its slots: most
    // codes looked up are not held, and the filter answers them from a nearer cache.
    int bits = 9;
    while ((uint64_t{1} << bits) < 8 * capacity) ++bits;
    filter_shift_ = 64 - bits;
    filter_.assign((size_t{1} << bits) / 64, 0);
  }
  // Keeps `index` for `code` unless the code has one; at most `capacity` codes.
  void insert(uint32_t code, int32_t index) {
    uint64_t slot = home(code);
    while (slots_[slot].index >= 0 && slots_[slot].code != code) slot = (slot + 1) & mask_;
    if (slots_[slot].index < 0) slots_[slot] = {code, index};
    const uint64_t bit = filter_bit(code);
    filter_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  // The index of `code`, or -1.
  int32_t find(uint32_t code) const {
    const uint64_t bit = filter_bit(code);
    if ((filter_[bit >> 6] >> (bit & 63) & 1) == 0) return -1;
    return find_unfiltered(code);
  }
  // The same without the filter, for codes that a filter of the caller's passed already.
  int32_t find_unfiltered(uint32_t code) const {
    for (uint64_t slot = home(code);; slot = (slot + 1) & mask_) {
      if (slots_[slot].index < 0) return -1;
      if (slots_[slot].code == code) return slots_[slot].index;
    }
  }
  // Makes room for `capacity` codes in all, keeping those held.
  void grow(size_t capacity) {
    if (capacity <= capacity_) return;
    OligoIndex larger(capacity);
    for (const Slot& slot : slots_)
      if (slot.index >= 0) larger.insert(slot.code, slot.index);
    *this = std::move(larger);
  }
  // Asks for the memory that find_unfiltered(code) reads first.
  void prefetch(uint32_t code) const { __builtin_prefetch(slots_.data() + home(code)); }

 private:
  struct Slot {
    uint32_t code = 0;
    int32_t index = -1;
  };
  static uint64_t mixed(uint32_t code) { return uint64_t{code} * 0x9E3779B97F4A7C15ull; }
  uint64_t home(uint32_t code) const { return (mixed(code) >> 32) & mask_; }
  uint64_t filter_bit(uint32_t code) const { return mixed(code) >> filter_shift_; }
  size_t capacity_ = 0;
  uint64_t mask_ = 0;
  int filter_shift_ = 0;
  std::vector<Slot> slots_;
  std::vector<uint64_t> filter_;
};

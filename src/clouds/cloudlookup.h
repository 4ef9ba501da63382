// The cloud of an oligo, looked up by its canonical code: names the regions after their
// dominant cloud and tells the scan which oligos are members of a cloud.
#pragma once

#include <cstdint>
#include <vector>

#include "clouds/clouds.h"
#include "core/largetable.h"
#include "core/status.h"

// The cloud of an oligo on either strand, by a hash of its canonical code.
class CloudLookup {
 public:
  // From the candidates that have a cloud; where both strands of an oligo are candidates,
  // the one met first counts.
  Status build(const std::vector<CloudCandidate>& candidates, int k);
  int32_t cloud_of_canonical(uint32_t canonical) const {
    const uint64_t slot = slot_of(canonical);
    return slot == kAbsent ? 0 : entries_[slot].cloud;
  }
  // The count of a member, in steps of an eighth of a doubling (8 log2 of the count,
  // rounded; at most 255); -1 for an oligo in no cloud. Enough to tell counts apart by the
  // factor of four that one letter of chance agreement makes.
  int log_count_of_canonical(uint32_t canonical) const {
    const uint64_t slot = slot_of(canonical);
    return slot == kAbsent ? -1 : log_counts_[slot];
  }
  // Asks for the memory that cloud_of_canonical(canonical) reads first.
  void prefetch(uint32_t canonical) const {
    if (mask_ != 0) __builtin_prefetch(entries_.data() + (hash(canonical) & mask_));
  }
  // The slots of the table, and f(canonical) for the member in each of slots
  // [first, last) that holds one: every member once over all the slots.
  uint64_t slots() const { return mask_ == 0 ? 0 : mask_ + 1; }
  template <class F>
  void for_each_member_in(uint64_t first, uint64_t last, F&& f) const {
    for (uint64_t slot = first; slot < last; ++slot)
      if (entries_[slot].cloud != 0) f(entries_[slot].code);
  }
  // The lowest log count of a member (0 where there is none).
  int least_log_count() const { return least_log_count_; }
  int k() const { return k_; }
  // The home slot of a code is hash(code) masked to the table's power-of-two size; public
  // so that tests can choose codes that collide.
  static uint64_t hash(uint32_t code) { return (uint64_t{code} * 0x9E3779B97F4A7C15ull) >> 32; }

 private:
  struct Entry {
    uint32_t code = 0;
    int32_t cloud = 0;  // 0: an empty slot
  };
  static constexpr uint64_t kAbsent = UINT64_MAX;
  uint64_t slot_of(uint32_t canonical) const {
    if (mask_ == 0) return kAbsent;
    for (uint64_t slot = hash(canonical) & mask_;; slot = (slot + 1) & mask_) {
      const Entry& e = entries_[slot];
      if (e.cloud == 0) return kAbsent;
      if (e.code == canonical) return slot;
    }
  }
  int k_ = 0;
  uint64_t mask_ = 0;
  ZeroedArray<Entry> entries_;  // on huge pages: every window of the scan looks here
  // Apart from the entries, which the scan reads for every hit: the counts are read only
  // at the ends of regions.
  std::vector<uint8_t> log_counts_;
  int least_log_count_ = 0;
};

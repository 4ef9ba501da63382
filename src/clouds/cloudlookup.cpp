// The lookup of an oligo's cloud.
#include "clouds/cloudlookup.h"

#include <algorithm>
#include <cmath>

#include "core/largetable.h"
#include "core/oligocode.h"

// Fills an open-addressed hash table in one pass, probing linearly with the same hash and step as
// slot_of(); cloud 0 marks an empty slot.
Status CloudLookup::build(const std::vector<CloudCandidate>& candidates, int k) {
  k_ = k;
  size_t with_cloud = 0;
  for (const CloudCandidate& c : candidates) with_cloud += c.cloud != 0;
  if (with_cloud == 0) return {};
  // At most half the slots fill, so a probe for an absent code ends at an empty one: 9 members get
  // 32 slots.
  uint64_t slots = 16;
  while (slots < 2 * with_cloud) slots *= 2;
  if (Status s = entries_.allocate(slots, "the cloud lookup"); !s.ok()) return s;
  if (Status s = resize_or_fail(log_counts_, slots, "the cloud lookup"); !s.ok()) return s;
  mask_ = slots - 1;
  int least = 255;
  for (const CloudCandidate& c : candidates) {
    if (c.cloud == 0) continue;
    const uint32_t canonical = canonical_code(c.code, k);
    for (uint64_t slot = hash(canonical) & mask_;; slot = (slot + 1) & mask_) {
      Entry& e = entries_[slot];
      if (e.cloud == 0) {
        e = {canonical, c.cloud};
        // A count of 6 gives 21; the largest 32-bit count would round to 256, one too many for a
        // byte.
        log_counts_[slot] = static_cast<uint8_t>(
            std::min(255.0, std::round(8 * std::log2(std::max<double>(c.count, 1)))));
        least = std::min<int>(least, log_counts_[slot]);
        break;
      }
      // Already entered, as from the other strand: the first cloud and count stay.
      if (e.code == canonical) break;
    }
  }
  least_log_count_ = least;
  return {};
}

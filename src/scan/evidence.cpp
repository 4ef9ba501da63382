// Marking the evidence of oligo positions.
#include "scan/evidence.h"

#include <algorithm>

#include "core/oligocode.h"
#include "scan/pairedtable.h"
#include "scan/segments.h"

namespace {

// Letters A and T of an oligo: A is 00 and T is 11, the codes whose two bits agree.
int at_count(uint32_t code, int k) {
  const uint32_t agree = ~(code ^ (code >> 1)) & 0x55555555u & code_mask(k);
  return popcount64(agree);
}

}  // namespace

void EvidenceMarker::look_up_members(size_t part, const char* letters, size_t size,
                                     const uint8_t* f, uint8_t* e) {
  const int k = k_;
  std::vector<std::pair<uint32_t, uint32_t>>& hits = hits_[part];
  hits.clear();
  RollingOligo<true> window(k);
  for (size_t i = 0; i < size; ++i) {
    if (!window.push(static_cast<unsigned char>(letters[i]))) continue;
    const size_t p = i + 1 - static_cast<size_t>(k);
    e[p] = with_composition(f[p] != 0 ? kTableHit : kNoHit, at_count(window.forward(), k));
    if (f[p] != 0) hits.push_back({static_cast<uint32_t>(p), window.canonical()});
  }
  constexpr size_t kAhead = 16;
  for (size_t j = 0; j < hits.size(); ++j) {
    if (j + kAhead < hits.size()) members_->prefetch(hits[j + kAhead].second);
    if (members_->cloud_of_canonical(hits[j].second) != 0) e[hits[j].first] |= kMemberHit;
  }
}

const uint8_t* EvidenceMarker::mark(WorkerPool& pool, const char* data, size_t n,
                                    const uint8_t* flags) {
  // A member counts where the table holds it too.
  static_assert(kTableFlag == 1 && kMemberFlag == 2);
  static constexpr uint8_t kEvidenceOfFlags[4] = {kNoHit, kTableHit, kNoHit, kMemberHit};
  if (evidence_.size() < n) evidence_.resize(n);
  const int k = k_;
  uint8_t* evidence = evidence_.data();
  for_each_window_part(pool, data, n + static_cast<size_t>(k) - 1, k,
                       [&](size_t part, const char* letters, size_t size) {
                         const size_t offset = static_cast<size_t>(letters - data);
                         const size_t positions = size - static_cast<size_t>(k) + 1;
                         uint8_t* e = evidence + offset;
                         const uint8_t* f = flags + offset;
                         std::fill_n(e, positions, kNoOligo);
                         if (members_ == nullptr) {
                           RollingOligo<false> window(k);
                           for (size_t i = 0; i < size; ++i) {
                             if (!window.push(static_cast<unsigned char>(letters[i]))) continue;
                             const size_t p = i + 1 - static_cast<size_t>(k);
                             e[p] = with_composition(kEvidenceOfFlags[f[p] & 3],
                                                     at_count(window.forward(), k));
                           }
                           return;
                         }
                         look_up_members(part, letters, size, f, e);
                       });
  return evidence;
}

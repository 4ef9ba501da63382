// The member oligos of the repeat regions and their library entries.
#include "library/regionmembers.h"

#include <algorithm>

#include "clouds/families.h"
#include "core/oligocode.h"
#include "io/packedstretch.h"

void EntryIndex::add(const std::vector<FamilyConsensus>& library) {
  for (size_t e = entries_; e < library.size(); ++e) letters_ += library[e].sequence.size();
  index_.grow(letters_);
  for (; entries_ < library.size(); ++entries_) {
    const std::string& s = library[entries_].sequence;
    for_each_canonical_window(s.data(), s.size(), k_, [&](size_t, uint32_t code) {
      if (index_.find(code) < 0 && simple_unit(code, k_).empty())
        index_.insert(code, static_cast<int32_t>(entries_));
    });
  }
}

const std::vector<MemberHit>& RegionMembers::of(const RepeatRegion& region, bool until_entry) {
  const PackedStretch letters{&genome_, genome_.records()[region.record].start + region.start,
                              static_cast<size_t>(region.end - region.start)};
  codes_.clear();
  if (member_positions_ != nullptr) {
    const BitTable& members = *member_positions_;
    for_each_canonical_window(letters, lookup_.k(), [&](size_t at, uint32_t canonical) {
      if (members.test(letters.from + at)) codes_.push_back(canonical);
    });
  } else {
    for_each_canonical_window(letters, lookup_.k(),
                              [&](size_t, uint32_t canonical) { codes_.push_back(canonical); });
  }
  hits_.clear();
  // Both tables are large: the clouds of a block of windows are looked up, then the
  // entries of its members, each lookup prefetched kAhead ahead. Blocks are short where
  // the first entry ends the search.
  constexpr size_t kAhead = 16;
  const size_t block = until_entry ? 64 : 512;
  for (size_t from = 0; from < codes_.size(); from += block) {
    const size_t to = std::min(codes_.size(), from + block), first_hit = hits_.size();
    for (size_t i = from; i < to; ++i) {
      if (i + kAhead < codes_.size()) lookup_.prefetch(codes_[i + kAhead]);
      const int32_t cloud = lookup_.cloud_of_canonical(codes_[i]);
      if (cloud != 0) hits_.push_back({cloud, -1, codes_[i]});
    }
    for (size_t h = first_hit; h < hits_.size(); ++h) {
      if (h + kAhead < hits_.size()) index_.prefetch(hits_[h + kAhead].code);
      hits_[h].entry = index_.find(hits_[h].code);
      if (until_entry && hits_[h].entry >= 0) {
        hits_.resize(h + 1);
        return hits_;
      }
    }
  }
  return hits_;
}

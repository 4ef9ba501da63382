// The member oligos of the repeat regions and their library entries.
#include "library/regionmembers.h"

#include <algorithm>

#include "clouds/families.h"
#include "core/oligocode.h"
#include "io/packedstretch.h"

void EntryIndex::add(const std::vector<FamilyConsensus>& library) {
  for (size_t e = entries_; e < library.size(); ++e) letters_ += library[e].sequence.size();
  index_.grow(letters_);
  // Each entry with the strand its consensus holds the oligo on, in the lowest bit.
  for (; entries_ < library.size(); ++entries_) {
    const std::string& s = library[entries_].sequence;
    LetterBytes{s.data(), s.size()}.for_each_window<true>(
        k_, [&](size_t, uint32_t forward, uint32_t reverse) {
          const uint32_t code = std::min(forward, reverse);
          if (index_.find(code) < 0 && simple_unit(code, k_).empty())
            index_.insert(code, static_cast<int32_t>(2 * entries_ + (forward != code ? 1 : 0)));
        });
  }
}

const std::vector<MemberHit>& RegionMembers::of(const RepeatRegion& region, bool until_entry) {
  const PackedStretch letters{&genome_, genome_.records()[region.record].start + region.start,
                              static_cast<size_t>(region.end - region.start)};
  codes_.clear();
  reverse_.clear();
  const BitTable* members = member_positions_;
  letters.for_each_window<true>(lookup_.k(), [&](size_t at, uint32_t forward, uint32_t reverse) {
    if (members != nullptr && !members->test(letters.from + at)) return;
    const uint32_t canonical = std::min(forward, reverse);
    codes_.push_back(canonical);
    reverse_.push_back(forward != canonical ? 1 : 0);
  });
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
      if (cloud != 0) hits_.push_back({cloud, -1, codes_[i], reverse_[i] != 0});
    }
    for (size_t h = first_hit; h < hits_.size(); ++h) {
      if (h + kAhead < hits_.size()) index_.prefetch(hits_[h + kAhead].code);
      bool entry_reverse = false;
      hits_[h].entry = index_.find(hits_[h].code, entry_reverse);
      hits_[h].against_entry = hits_[h].reverse != entry_reverse;
      if (until_entry && hits_[h].entry >= 0) {
        hits_.resize(h + 1);
        return hits_;
      }
    }
  }
  return hits_;
}

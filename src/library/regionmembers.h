// The member oligos of the repeat regions, each with its cloud and the library entry whose
// consensus holds it: what a region is named by, and what tells that the library misses
// its family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clouds/cloudlookup.h"
#include "core/largetable.h"
#include "core/oligoindex.h"
#include "io/fastagenome.h"
#include "library/familylibrary.h"
#include "scan/repeatregion.h"

// The library entry of an oligo (canonical code): the first entry whose consensus holds
// it. Oligos of simple sequence are left out: the poly-A tail of one consensus would
// otherwise name every microsatellite of A after it. Entries are added as the library
// grows, so that one index serves every stage that looks entries up.
class EntryIndex {
 public:
  explicit EntryIndex(int k) : k_(k) {}
  // Adds the entries of `library` past those added so far.
  void add(const std::vector<FamilyConsensus>& library);
  // The entry of `canonical`, or -1.
  int32_t find(uint32_t canonical) const {
    const int32_t held = index_.find(canonical);
    return held < 0 ? -1 : held >> 1;
  }
  // The same, and in `reverse` whether the consensus holds the oligo as the reverse
  // complement of its canonical code.
  int32_t find(uint32_t canonical, bool& reverse) const {
    const int32_t held = index_.find(canonical);
    reverse = held >= 0 && (held & 1) != 0;
    return held < 0 ? -1 : held >> 1;
  }
  void prefetch(uint32_t canonical) const { index_.prefetch(canonical); }

 private:
  int k_;
  size_t entries_ = 0;
  size_t letters_ = 0;  // of the entries added: room for their oligos
  OligoIndex index_{0};
};

// One member oligo of a region: its cloud and its library entry (-1 for none).
struct MemberHit {
  int32_t cloud = 0;
  int32_t entry = -1;
  uint32_t code = 0;  // canonical
  bool reverse = false;  // the window reads as the reverse complement of `code`
  // The window reads on the other strand than the entry's consensus holds it.
  bool against_entry = false;
};

// Where the member oligos of the regions are read from: the genome's letters, the clouds
// of its oligos, the library entries of theirs (an index of oligos of the lookup's k
// letters), and (when given: a bit per genome
// position, set where the oligo is a member of a cloud, as the scan leaves it) the
// positions that can be members at all, which spares the lookup of the others.
struct MemberSource {
  const PackedGenome& genome;
  const CloudLookup& lookup;
  const EntryIndex& entries;
  const BitTable* member_positions = nullptr;
};

// The member oligos of each region in turn, in the order of their positions. One per
// thread: it keeps its buffers from one region to the next.
class RegionMembers {
 public:
  explicit RegionMembers(const MemberSource& source)
      : genome_(source.genome),
        lookup_(source.lookup),
        index_(source.entries),
        member_positions_(source.member_positions) {}

  // With `until_entry`, the hits end at the first that a library entry holds: enough to
  // tell that the library names the region.
  const std::vector<MemberHit>& of(const RepeatRegion& region, bool until_entry = false);

 private:
  const PackedGenome& genome_;
  const CloudLookup& lookup_;
  const EntryIndex& index_;
  const BitTable* member_positions_;
  std::vector<uint32_t> codes_;
  std::vector<uint8_t> reverse_;  // by window of codes_: read as the reverse complement
  std::vector<MemberHit> hits_;
};

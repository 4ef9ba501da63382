// Library entries built from regions: a family of clouds that names regions the library
// has no entry for (its copies hold no oligo of a consensus, and none aligns to one) is a
// family the library lacks. Its regions are its copies, so their consensus is its entry,
// and every region's divergence is measured against it as the other entries' are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/familyconsensus.h"
#include "scan/repeatregion.h"

// A family of clouds takes an entry when it names this many regions or more: fewer are
// not a family.
inline constexpr size_t kLeastRegionCopies = 3;

// The entry built from one group of regions, and each region's divergence from it (0 to
// 1, by the group's order). An empty sequence when the regions agree on no consensus.
struct RegionEntry {
  FamilyConsensus consensus;
  std::vector<float> divergence;
  std::vector<char> reverse;  // the region reads on the other strand than the consensus
};

// The edits per letter of the region's letters, on the strand that agrees better,
// aligned to the `consensus` (the shorter within the longer), 0 to 1; `reverse` (when
// given) is set when that is the other strand.
float region_divergence(const PackedGenome& genome, const RepeatRegion& region,
                        const std::string& consensus, bool* reverse = nullptr);

// An entry for each group of `regions` (each group: indices of one family's regions, in
// genome order; entries[g] for groups[g]). The consensus is that of a sample spread over
// the group, each region read on the strand of the longest. The same for any number of
// the pool's threads; fails only when memory runs out.
Status build_region_entries(const PackedGenome& genome, const std::vector<RepeatRegion>& regions,
                            const std::vector<std::vector<size_t>>& groups, WorkerPool& pool,
                            std::vector<RegionEntry>& entries);

// Seeds for the families the library misses: the member oligos seen most often in the
// regions that hold no oligo of a library consensus. Regions that hold a few are left out
// too: they are mostly diverged copies of a family the library has, whose variants would
// take the seeds.
#pragma once

#include <cstddef>
#include <vector>

#include "core/workers.h"
#include "library/familylibrary.h"
#include "library/regionmembers.h"
#include "scan/repeatregion.h"

// An oligo is a seed when seen at least kLeastUnnamedCopies times in those regions; at most
// kMostUnnamedSeeds seeds, the most often seen first.
inline constexpr size_t kLeastUnnamedCopies = 5;
inline constexpr size_t kMostUnnamedSeeds = 10000;

// The seeds of the `regions` that no library entry of `members` names. The same for any
// number of the pool's threads.
std::vector<LibrarySeed> seeds_of_unnamed_regions(const MemberSource& members, WorkerPool& pool,
                                                  const std::vector<RepeatRegion>& regions);

// The names of the regions of `mask`: each region is named by the repeat family
// (clouds/families.h) that most of its oligos belong to. A family of simple sequence names a region only when no other
// family has an oligo in it, so a copy with a poly-A tail is named by its body.
// Families are numbered by the bases of the regions they name, the largest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clouds/cloudlookup.h"
#include "clouds/clouds.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "scan/recordscan.h"

// A family that names at least one region.
struct RepeatFamily {
  std::string unit;         // the repeat unit of a family of simple sequence; empty otherwise
  int32_t first_cloud = 0;  // its lowest cloud number
  int32_t main_cloud = 0;   // the cloud of it that names the most bases
  uint64_t clouds = 0;      // the clouds it joins
  uint64_t regions = 0;
  uint64_t bases = 0;  // in the regions it names
};

// Groups the `clouds` (cloud n at index n - 1) into families, names every region by its
// family (and its
// cloud of that family with the most oligos; ties go to the lower number) and returns the
// families in the order of their numbers: family n at index n - 1. The pool's threads
// share the regions; the names are the same for any number of threads.
std::vector<RepeatFamily> name_regions(const PackedGenome& genome, const CloudLookup& lookup,
                                       const std::vector<CloudSummary>& clouds, WorkerPool& pool,
                                       std::vector<RepeatRegion>& regions);

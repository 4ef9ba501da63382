// The totals of the regions of `mask`, summed once the last stage that changes them is
// done (and for the progress lines of the stages that do).
#pragma once

#include <cstdint>
#include <vector>

#include "io/fastagenome.h"
#include "scan/repeatregion.h"

struct RegionTotals {
  uint64_t regions = 0;
  uint64_t bases = 0;       // in regions, low-complexity stretches included
  double genome_share = 0;  // of the genome's letters in regions, 0 to 1
  uint64_t low_complexity_regions = 0, low_complexity_bases = 0;
};

RegionTotals total_regions(const std::vector<RepeatRegion>& regions, const PackedGenome& genome);

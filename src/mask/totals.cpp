// Summing the regions of `mask`.
#include "mask/totals.h"

// Sums region lengths in one pass, with ends exclusive; bases shared by overlapping regions would
// count twice.
RegionTotals total_regions(const std::vector<RepeatRegion>& regions, const PackedGenome& genome) {
  RegionTotals t;
  t.regions = regions.size();
  for (const RepeatRegion& r : regions) {
    t.bases += r.end - r.start;
    if (!r.low_complexity) continue;
    ++t.low_complexity_regions;
    t.low_complexity_bases += r.end - r.start;
  }
  // An empty genome gets a share of 0, not a division by zero.
  t.genome_share = genome.letters() > 0
                       ? static_cast<double>(t.bases) / static_cast<double>(genome.letters())
                       : 0.0;
  return t;
}

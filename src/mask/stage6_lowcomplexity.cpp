// The low-complexity stage of `mask`.
#include "mask/stage6_lowcomplexity.h"

#include <vector>

#include "scan/lowcomplexity.h"

// Scans the whole genome for low-complexity stretches on the pool, then merges them into the
// annotation's regions, leaving its library, alignments and families untouched.
Status add_low_complexity_regions(const PackedGenome& genome, const MaskSettings&, WorkerPool& pool,
                                  RepeatAnnotation& annotation) {
  const std::vector<RepeatRegion> low = find_low_complexity(genome, pool);
  add_low_complexity(annotation.regions, low);
  return {};
}

// The scan stage of `mask`: every record scanned against the presence table, the regions
// found trimmed to their dense runs and named by their dominant cloud, and their totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "scan/presencetable.h"
#include "scan/recordscan.h"

struct FoundRegions {
  std::vector<RepeatRegion> regions;
  uint64_t flagged_positions = 0;
  uint64_t bases_in_regions = 0;
  double genome_share = 0;  // of the genome's letters in regions, 0 to 1
};

// Scans `genome` with windows of `window` positions of which `percent` per cent are
// flagged, and names the regions by the `cloud_count` clouds of `clouds`. The table is
// released once the regions are trimmed, before they are named. `bar` (when set) is told
// how far the scan has come.
Status find_regions(const PackedGenome& genome, PresenceTable& table, const CloudLookup& clouds,
                    size_t cloud_count, int window, int percent, WorkerPool& pool,
                    const ProgressHook& bar, FoundRegions& out);

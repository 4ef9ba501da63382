// The scan stage of `mask`: every record scanned against the presence table, the regions
// found trimmed to their dense runs and named by their dominant cloud, and their totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/masksettings.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/librarysearch.h"
#include "scan/presencetable.h"
#include "scan/recordscan.h"
#include "scan/regionnames.h"
#include "scan/segments.h"

struct FoundRegions {
  std::vector<RepeatRegion> regions;
  std::vector<LibraryHit> alignments;  // of the second pass, by the regions' index
  std::vector<RepeatFamily> families;  // family n at index n - 1
  uint64_t flagged_positions = 0;
  uint64_t bases_in_regions = 0;
  double genome_share = 0;  // of the genome's letters in regions, 0 to 1
  RegionCallRule rule;
  SegmentModel model;  // with the segmentation: the model, its background fitted
};

// Scans `genome` and calls its regions by `rule`: by segmenting the evidence, members of
// `clouds` among it, or by the window rule, the regions then trimmed to their dense runs.
// The table is released at the end. `bar` (when set) is told how far the scan has come.
Status find_regions(const PackedGenome& genome, PresenceTable& table, const CloudLookup& clouds,
                    const RegionCallRule& rule, WorkerPool& pool, const ProgressHook& bar,
                    FoundRegions& out);

// The second pass: adds the copies of the `library` that the scan missed to the regions.
Status add_library_copies(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                          WorkerPool& pool, FoundRegions& out);

// Names the regions by the `library` and the families of `cloud_summaries`, the clouds of
// `clouds`, and sums them up.
void name_found_regions(const PackedGenome& genome, const CloudLookup& clouds,
                        const std::vector<CloudSummary>& cloud_summaries,
                        const std::vector<FamilyConsensus>& library, WorkerPool& pool,
                        FoundRegions& out);

// The scan stage of `mask`.
#include "scan/maskscan.h"

// Carries one FoundRegions through three steps that build on each other. Regions are called from
// the table and their ends moved inward, copies found with the library join them, and naming then
// reads the alignments of that search and totals the regions as they finally stand. A failed scan
// or search returns its status at once.
Status find_regions(const PackedGenome& genome, PresenceTable& table, const CloudLookup& clouds,
                    const RegionCallRule& rule, WorkerPool& pool, const ProgressHook& bar,
                    FoundRegions& out) {
  out.rule = rule;
  if (rule.segments()) {
    if (Status scanned = segment_records(genome, table, clouds, pool, out.regions,
                                         out.flagged_positions, out.model, &bar);
        !scanned.ok())
      return scanned;
    refine_region_ends(genome, clouds, pool, out.regions);
  } else {
    if (Status scanned = scan_records(genome, table, rule.window, rule.percent, pool, out.regions,
                                      out.flagged_positions, &bar);
        !scanned.ok())
      return scanned;
    trim_region_edges(genome, table, rule.window, rule.percent, pool, out.regions);
  }
  // Assigning an empty table gives up the old one's memory; this has to follow the trimming, which
  // still looks oligos up in it.
  table = PresenceTable();
  return {};
}

Status add_library_copies(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                          WorkerPool& pool, FoundRegions& out) {
  if (Status searched = search_library(genome, library, out.regions, pool, out.alignments);
      !searched.ok())
    return searched;
  // Hits join the regions only after the whole search has succeeded.
  add_library_hits(out.alignments, out.regions);
  return {};
}

void name_found_regions(const PackedGenome& genome, const CloudLookup& clouds,
                        const std::vector<CloudSummary>& cloud_summaries,
                        const std::vector<FamilyConsensus>& library, WorkerPool& pool,
                        FoundRegions& out) {
  out.families =
      name_regions(genome, clouds, cloud_summaries, library, out.alignments, pool, out.regions);
  uint64_t in_regions = 0;
  // Ends are exclusive, so a region from 10 to 25 adds 15; letters shared by overlapping regions
  // would count twice.
  for (const RepeatRegion& r : out.regions) in_regions += r.end - r.start;
  out.bases_in_regions = in_regions;
  // A genome without letters gets a share of 0 instead of a division by zero.
  out.genome_share = genome.letters() > 0
                         ? static_cast<double>(in_regions) / static_cast<double>(genome.letters())
                         : 0.0;
}

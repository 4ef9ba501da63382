// The scan stage of `mask`.
#include "scan/maskscan.h"

Status find_regions(const PackedGenome& genome, PresenceTable& table, const CloudLookup& clouds,
                    const std::vector<CloudSummary>& cloud_summaries,
                    const std::vector<FamilyConsensus>& library, const RegionCallRule& rule,
                    WorkerPool& pool, const ProgressHook& bar, FoundRegions& out) {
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
  table = PresenceTable();
  out.families = name_regions(genome, clouds, cloud_summaries, library, pool, out.regions);
  uint64_t in_regions = 0;
  for (const RepeatRegion& r : out.regions) in_regions += r.end - r.start;
  out.bases_in_regions = in_regions;
  out.genome_share = genome.letters() > 0
                         ? static_cast<double>(in_regions) / static_cast<double>(genome.letters())
                         : 0.0;
  return {};
}

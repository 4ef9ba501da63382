// The scan stage of `mask`.
#include "mask/stage4_regions.h"

Status find_regions(const PackedGenome& genome, MemberClasses& classes, const CloudSet& clouds,
                    const ProgressHook& bar, const MaskSettings& settings, WorkerPool& pool,
                    RegionCalls& out) {
  PresenceTable& table = classes.table;
  const RegionCallRule rule = out.rule = region_call_rule(settings);
  if (rule.segments()) {
    // The positions spare the later passes most of their lookups; without them they look
    // up every position, with the same results.
    BitTable* positions = &out.member_positions;
    if (!out.member_positions.allocate(genome.letters(), "the member positions").ok()) {
      out.member_positions = BitTable();
      positions = nullptr;
    }
    if (Status scanned =
            segment_records(genome, table, clouds.lookup, pool, out.regions, out.flagged_positions,
                            out.model, &bar, MemberReading::paired_within_the_peak, positions);
        !scanned.ok())
      return scanned;
    refine_region_ends(genome, clouds.lookup, pool, out.regions);
  } else {
    if (Status scanned = scan_records(genome, table, rule.window, rule.percent, pool, out.regions,
                                      out.flagged_positions, &bar);
        !scanned.ok())
      return scanned;
    trim_region_edges(genome, table, rule.window, rule.percent, pool, out.regions);
  }
  table = PresenceTable();
  return {};
}

// The genome scan of `mask`: each record of the in-memory genome on its own, so that no
// window spans two records and regions come in the record's own coordinates, and the
// cloud that dominates each region.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clouds/cloudlookup.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "thresholds/presencetable.h"
#include "scan/segments.h"

struct RepeatRegion {
  uint32_t record = 0;
  uint64_t start = 0;  // 0-based, in the record
  uint64_t end = 0;    // one past the last letter
  int32_t cloud = 0;   // the cloud of its family with the most positions in it; 0 for none
  int32_t family = 0;  // the family that names it, numbered from 1; 0 for none
  int32_t alignment = -1;  // its best alignment to the library, by index; -1 for none
  // From the consensus of the library entry that names it, 0 to 1; -1 when not known.
  float divergence = -1;
  // Found by its letters' low complexity alone, not as a repeat: no family, no cloud.
  bool low_complexity = false;
};

// Calls f(first, last) for each of the pool's parts of `regions`, in parallel: runs of
// regions of about the same number of letters, for work that grows with them.
template <class F>
void for_each_region_part(WorkerPool& pool, const std::vector<RepeatRegion>& regions, F&& f) {
  uint64_t letters = 0;
  for (const RepeatRegion& r : regions) letters += r.end - r.start;
  const size_t parts = std::min<size_t>(pool.threads(), regions.size());
  if (parts <= 1) {
    f(size_t{0}, regions.size());
    return;
  }
  std::vector<size_t> bounds(parts + 1, regions.size());
  bounds[0] = 0;
  uint64_t before = 0;
  size_t part = 1;
  for (size_t i = 0; i < regions.size() && part < parts; ++i) {
    while (part < parts && before >= letters * part / parts) bounds[part++] = i;
    before += regions[i].end - regions[i].start;
  }
  pool.run(parts, [&](size_t p) { f(bounds[p], bounds[p + 1]); });
}

// Scans every record with the presence table and the repeat window test (`window`
// positions, `percent` per cent flagged) and appends its regions, in record order.
// `flagged` receives the number of flagged positions; `progress` (when given) is told how
// far the scan has come.
// The pool's threads flag the positions.
Status scan_records(const PackedGenome& genome, const PresenceTable& table, int window, int percent,
                    WorkerPool& pool, std::vector<RepeatRegion>& regions, uint64_t& flagged,
                    const ProgressHook* progress = nullptr);

// Scans every record as scan_records does, but calls the regions by segmenting the
// evidence of the positions (scan/segments.h), member hits of `members` among it, with
// the background's rates fitted to a sample of the genome first; `model` receives the
// model used.
//
// The member hits are read from a paired table (pairedtable.h), which spares the scan a
// lookup of every flagged window in `members` but takes twice the table's memory, where
// `reading` asks for it: by default where that memory fits within the most the job has
// held so far, so that the pairing does not raise its peak (and where it cannot be had,
// the members are looked up). Either way the regions are the same.
//
// `member_positions` (when given: a bit per genome position) receives the positions whose
// oligo is a member hit, in the table and a member of a cloud, so that later passes over
// the regions need look up the clouds of those alone.
enum class MemberReading { paired_within_the_peak, paired, looked_up };
Status segment_records(const PackedGenome& genome, const PresenceTable& table,
                       const CloudLookup& members, WorkerPool& pool,
                       std::vector<RepeatRegion>& regions, uint64_t& flagged, SegmentModel& model,
                       const ProgressHook* progress = nullptr,
                       MemberReading reading = MemberReading::paired_within_the_peak,
                       BitTable* member_positions = nullptr);

// Moves the ends of every region inward to flagged oligos that belong to a dense run (a
// fifth of a window holding the cut-off's share of flagged positions). The window test
// opens a region at the first position of its first repeat window and closes it at the
// last flagged oligo of its last one, so up to a window of the sequence beside a repeat
// falls inside, wherever a stray flagged oligo lies there.
// The pool's threads share the regions.
void trim_region_edges(const PackedGenome& genome, const PresenceTable& table, int window,
                       int percent, WorkerPool& pool, std::vector<RepeatRegion>& regions);

// Moves the ends of every region inward past the letters that lie beyond the copy, by
// the fall of the members' counts in `clouds` and by the period of a tail
// (scan/regionends.h). A region keeps at least one oligo.
// The pool's threads share the regions.
void refine_region_ends(const PackedGenome& genome, const CloudLookup& clouds, WorkerPool& pool,
                        std::vector<RepeatRegion>& regions);

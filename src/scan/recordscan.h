// The genome scan of `mask`: each record of the in-memory genome on its own, so that no
// window spans two records and regions come in the record's own coordinates, and the ends
// of the regions moved to where the copies end.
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
#include "scan/repeatregion.h"
#include "scan/segments.h"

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
// `member_positions` (when given: a bit per genome position, allocated and untouched)
// receives the positions whose oligo is a member hit, in the table and a member of a cloud,
// so that later passes over the regions need look up the clouds of those alone; by default
// it is emptied instead where its memory would raise the job's peak.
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

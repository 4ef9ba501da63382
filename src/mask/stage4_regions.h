// The fourth stage of `mask`: every record scanned against the presence table, and the
// regions called, by segmenting the evidence or by the window rule, with their ends moved
// to where the copies end.
#pragma once

#include <cstdint>
#include <vector>

#include "core/largetable.h"
#include "core/masksettings.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "mask/stage2_classes.h"
#include "mask/stage3_clouds.h"
#include "scan/recordscan.h"
#include "scan/segments.h"

// The regions the scan called, and how it called them.
struct RegionCalls {
  std::vector<RepeatRegion> regions;  // by record and start, unnamed
  uint64_t flagged_positions = 0;
  RegionCallRule rule;
  SegmentModel model;  // with the segmentation: the model, its background fitted
  // With the segmentation, a bit per genome position: its oligo is a member of a cloud.
  // The members are all in the table, so the scan's member hits are every member there
  // is, and the passes that name the regions look up the clouds of these positions alone.
  // Empty otherwise, or where its memory could not be had within the job's peak so far:
  // they look up every position then.
  BitTable member_positions;
};

// Scans `genome` and calls its regions by the settings' rule: by segmenting the evidence,
// the members of `clouds` among it, or by the window rule, the regions then trimmed to
// their dense runs. The presence table of `classes` is released at the end. `bar` (when
// set) is told how far the scan has come.
Status find_regions(const PackedGenome& genome, MemberClasses& classes, const CloudSet& clouds,
                    const ProgressHook& bar, const MaskSettings& settings, WorkerPool& pool,
                    RegionCalls& out);

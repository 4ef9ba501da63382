// Low-complexity sequence by the symmetric DUST score: in every window of 64 letters, the
// stretches whose three-letter words repeat far more often than chance allows. These are
// the short simple stretches (poly-purine tracts, degenerate microsatellites) that gene
// annotation expects masked and that are too short or too varied to hold repeated oligos.
#pragma once

#include <cstdint>
#include <vector>

#include "core/workers.h"
#include "io/fastagenome.h"
#include "scan/repeatregion.h"

struct LowComplexityRule {
  int window = 64;  // letters
  int level = 20;   // a stretch is low-complexity when its score exceeds level / 10
  int linker = 1;   // stretches fewer than this many letters apart are joined (1: touching)
};

// The work of a scan, which stays in proportion to its letters whatever they hold (a
// homopolymer or a tandem array holds the most stretches to try in each window): a test
// can tell so without timing.
struct LowComplexityWork {
  uint64_t letters = 0;  // scanned, the letters before each piece included
  uint64_t steps = 0;    // stretches tried, and found stretches looked at, kept or moved
};

// The score of a stretch of words: sum over the 64 words of c(c - 1) / 2 for their counts
// c, divided by one less than the number of words. Random sequence scores about 0.5, a
// microsatellite of a short unit 5 to 30.
//
// The stretches found within each window: every "perfect" stretch, one scoring above the
// level and at least as high as every perfect stretch it holds, is masked; the union of
// them, with gaps of fewer than `linker` letters closed. A letter other than A, C, G, T ends
// a stretch. Returned as regions (record, start, end) by record and start, each flagged
// low_complexity. The work is split into fixed pieces, so the result does not depend on
// the number of threads. `work`, when given, receives the measure of the work done.
std::vector<RepeatRegion> find_low_complexity(const PackedGenome& genome, WorkerPool& pool,
                                              const LowComplexityRule& rule = {},
                                              LowComplexityWork* work = nullptr);

// Adds the parts of the `low` stretches that lie outside the `regions` (by record and
// start, not overlapping) to them as regions of their own, keeping the order.
void add_low_complexity(std::vector<RepeatRegion>& regions, const std::vector<RepeatRegion>& low);

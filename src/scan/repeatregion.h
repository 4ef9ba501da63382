// A repeat region as every stage after the scan hands it on (the library and its search,
// the names, the totals, the writers), and the split of a list of them among threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/workers.h"

struct RepeatRegion {
  uint32_t record = 0;
  uint64_t start = 0;  // 0-based, in the record
  uint64_t end = 0;    // one past the last letter
  int32_t cloud = 0;   // the cloud of its family with the most positions in it; 0 for none
  int32_t family = 0;  // the family that names it, numbered from 1; 0 for none
  int32_t alignment = -1;  // its best alignment to the library, by index; -1 for none
  // From the consensus of the library entry that names it, 0 to 1; -1 when not known.
  float divergence = -1;
  // Its strand against that consensus: 1 the same, -1 the other, 0 not known.
  int8_t strand = 0;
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

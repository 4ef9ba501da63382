// Counting of canonical oligos of 17 to 32 letters in the in-memory genome.
//
// A table indexed by code, as counting up to 16 letters keeps, would need 4^k entries;
// instead the codes themselves are gathered and sorted. Each canonical code falls in one
// of P partitions by the top bits of its hash (core/widecode.h), which keeps the
// partitions even whatever the genome's composition. A first pass over the genome counts
// the windows of every partition; the partitions are then taken in groups that fit the
// memory budget, and each group costs one more pass: the pass gathers the codes of the
// group's partitions, each thread filing them through small buffers of its own into the
// partitions' places in one array, and then every partition is sorted and its runs of
// equal codes counted, the partitions spread over the pool's threads. A tight budget makes
// more passes of fewer partitions each, with the same result: the oligos seen at least
// twice, merged in ascending code order, and the count spectrum, neither of which depends
// on the number of threads or on the grouping.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/status.h"
#include "core/widecode.h"
#include "core/workers.h"
#include "io/fastagenome.h"

// One oligo and its count (the largest 32-bit count when it has more).
struct WideCountedOligo {
  WideCode code = 0;
  uint32_t count = 0;
  bool operator==(const WideCountedOligo&) const = default;
};

// Judges whether a counted oligo is kept (a member, say); a judge is made for each task
// that counts a partition, so that one that keeps state (a cache) is never shared by
// threads.
using WideFilter = std::function<bool(WideCode code, uint64_t count)>;
using WideFilterMaker = std::function<WideFilter()>;

struct WideCounts {
  int k = 0;
  uint64_t windows = 0;  // valid windows of k letters, every one counted
  uint64_t once = 0;     // canonical oligos seen exactly once
  uint64_t twice = 0;    // canonical oligos seen at least twice
  // The canonical oligos seen at least twice (those the filter keeps, when one is given),
  // ascending code.
  std::vector<WideCountedOligo> oligos;
  // (count, number of oligos of that count) for every count of 2 or more, ascending: the
  // spectrum that the choice of thresholds reads, as CountCollector::spectrum() gives it
  // for the shorter oligos.
  std::vector<std::pair<uint64_t, uint64_t>> spectrum;
  // How the counting went: partitions, passes over the genome (the sizing pass included)
  // and the most bytes of codes and buffers that one pass held.
  uint32_t partitions = 0;
  uint32_t passes = 0;
  uint64_t pass_bytes = 0;

  // Oligos seen at least twice, as CountCollector::distinct() counts them.
  uint64_t distinct() const { return twice; }
  // Oligos seen at least n times (n >= 1).
  uint64_t seen_at_least(uint64_t n) const;
};

// The bytes that one pass holds for `codes` codes of its partitions, besides the buffers of
// its threads and the room its sorts take (as much again for the partitions sorted at
// once).
inline uint64_t wide_pass_bytes(uint64_t codes) {
  return codes * sizeof(WideCode);
}

// Counts the canonical oligos of k letters (17 to 32) of the records of `genome` with the
// pool's threads, holding at most `memory_budget` bytes of codes, buffers and sorting room
// in any pass (the counts themselves come on top, twice while they are merged at the end).
// Fails, naming the figures, for a length out of range and for a budget that cannot hold
// the codes of the largest partition; running out of memory fails naming what could not be
// had. With `keep`, only the oligos its judges accept are listed; the spectrum and the
// other figures still cover every oligo.
Status count_wide_oligos(const PackedGenome& genome, int k, WorkerPool& pool,
                         uint64_t memory_budget, WideCounts& out,
                         const WideFilterMaker& keep = nullptr);

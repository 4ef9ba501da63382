// The consensus of a repeat's copies: copies read on their seed's strand from the genome,
// aligned together by partial-order alignment, and cut where they stop agreeing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/oligoindex.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "io/packedstretch.h"

// One copy of an oligo of k letters in the genome, read on the oligo's strand.
struct Occurrence {
  uint32_t seed = 0;
  uint32_t record = 0;
  uint64_t at = 0;  // the oligo's first letter in the record
  bool reverse = false;
};

// splitmix64's finaliser: a well-spread hash of a position, for sampling copies evenly.
inline uint64_t mixed(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The letters of a copy at offsets [lo, hi) from its oligo's first letter, read on the
// oligo's strand and cut at the record's ends; `first` (when given) is set to the offset
// of the first letter returned.
std::string oriented_letters(const PackedGenome& genome, const Occurrence& o, int k, int64_t lo,
                             int64_t hi, int64_t* first = nullptr);

// The consensus of the copies, aligned together, with its ends where the copies stop
// agreeing; `open` tells, for its start and its end, whether copies may go on agreeing
// beyond it: it runs to within kOpenEnd letters of the alignment's ends, or a few copies
// go on agreeing where the rest stop. Throws std::bad_alloc when the aligner cannot have its
// memory.
inline constexpr size_t kOpenEnd = 50;
std::string aligned_consensus(const std::vector<std::string>& copies, bool open[2]);

// Where `piece` ends within `letters` (one past its last letter), aligned with at most
// `most_edits` of its length in edits; -1 where it is not there.
inline constexpr double kMostAnchorEdits = 0.2;
int64_t end_of(const std::string& piece, const std::string& letters,
               double most_edits = kMostAnchorEdits);

// Edits per letter of the shorter of two sequences, aligned within the longer.
double divergence(const std::string& a, const std::string& b);

// True when a tenth of the oligos of k letters of `s` recur in it: a tandem array runs on
// whatever the reach, and its unit is all there is to find.
bool tandem(const std::string& s, int k);

// Calls f(part, record, at, index, reverse) for every window of the genome whose canonical
// code `oligos` holds (at `index`), `reverse` when the window reads as the reverse
// complement of the canonical code; the pool's threads share each chunk (`part` below
// pool.threads()).
template <class F>
Status for_each_oligo_hit(const PackedGenome& genome, const OligoIndex& oligos, int k,
                          WorkerPool& pool, F&& f) {
  return for_each_window_piece(
      genome, size_t{1} << 22, k, pool,
      [&](size_t part, size_t record, uint64_t start, const PackedStretch& piece) {
        piece.for_each_window<true>(k, [&](size_t at, uint32_t forward, uint32_t reverse) {
          const uint32_t canonical = std::min(forward, reverse);
          const int32_t s = oligos.find(canonical);
          if (s < 0) return;
          f(part, static_cast<uint32_t>(record), start + at, s, forward != canonical);
        });
      });
}

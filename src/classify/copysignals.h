// What a family's copies in the genome tell of its class, read from copies of the first
// and the last letters of its consensus:
// - how many copies run whole from either end to the other: the copies of a LINE are cut
//   at their 5' end at varying points, so copies of its 3' end seldom reach its start
//   while copies of its start mostly reach the end;
// - the target-site duplication beside the whole copies (the letters repeated on either
//   side of an insertion), whose length tells the kind of transposon;
// - the library entry found beside both ends: the LTRs around an LTR element's internal
//   region.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "classify/consensussignals.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/familyconsensus.h"
#include "library/regionmembers.h"

struct CopySignals {
  size_t start_copies = 0, whole_from_start = 0;  // copies of its first letters, and whole ones
  size_t end_copies = 0, whole_from_end = 0;      // copies of its last letters, and whole ones
  // The same across the inner stretch of a consensus of 1,000 letters or more (from a fifth
  // of the way in to a tenth before the end), where growth past an end does not reach:
  // copies of its start, those reaching its end, copies of its end, those reaching its
  // start. All 0 for a shorter one.
  std::array<size_t, 4> inner{};
  size_t whole = 0;               // whole copies looked at for a target-site duplication
  size_t followed_by_itself = 0;  // whole copies followed by its first letters: a tandem's units
  // Whole copies by the length of their duplication (2 to 20 letters; 0: none found).
  std::array<size_t, 21> tsd_lengths{};
  // Whole copies with a duplication of `from` to `to` letters.
  size_t with_tsd(size_t from, size_t to) const {
    size_t n = 0;
    for (size_t t = from; t <= to && t < tsd_lengths.size(); ++t) n += tsd_lengths[t];
    return n;
  }
  // A duplication of `from` to `to` letters speaks for the family: three whole copies or
  // more have it, and three in ten of those looked at.
  bool tsd_shared(size_t from, size_t to) const {
    const size_t n = with_tsd(from, to);
    return n >= 3 && 10 * n >= 3 * whole;
  }
  // Letters from the start (from the end) to where most of the copies of the start (the
  // end) that do not run whole stop, when they stop at one place: the other end of a
  // shorter element that most of them are (a solo LTR beside its internal region), which
  // a LINE's 5' truncation, at a different point in each copy, never shows. 0 for none.
  size_t start_stop = 0, end_stop = 0;
  // The whole copies hold the letters of the end where copies stop again past the other
  // end, within a few thousand letters (its last letters before its start, or its first
  // after its end): an LTR element's other LTR, past the internal region, around an entry
  // of one LTR and the internal region or part of it.
  bool other_end_beyond = false;
  // A third of the whole copies, and three or more, hold the reverse complement of the
  // consensus's last letters within a few thousand letters before its start, or of its
  // first letters after its end, as far from each of them (to 50 letters): the two
  // terminal inverted repeats of a DNA transposon, the consensus short of one end. Copies
  // with a part inverted (as a LINE's 5' inversions) hold it at varying distances.
  bool inverted_beyond = false;
  int32_t flanking_entry = -1;  // the entry beside both ends of many copies, -1 for none
  // Letters that the whole copies agree on beyond the start and the end of the consensus
  // (on its own strand; none past an A-rich tail): its ends cut short of the element's.
  std::string grown_start, grown_end;
};

// Copies of each end looked at, at most.
inline constexpr size_t kCopiesPerEnd = 24;

// The copy signals of every entry of `library` (signals[e] for entry e), whose oligos of
// k letters `entries` holds, each read on the strand of its A-rich tail (when `consensus`,
// its signals, gives one) and without the tail. One pass over the genome; the same for
// any number of the pool's threads. Fails only when memory runs out.
Status read_copy_signals(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                         const std::vector<ConsensusSignals>& consensus, const EntryIndex& entries,
                         int k, WorkerPool& pool, std::vector<CopySignals>& signals);

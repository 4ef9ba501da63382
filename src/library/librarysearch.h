// The second pass of `mask`: the genome searched against the consensus library, so that
// copies too diverged to keep the exact oligos the scan counts are found by alignment.
//
// Spaced seeds that fall on one diagonal of one consensus are chained (seedchains.h), and
// each chain is aligned locally to the consensus around it (chainalignment.h); an
// alignment whose score chance would hardly reach on sequence this long becomes a hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/familylibrary.h"
#include "library/seedchains.h"
#include "scan/repeatregion.h"

// One copy of a library entry found by alignment.
struct LibraryHit {
  uint32_t record = 0;
  uint64_t start = 0;  // 0-based, in the record
  uint64_t end = 0;    // one past the last letter
  int32_t entry = 0;   // of the library
  bool reverse = false;  // the copy reads as the reverse complement of the consensus
  uint32_t consensus_start = 0;  // the consensus letters aligned, 0-based on its own strand
  uint32_t consensus_end = 0;    // one past the last
  int32_t score = 0;
  uint32_t matches = 0;  // aligned letters that agree
  uint32_t columns = 0;  // of the alignment, gaps included
  float kimura = -1;     // the distance of the aligned letters; -1 when not measured
};

// Where the search takes its seeds: outside the regions the scan found (the second pass,
// for the copies it missed), or inside a few of them (to name regions by alignment).
enum class SearchArea { outside_regions, inside_regions };

// The copies of the `library` entries in `genome` seeded in the `area` of the `regions`
// (sorted by record and start), sorted by record and start. Copies are aligned on past
// their seeds' area. `seeds` sensitive takes the shorter seeds that find more of the
// oldest copies, in about twice the search's time. The same for any number of the pool's
// threads. `progress` (when given) is told the letters searched so far, from one thread at
// a time.
Status search_library(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                      const std::vector<RepeatRegion>& regions, WorkerPool& pool,
                      std::vector<LibraryHit>& hits, SearchArea area = SearchArea::outside_regions,
                      SearchSeeds seeds = SearchSeeds::standard,
                      const ProgressHook* progress = nullptr);

// Drops the entries of `library` of which the alignments to the entries of `given` (a
// library the user brought) cover kLeastCoveredShare of the letters: consensi built here of
// families the given library holds, too diverged from their entries to share many of their
// oligos (an old family's consensus of a few copies), or of a tandem array of a given unit;
// `dropped` tells how many. Fails only when memory runs out.
inline constexpr double kLeastCoveredShare = 0.8;
Status drop_entries_aligned_within(std::vector<FamilyConsensus>& library,
                                   const std::vector<FamilyConsensus>& given, size_t& dropped);

// Adds the hits `alignments[first_new...]` (sorted) to the `regions` (sorted, annotated
// by earlier ones of `alignments`, or by none): hits that overlap a region or each other
// join it into one region; a region holding hits is annotated by the one of the highest
// score.
void add_library_hits(const std::vector<LibraryHit>& alignments, size_t first_new,
                      std::vector<RepeatRegion>& regions);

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
};

// The copies of the `library` entries in `genome` outside the `regions` (sorted by record
// and start) that the scan found, sorted by record and start. Copies that reach into a
// region are found whole. The same for any number of the pool's threads.
Status search_library(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                      const std::vector<RepeatRegion>& regions, WorkerPool& pool,
                      std::vector<LibraryHit>& hits);

// Adds the `hits` (sorted) to the `regions` (sorted): hits that overlap a region or each
// other join it into one region; a region holding hits is annotated by the one of the
// highest score.
void add_library_hits(const std::vector<LibraryHit>& hits, std::vector<RepeatRegion>& regions);

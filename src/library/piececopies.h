// Copies of pieces of consensus anywhere in the genome: the windows that hold an exact
// oligo of a piece (either strand), a few picked per piece by a hash of where they lie,
// each a distinct place. The pick is the same for any number of threads, and a copy with
// many of the piece's oligos is no likelier picked than one with a single one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/copyconsensus.h"

// One copy of a piece: an oligo of the piece where it lies in the genome, read on the
// piece's strand, and where the piece's first letter lies.
struct PieceCopy {
  uint64_t ticket = 0;
  Occurrence oligo;    // its `seed` is the piece
  int64_t offset = 0;  // of the oligo in the piece: the piece starts `offset` letters before it
  int64_t piece_at = 0;  // the piece's first letter in the record, either strand

  // The order of the pick; of the hits of one ticket, the first in the genome.
  bool operator<(const PieceCopy& o) const {
    return ticket != o.ticket               ? ticket < o.ticket
           : oligo.record != o.oligo.record ? oligo.record < o.oligo.record
                                            : oligo.at < o.oligo.at;
  }
};

// Up to `most` copies of each of the `pieces` (of k letters or more; their oligos of
// simple sequence are not looked for), each a distinct place.
Status find_piece_copies(const PackedGenome& genome, const std::vector<std::string>& pieces,
                         int k, size_t most, WorkerPool& pool,
                         std::vector<std::vector<PieceCopy>>& copies);

// Growing a consensus beyond the stretch its seed's copies were cut to. An end is grown
// from the copies that hold its last letters (the anchor): their letters beyond it are
// aligned together and their consensus added, while enough of them go on agreeing.
//
// The copies sampled around a seed grow a consensus first, but where most copies are cut
// short (5'-truncated long interspersed elements, of which one copy in ten or twenty is
// whole) few of them reach the far end, and the growth stops with the end still open.
// Such ends are then grown from copies of their anchor found anywhere in the genome, so
// that the consensus reaches the element's end however few of the seed's copies do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/copyconsensus.h"
#include "library/familyconsensus.h"

// Grows the ends of `sequence` that `open` marks (its start, its end) from the copies `at`
// (each read from offset first[c] of its seed on as copies[c]), and sets `open` to the
// ends that may grow further: those left for want of copies that go on, not because
// the copies stopped agreeing.
void grow_from_copies(const PackedGenome& genome, const std::vector<Occurrence>& at,
                      const std::vector<std::string>& copies, const std::vector<int64_t>& first,
                      int k, std::string& sequence, bool open[2]);

// Grows every open end of the `library` from copies of its anchor anywhere in the genome,
// in rounds, one pass over the genome for all the ends of a round, until no end is open
// or an entry is as long as the longest elements. An entry whose copies still go on
// agreeing there is a duplicated block rather than an element: it falls back to its
// seed's own stretches (`ungrown`, emptied here for every entry). The same for any
// number of threads.
Status grow_open_ends(const PackedGenome& genome, int k, WorkerPool& pool,
                      std::vector<FamilyConsensus>& library);

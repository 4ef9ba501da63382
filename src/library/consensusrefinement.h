// Refining the library's consensi from many copies. A consensus is first built from ten
// copies sampled around its seed, and where the family is old (copies 15-20% diverged)
// those ten leave errors in it: enough to put it below 90% identity to the family's true
// consensus. Each window of a few hundred letters is aligned to a few tens of its copies
// anywhere in the genome, and every letter is then what most of them hold there.
#pragma once

#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/familyconsensus.h"

// Refines every entry of `library` in place. The same for any number of threads.
Status refine_consensi(const PackedGenome& genome, int k, WorkerPool& pool,
                       std::vector<FamilyConsensus>& library);

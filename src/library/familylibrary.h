// The consensus library of `mask`: one sequence per repeat family, so that the regions
// can be named by what they are a copy of, and the library handed to an alignment-based
// masker or a classifier.
//
// Seeds are the cores of the clouds, the most frequent first. The copies of a seed are
// sampled across the genome, cut around it, read on its strand and aligned together by
// partial-order alignment; the consensus keeps the letters that enough copies hold. A
// seed that a consensus built before already holds makes no family of its own, so one
// repeat is found once, from its most frequent oligo outward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cloudrecords.h"
#include "library/familyconsensus.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"

// A seed needs this many copies to make a family: fewer say little about what the repeat
// is.
inline constexpr uint64_t kLeastLibraryCopies = 10;
// Seeds given by the caller (add_to_consensus_library) come from regions of a family the
// library misses, which may have only a few tens of copies: half as many do.
inline constexpr uint64_t kLeastAddedCopies = 5;

// The consensi of the families of `genome`, seeded by the cores of `clouds` (cloud n at
// index n - 1, the most frequent core first) of k letters that are no simple sequence,
// in the order of their seeds. The pool's threads share the work; the library is the same
// for any number of them. `counted` (when given: oligos with their counts in the genome,
// by ascending code, as the cloud stage leaves its candidates) spares a pass over the
// genome to count the seeds' copies, when it holds every seed.
Status build_consensus_library(const PackedGenome& genome, const std::vector<CloudSummary>& clouds,
                               int k, WorkerPool& pool, std::vector<FamilyConsensus>& out,
                               const std::vector<CloudCandidate>* counted = nullptr);

// A seed given by its caller: an oligo of k letters (either strand) and its cloud.
struct LibrarySeed {
  uint32_t code = 0;
  int32_t cloud = 0;
};

// Appends to `out` (a library built from the same genome with the same k) the consensi of
// the `seeds` of kLeastAddedCopies copies or more, in their order, that it does not hold
// yet; seeds of simple sequence are left out. `counted` as for build_consensus_library.
Status add_to_consensus_library(const PackedGenome& genome, const std::vector<LibrarySeed>& seeds,
                                int k, WorkerPool& pool, std::vector<FamilyConsensus>& out,
                                const std::vector<CloudCandidate>* counted = nullptr);

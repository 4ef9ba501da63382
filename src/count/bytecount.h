// One-pass counting of the 16-letter oligos of an in-memory genome, for large genomes.
//
// Every complementary pair has a saturating byte counter at its cell of the split table
// (splittable.h): 2,147,516,416 bytes, 2 GiB, on huge pages. A counter that reaches 255
// goes on in a map of its own part of the table. One pass over the genome counts every
// oligo, where the two-pass method marks presence bits in a first pass and counts the
// oligos seen twice in a second: on a genome large enough that its counters take about as
// much memory as these bytes, the single pass of random touches halves the time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/workers.h"
#include "count/counting.h"
#include "io/fastagenome.h"

// True when one-pass counting is the faster choice for `windows` windows of 16 letters
// and the memory the job may use holds its table with room to spare.
bool one_pass_counting_pays(uint64_t windows);

// Counts the canonical 16-letter oligos of the records of `genome`, read in chunks of
// `chunk_letters` letters, and hands those seen at least twice to `out` in ascending code
// order: the same counts as count_canonical_in_memory. The pass tells `progress` (when
// given) how far it has come. The pool's threads share the work.
Status count_16_letter_oligos_in_one_pass(const PackedGenome& genome, size_t chunk_letters,
                                          WorkerPool& pool, CountCollector& out,
                                          const ProgressHook* progress = nullptr);

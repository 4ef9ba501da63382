// Two-pass counting of canonical oligos, for k = 14, 15 and 16.
//
// An oligo and its reverse complement are counted together under the canonical form, the
// one with the smaller code. The first pass marks, with two presence bits per canonical
// oligo, which occur at least twice and lists them in "temp.index"; the second pass counts
// exactly those oligos. Both passes read the ".up" normalised genome.
//
// Table positions. For k up to 15 the position of a canonical oligo is its code (4^k
// positions, of which the canonical half is used). For k = 16 it is the linear index of
// the split table (splittable.h), 2,147,516,416 positions. Either way the column (the code
// itself, or the first eight letters) is the major key of the code: ascending codes are
// ascending columns, and within a column ascending rows.
//
// The presence table keeps two 64-bit words per 64 positions, side by side so that one
// cache line serves both: during the first pass the "seen once" and "seen twice" bits;
// afterwards the "seen twice" bits and the number of such bits before the word, which
// makes the counter slot of a position one lookup and one popcount (its rank). The
// counters, one per oligo seen twice, come in batches of columns when memory is short;
// each batch costs one more reading of the genome.
#pragma once

#include <cstddef>

#include "core/settings.h"
#include "core/status.h"
#include "core/workers.h"
#include "count/counting.h"
#include "io/fastagenome.h"

// Counts the canonical oligos of length s.k (14 to 16) in the first s.genome_bytes bytes
// of the ".up" copy of s.count_genome and writes those seen at least twice to
// s.count_file, in ascending code order, replaced as a whole. Writes "temp.index" (k
// letters and a line feed per oligo for k < 16, linear indexes each followed by a blank
// for k = 16, ascending) and appends the timing line to the genome's time log.
// s.batch_limit bounds the counters held at once (0: half the available memory).
Status count_canonical(const RunSettings& s);

// Counts the canonical oligos of length k (1 to 16) of the records of `genome`, read in
// chunks of `chunk_letters` letters, and hands those seen at least twice to `out` in
// ascending code order. No file is written. Each pass over the genome tells `progress`
// (when given) how far it has come. The pool's threads share the work.
Status count_canonical_in_memory(const PackedGenome& genome, int k, size_t chunk_letters,
                                 WorkerPool& pool, size_t batch_limit, CountCollector& out,
                                 const ProgressHook* progress = nullptr);

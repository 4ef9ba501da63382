// Two-pass counting of canonical oligos (k = 14, 15 and 16), shared by the bit-vector
// method (k = 14, 15) and the split-matrix method (k = 16).
//
// An oligo and its reverse complement are counted together under the canonical form, the
// one with the smaller code. The first pass marks, with two presence bits per canonical
// oligo, which occur at least twice and lists them in "temp.index"; the second pass counts
// exactly those oligos. Both passes read the ".up" normalised genome.
//
// Table positions. For k up to 15 the position of a canonical oligo is its code (4^k
// positions, of which the canonical half is used). For k = 16 it is the linear index of
// the split matrix (bittables.h): row = the code of the last eight letters, column = the
// code of the first eight, position = indexsize[row] + column, 2,147,516,416 positions.
// Either way, the column is the major key of the code: ascending codes are ascending
// columns, and within a column ascending rows.
//
// The presence table keeps two 64-bit words per 64 positions, side by side so that one
// cache line serves both: during the first pass the "seen once" and "seen twice" bits;
// afterwards the "seen twice" bits and the number of such bits before the word, which
// makes the counter slot of a position one lookup and one popcount (its rank). The
// counters, one per oligo seen twice, come in batches of columns when memory is short;
// each batch costs one more reading of the genome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char kTempIndex[] = "temp.index";

// Counts the canonical oligos of length k (14 to 16) of the first `genome_size` bytes of
// the ".up" normalised copy of `genome` and writes those seen at least twice to
// `countfile`, in ascending code order, replacing it when complete; writes "temp.index"
// (k letters and a line feed per oligo for k < 16, linear indexes each followed by a
// blank for k = 16, ascending) and appends the timing line to the genome's ".rt" log.
// `batch_limit` bounds the counters held at once (0: from the available memory).
// Returns 1 on success, 0 after printing the failure.
int count_canonical(const std::string& genome, const std::string& countfile, int k, int chunk,
                    uint64_t genome_size, size_t batch_limit);

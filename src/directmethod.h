// Direct counting for oligo lengths up to 13: one counter per possible oligo code, filled
// in one pass over the normalised genome, and the oligo count file written from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bigtable.h"
#include "counts.h"
#include "readfile.h"

inline constexpr int kMaxDirectK = 13;

inline constexpr char kReadPatternsCompleted[] = "Read Patterns completed.........\n";

// Count every oligo of length `m_nSize` in the first `m_nGenome` bytes of the ".nu"
// normalised copy of `pchSource` (made when missing), chunk by chunk, and write the
// oligos seen at least twice, in code order, to `pchCountfile` (replaced as a whole when
// complete). Appends a timing line to the genome's ".rt" log. Returns 1 on success,
// 0 after printing the failure.
int directmethod(const std::string& pchSource, const std::string& pchCountfile, int m_nSize,
                 int m_nChunck, uint64_t m_nGenome);

// Add 1 to table[code] for every valid window of k letters of the chunk. Each strand is
// counted on its own.
void getallpatternstoarray(const char* sequence, size_t length, int k, uint32_t* table);
void getallpatternstoarray(const char* sequence, size_t length, int k, uint64_t* table);

// Write "<oligo> <count>\n" for every code whose counter is at least 2, in code order.
template <class Counter>
bool outputpatternsequence(const ZeroedArray<Counter>& table, CountFileWriter& out);

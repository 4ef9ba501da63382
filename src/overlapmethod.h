// Counting oligos longer than 16 letters by extension: the count file of length s - 1
// lists the prefixes; every window of s letters of the genome that begins with a listed
// prefix is counted under that prefix and its last letter, and the extended oligos seen at
// least twice form the count file of length s. The chain starts from the count file of
// length 16, written beforehand by a run at 16 letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kMaxExtendedK = 99;  // the file names hold two digits of the length
inline constexpr char kLowerFileMissing[] = "Can not find the lower repeat file.\n";

// Name of the count file of length s in a chain: the "OligoSets" value, the two digits of
// s, ".txt" (oligos, 17 -> oligos17.txt).
std::string extension_file_name(const std::string& pchCountfile, int s);

// For s = 17 up to `m_nSize`: reads the file of length s - 1, counts in the first
// `m_nGenome` bytes of the ".up" copy of `pchSource` the windows of s letters that begin
// with one of its oligos (as they stand: no reverse complement), and writes the file of
// length s, afresh, in the order of the sorted prefixes and for each prefix A, C, G, T.
// Appends "Time Taken for size <s>: <seconds> seconds" and an empty line per length to the
// ".rt" log. `batch_limit` bounds the prefixes held at once (0: from the available
// memory); each batch reads the genome once. Returns 1, or 0 after printing a failure.
int overlapmethod(const std::string& pchSource, const std::string& pchCountfile, int m_nSize,
                  int m_nChunck, uint64_t m_nGenome, size_t batch_limit = 0);

// A repeat library the user brings to `mask` (--with-library): consensi in FASTA, plain or
// gzip, with headers as alignment-based maskers and curated-library exports write them,
// ">name#Class/Family description" (">name#Class"; a bare ">name" is of class Unknown).
// Its entries are searched and name regions as the library built from the genome does,
// under their own names and classes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/status.h"
#include "library/familyconsensus.h"

// The longest entry taken: the longest transposable elements are some tens of kilobases,
// and a longer entry (a chromosome given by mistake) would cost the search and the
// naming far more than it names.
inline constexpr size_t kLongestGivenEntry = 200'000;
// The longest name or class taken: the outputs' lines (the .out's columns) stay readable.
inline constexpr size_t kLongestGivenName = 255;

// The name and class a header gives: the first word split at its first '#'.
struct GivenHeader {
  std::string name;
  std::string repeat_class = "Unknown";
};
GivenHeader split_given_header(const std::string& first_word);

// Reads the library at `path` into `out`, one entry per record in the file's order, each
// with its given name and class. Upper or lower case is read alike; U reads as T and the
// IUPAC codes of more than one nucleotide (R Y K M S W B D H V) as N, which no seed holds.
// Refuses, naming the file and the line: what the genome reader refuses (a missing or
// unreadable file, an empty one, one that is not FASTA, two records of one name), a name
// without a letter, an entry with no letters, one longer than kLongestGivenEntry, a letter
// that is no nucleotide code, and an entry whose letters are mostly not A, C, G, T, U or
// N (a protein whose letters all happen to be nucleotide codes too), and a name or class
// longer than kLongestGivenName.
Status read_given_library(const std::string& path, std::vector<FamilyConsensus>& out);

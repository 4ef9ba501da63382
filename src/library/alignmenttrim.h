// Trimming a local alignment of a copy to its consensus: a local alignment runs on over a
// few chance matches of the flanks, opening a gap where that finds more of them, so its
// columns are cut back to where the copy firmly begins and ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Scores of a column, which the aligner scores by as well: near the log odds of a copy
// some 25% diverged against chance.
inline constexpr int8_t kMatchScore = 2, kMismatchScore = -2;
// An end is firm where kEndMatches of kEndColumns columns match and none is a gap.
inline constexpr size_t kEndColumns = 12, kEndMatches = 9;
// An island at an end scores less than kLeastIsland before a gap of kIslandGap or more.
inline constexpr size_t kIslandGap = 3;
inline constexpr int kLeastIsland = 24;

// One column of an alignment: the letters of the genome and of the consensus it holds (the
// next ones, for the side a gap leaves out).
struct AlignmentColumn {
  uint64_t genome;
  uint64_t consensus;
  enum Kind : uint8_t { match, mismatch, genome_only, consensus_only } kind;
};

// Columns [first, last] of an alignment.
struct ColumnRange {
  size_t first = 0, last = 0;
};

// The columns kept of an alignment: first an island is dropped from either end, the gap
// after it too, for as long as one is found; then each end is cut to a match where the
// columns from there inward are firm. Nothing (std::nullopt) when too little is left.
std::optional<ColumnRange> trimmed_columns(const std::vector<AlignmentColumn>& columns);

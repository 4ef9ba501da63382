// Trimming the ends of an alignment of a copy to its consensus.
#include "library/alignmenttrim.h"

namespace {

bool gap(const AlignmentColumn& c) {
  return c.kind == AlignmentColumn::genome_only || c.kind == AlignmentColumn::consensus_only;
}

int score(const AlignmentColumn& c) {
  return c.kind == AlignmentColumn::match ? kMatchScore : kMismatchScore;
}

// Drops from either end of columns [lo, n) an island of chance matches, which the
// alignment reached by opening that gap in unrelated flank.
void drop_islands(const std::vector<AlignmentColumn>& columns, size_t& lo, size_t& n) {
  for (bool dropped = true; dropped && lo < n;) {
    dropped = false;
    int island = 0;
    for (size_t i = lo; i < n; ++i) {
      if (!gap(columns[i])) {
        island += score(columns[i]);
        continue;
      }
      size_t j = i;
      while (j < n && gap(columns[j])) ++j;
      if (j - i >= kIslandGap && island < kLeastIsland) lo = j, dropped = true;
      break;
    }
    int tail = 0;
    for (size_t i = n; i > lo; --i) {
      if (!gap(columns[i - 1])) {
        tail += score(columns[i - 1]);
        continue;
      }
      size_t j = i - 1;
      while (j > lo && gap(columns[j - 1])) --j;
      if (i - j >= kIslandGap && tail < kLeastIsland) n = j, dropped = true;
      break;
    }
  }
}

}  // namespace

std::optional<ColumnRange> trimmed_columns(const std::vector<AlignmentColumn>& columns) {
  size_t lo = 0, n = columns.size();
  drop_islands(columns, lo, n);
  if (n - lo < kEndColumns) return std::nullopt;
  // kEndMatches of the kEndColumns from `from` match, and none is a gap.
  auto firm = [&](size_t from) {
    size_t matches = 0;
    for (size_t i = from; i < from + kEndColumns; ++i) {
      if (gap(columns[i])) return false;
      matches += columns[i].kind == AlignmentColumn::match;
    }
    return matches >= kEndMatches;
  };
  size_t hi = n - kEndColumns;
  while (lo <= hi && !(columns[lo].kind == AlignmentColumn::match && firm(lo))) ++lo;
  while (hi > lo && !(columns[hi + kEndColumns - 1].kind == AlignmentColumn::match && firm(hi))) --hi;
  if (lo > hi) return std::nullopt;
  return ColumnRange{lo, hi + kEndColumns - 1};
}

// Distances of copies from their consensus.
#include "library/kimuradistance.h"

#include <algorithm>
#include <cmath>

namespace {

// A transition exchanges A and G, or C and T: codes that differ in their high bit alone.
bool transition(int a, int b) { return (a ^ b) == 2; }

}  // namespace

double kimura_from_counts(double transitions, double transversions, double aligned) {
  if (aligned <= 0) return 0;
  const double p = transitions / aligned, q = transversions / aligned;
  const double a = 1 - 2 * p - q, b = 1 - 2 * q;
  if (a <= 0 || b <= 0) return kMostDistance;
  return std::clamp(-0.5 * std::log(a) - 0.25 * std::log(b), 0.0, kMostDistance);
}

double corrected_share(double changed) {
  const double a = 1 - 4.0 / 3.0 * changed;
  if (a <= 0) return kMostDistance;
  return std::clamp(-0.75 * std::log(a), 0.0, kMostDistance);
}

double kimura_distance(const std::vector<AlignmentColumn>& columns, ColumnRange range,
                       const std::vector<char>& genome, const std::vector<int8_t>& consensus) {
  double transitions = 0, transversions = 0, aligned = 0;
  auto letters = [&](size_t i, int& g, int& c) {
    const AlignmentColumn& col = columns[i];
    if (col.kind != AlignmentColumn::match && col.kind != AlignmentColumn::mismatch) return false;
    g = genome[col.genome];
    c = consensus[col.consensus];
    return g < 4 && c < 4;
  };
  for (size_t i = range.first; i <= range.last; ++i) {
    int g = 0, c = 0;
    if (!letters(i, g, c)) continue;
    int g2 = 0, c2 = 0;
    // A CpG site of the consensus aligned whole: C then G in consecutive columns.
    if (c == 1 && i < range.last && letters(i + 1, g2, c2) && c2 == 2 &&
        columns[i + 1].consensus == columns[i].consensus + 1) {
      aligned += 2;
      const int shifts = (g != c && transition(g, c)) + (g2 != c2 && transition(g2, c2));
      transitions += shifts == 2 ? 1.0 : shifts == 1 ? 0.1 : 0.0;
      transversions += (g != c && !transition(g, c)) + (g2 != c2 && !transition(g2, c2));
      ++i;
      continue;
    }
    aligned += 1;
    if (g != c) (transition(g, c) ? transitions : transversions) += 1;
  }
  return kimura_from_counts(transitions, transversions, aligned);
}

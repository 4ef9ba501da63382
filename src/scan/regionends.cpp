// The ends of repeat calls, from the counts of the end oligos and from the period of
// the end letters.
#include "scan/regionends.h"

size_t chance_overhang(const int* log_counts, size_t n, int least_member) {
  // From the outermost member, or past members that only just count as such (whose
  // flank letters happen to recur a few times elsewhere), the counts must rise step by
  // step to where the fall begins.
  for (size_t from = 0; from < n; ++from) {
    if (log_counts[from] < 0) continue;
    size_t in = from;
    while (in + 1 < n && log_counts[in + 1] >= log_counts[in] + kLeastRiseLogCount) ++in;
    if (log_counts[in] - log_counts[from] >= kLetterFallLogCount) return in;
    if (log_counts[from] > least_member + kLeastRiseLogCount) break;
  }
  return 0;
}

size_t periodic_overhang(const char* letters, size_t n, size_t oligo) {
  if (oligo < 2 || n < oligo) return 0;
  long best_score = 0;
  size_t best_end = n;  // one past the last letter of the best run
  for (size_t period = 1; period <= kLongestPeriod && period < n; ++period) {
    // A stretch of one period repeats at its multiples too, where the flank's letters
    // find more chance partners: a longer period must do clearly better.
    const long needed = period == 1 ? 0 : best_score + kLongerPeriodMargin;
    long run = 0, top = 0;
    size_t top_end = n;
    for (size_t i = period; i < n; ++i) {
      run = (run > 0 ? run : 0) + (letters[i] == letters[i - period] ? 1 : -2);
      if (run > top) {  // the first end that reaches the top
        top = run;
        top_end = i + 1;
      }
    }
    if (top > needed) {
      best_score = top;
      best_end = top_end;
    }
  }
  if (best_score < static_cast<long>(oligo / 2)) return 0;
  const size_t overhang = n - best_end;
  return overhang < oligo / 2 ? overhang : 0;
}

// The choice of classes: which counted oligos are cloud members (class C), which are
// widened by two (B) and three (A) substitutions, and how far the presence table is
// filled with them. Thresholds left to the data are judged per oligo against its own
// expected count, and raised when the table would grow beyond its limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/settings.h"

// What the class choice decided, as the outputs report it.
struct ClassChoice {
  double gc_share = 0;
  double mean_expected = 0;  // count of an oligo of average composition
  uint32_t member_count_at_mean = 0;
  ClassThresholds classes;   // as they apply at the mean expected count
  bool given[3] = {false, false, false};   // C, B, A: given by the user
  bool raised[3] = {false, false, false};  // chosen from the data, then raised to fit
  int core_threshold = 0;
  bool core_given = false;
  size_t members = 0, widened_b = 0, widened_a = 0;
  double table_share = 0;  // of all oligos (complementary pairs at 16 letters), 0 to 1
  double max_share = 0;    // the limit on it, 0 to 1
};

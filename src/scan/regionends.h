// Where a repeat call should end. The segmentation ends a call with the last letter of its
// last hit oligo, and two kinds of oligo reach past the end of a copy and still hit:
// - in a family of many copies, an oligo that holds the last letters of the copy and a few
//   letters of the flank is itself frequent, through the copies whose flanks begin with the
//   same letters by chance: with N copies, about N / 4^d share d letters, so the call runs
//   on until N / 4^d falls below the count a member needs;
// - in a tail of one letter (the poly-A of retrotransposons) or of a short unit (a
//   microsatellite), the oligos reaching past the end still lie within the widening's
//   substitutions of the tail's members wherever the flank agrees with the unit by chance.
// Both leave their mark in what the letters and the counts of the end show.
#pragma once

#include <cstddef>

// Each letter of chance agreement divides a count by about four; where counts are low,
// chance makes the steps uneven, so any fall by a factor of 1.7 from one oligo to the next
// outward counts as a step.
inline constexpr int kLetterFallLogCount = 16;  // 8 log2(4), in CloudLookup's steps
inline constexpr int kLeastRiseLogCount = 6;    // 8 log2(1.7)

// How many letters at one end of a call lie past the copy, as shown by the counts of the
// oligos at that end: `log_counts[i]` is the log count (CloudLookup's steps; -1 for an
// oligo in no cloud) of the i-th oligo from the end inward, n of them; `least_member` is
// the lowest log count a member has. From the outermost member (the oligos outside it hit
// the table as its neighbours; members that only just count as such may be passed over),
// the end moves in while each next count rises by a step, and stays where it was unless
// the counts rose by at least a letter's fall in all.
size_t chance_overhang(const int* log_counts, size_t n, int least_member);

inline constexpr int kLongestPeriod = 6;
inline constexpr long kLongerPeriodMargin = 3;

// How many letters at the end of `letters` (n of them) lie past the end of a periodic
// stretch that takes up most of the last `oligo` letters: 0 where the end is not
// periodic. Each letter that repeats the one a period before counts 1, each that does not
// counts -2 (three in four flank letters do not); the stretch is the best-scoring run of
// any period from 1 to kLongestPeriod (a longer period only where it scores more than
// kLongerPeriodMargin above the shorter ones), and counts only if it scores at least
// `oligo` / 2 and leaves the last oligo more of it than of the overhang.
size_t periodic_overhang(const char* letters, size_t n, size_t oligo);

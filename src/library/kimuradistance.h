// The divergence of a copy from its consensus as alignment-based maskers report it in their
// landscapes: the Kimura two-parameter distance of the aligned letters, with the CpG sites
// of the consensus adjusted (their transitions, some ten times faster than elsewhere, count
// one for both letters of a site and a tenth for one alone). Where only the share of
// letters changed is known (from shared oligos or edits), the same kind of correction for
// multiple changes at one letter, without the split into transitions and transversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/alignmenttrim.h"

// The distance of columns `range` of an alignment of genome letters `genome` to consensus
// letters `consensus` (codes 0 to 3 for A, C, G, T, 4 for others; both on the copy's
// strand), 0 to kMostDistance.
double kimura_distance(const std::vector<AlignmentColumn>& columns, ColumnRange range,
                       const std::vector<char>& genome, const std::vector<int8_t>& consensus);

// The Kimura two-parameter distance of `aligned` letters of which `transitions` and
// `transversions` differ, 0 to kMostDistance.
double kimura_from_counts(double transitions, double transversions, double aligned);

// The distance of a copy that differs from its consensus in a share `changed` of its
// letters (Jukes and Cantor's correction), 0 to kMostDistance.
double corrected_share(double changed);

// Beyond this the corrections diverge: distances are capped there.
inline constexpr double kMostDistance = 1.0;

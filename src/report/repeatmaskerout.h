// The regions as the tables of alignment-based maskers lay them out, for the scripts and
// pipelines that read those: the ".out" annotation (a row per region in 15 columns) and
// the ".tbl" summary (elements, bases and share of the genome per class).
//
// Where a region has no alignment to its family's consensus (it was named by the
// oligos it shares with the consensus), its row's figures are estimates: the divergence
// from those oligos, the score from its length and divergence, the strand the most of
// those oligos read on ("+" where none tells), and the repeat positions the region's
// own length from 1. Deletions and insertions are not
// counted by the search and read 0.0. Low-complexity stretches are rows of their own
// ("low_complexity", "Low_complexity").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/fastagenome.h"
#include "report/maskreport.h"

// The regions and bases of each class (the part before "/"), in the order the tables give
// them (SINE, LINE, LTR, DNA, RC, Satellite, Simple_repeat, Low_complexity, Unknown, then
// any other), every one of those listed; with the families that name its regions and the
// median divergence of those regions from their consensus, weighted by their bases as a
// family's median is (0 to 1; -1 when no region of the class has a known divergence).
struct ClassTotal {
  std::string name;
  uint64_t regions = 0, bases = 0;
  uint64_t families = 0;
  double median_divergence = -1;
};
std::vector<ClassTotal> class_totals(const MaskReport& report);

// The ".out" text of `report`'s regions, in order, IDs from 1.
std::string repeatmasker_out(const PackedGenome& genome, const MaskReport& report);

// The ".tbl" text: the genome's file, records, letters (and those outside runs of N), GC
// level and masked bases, then per class the regions, their bases and their share of the
// genome's letters; the shares add up to the masked share.
std::string repeatmasker_tbl(const PackedGenome& genome, const MaskReport& report);

// Repeated sequence of the host genome that is no transposon: families of paralogous
// genes and segmental duplications. Both are multi-copy, so the scan and the library find
// them as any other family; a gene annotator wants them left unmasked, and a biologist
// counting transposons wants them apart.
//
// - A likely gene family: an entry that no transposon signal classes (no terminal repeat,
//   no A-rich tail, no target-site duplication shared by its copies, copies not cut at one
//   end), with an open reading frame of 250 codons or more (a chance stretch of random
//   letters without a stop codon reaches that length about once in 40 entries of 2,000
//   letters), and at most 200 copies. Its class stays "Unknown"; the evidence says
//   "gene_family=likely".
// - A segmental duplication: an entry of at most 10 regions, none of the transposons'
//   signals, copies within 10% of each other, and either regions of a median 10,000
//   letters or more or copies that went on agreeing past the longest elements as the
//   library grew it: "Segmental_duplication".
#pragma once

#include <vector>

#include "classify/familyclass.h"
#include "library/familyconsensus.h"
#include "library/regionnames.h"

// Marks the entries of `library` that are likely gene families or segmental duplications,
// from their signals and the regions their families (numbered as `families` are) name.
void mark_host_families(const EntrySignals& signals, const std::vector<RepeatFamily>& families,
                        std::vector<FamilyConsensus>& library);

// True for an entry that a gene annotator wants left unmasked.
inline bool spared_for_gene_annotation(const FamilyConsensus& entry) {
  return entry.likely_gene_family || entry.repeat_class == "Segmental_duplication";
}

// Repeated sequence of the host genome that is no transposon: families of paralogous
// genes and segmental duplications. Both are multi-copy, so the scan and the library find
// them as any other family; a gene annotator wants them left unmasked, and a biologist
// counting transposons wants them apart.
//
// - A likely gene family: at most 200 copies and none of the ends of a transposon (no
//   terminal repeat, no A-rich tail, no target-site duplication shared by its copies), and
//   either copies that differ from the consensus mostly at one position of the codons of
//   its open reading frame (40 codons or more; CpG sites left out; the third, unless an error of
//   the consensus shifted the frame): a gene's paralogs keep their protein, so most of their
//   changes are silent ones, while a transposon's copies decay at every position alike; or, for an
//   entry that nothing classes and whose copies are not cut at one end, an open reading frame of
//   250 codons or more (a chance stretch of random letters without a stop codon reaches that length
//   about once in 40 entries of 2,000 letters). Its class is "Unknown" (the codons overrule a class
//   that rests on no end, as copies cut at one end or TG...CA ends alone); the evidence says
//   "gene_family=likely", with the sites substituted at each codon position
//   ("codon_substitutions=").
// - A segmental duplication: none of the transposons' signals, copies within 10% of each
//   other, and either a consensus of 10,000 letters or more with at most 10 copies of
//   either end, or at most 10 regions, of a median 10,000 letters or more or whose copies
//   went on agreeing past the longest elements as the library grew it:
//   "Segmental_duplication". For gene annotation only its regions of 5,000 letters or more
//   are left unmasked: the shorter ones are the transposons inside the block, copies
//   named by it elsewhere.
#pragma once

#include <vector>

#include "classify/familyclass.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/familyconsensus.h"
#include "library/regionnames.h"
#include "scan/repeatregion.h"

// Marks the entries of `library` that are likely gene families or segmental duplications,
// from their signals and the `regions` of `genome` their families (numbered as `families`
// are) name.
void mark_host_families(const PackedGenome& genome, const std::vector<RepeatRegion>& regions,
                        const EntrySignals& signals, const std::vector<RepeatFamily>& families,
                        WorkerPool& pool, std::vector<FamilyConsensus>& library);

// True for a region of `entry`'s family, `letters` long, that a gene annotator wants left
// unmasked.
inline bool spared_for_gene_annotation(const FamilyConsensus& entry, uint64_t letters) {
  constexpr uint64_t kShortestSparedBlock = 5000;
  return entry.likely_gene_family ||
         (entry.repeat_class == "Segmental_duplication" && letters >= kShortestSparedBlock);
}

// The class of every library entry, from its own structure and its copies' (no database
// of known repeats): in the names that RepeatMasker-style tools read, "LINE", "SINE",
// "LTR", "DNA" (a superfamily after "/" only where the target-site duplication tells it),
// "Satellite", else "Unknown"; each with the evidence it rests on, so that a user can
// judge it.
//
// The rules, the first that holds:
// - a tandem array of a unit over six letters, copies followed by the consensus's own
//   first letters (the next unit of an array), or a direct repeat of 100 letters or more
//   at both ends around fewer than 500 others: Satellite;
// - a direct repeat of 100 letters or more at both ends around 500 or more others: LTR (the
//   first of the two may lie further in, in the consensus's first half, where it grew
//   past the element's start);
// - the same other entry, of at most 2,000 letters and not holding this one, beside both
//   ends of a quarter of the copies (the LTRs around an internal region): LTR, and that
//   entry too when nothing else classes it;
// - an inverted repeat of 10 letters or more at the ends, or, with no A-rich tail, the
//   reverse complement of one end's letters within 3,000 letters past the other end of a
//   third of the whole copies, as far from each (to 50 letters; the other terminal repeat
//   of a DNA transposon that the consensus falls short of): DNA (TcMar for a TA
//   duplication, hAT for 8 letters, PIF-Harbinger for 3, MULE for 9 to 11, when most
//   whole copies agree);
// - copies of one end seldom reaching the other while those of the other mostly do, most
//   of the former stopping at one place 100 to 2,000 letters in and 500 or more before the
//   other end, no A-rich tail, and the whole copies holding that end's letters again
//   within 3,000 letters past the other end (an LTR and its internal region, or part of
//   it, most copies solo LTRs): LTR;
// - copies cut at their 5' end (those of the start mostly run whole to the end, those of
//   the end seldom reach the start), 1,000 letters or more: LINE;
// - an A-rich tail on at most 700 letters, copies mostly whole: SINE, unless the whole
//   copies agree on 30 letters or more past its other end (a LINE's 3' end, its copies
//   running on to varying 5' ends): LINE; a tail on 1,000 or more: LINE;
// - TG...CA ends on 100 to 1,500 letters, no tail, copies mostly whole and not mostly in
//   duplications of other lengths than 4 to 6 letters: LTR (a family known by its solo
//   LTRs);
// then an entry left Unknown that shares three in ten of its oligos with a classed one (a
// piece or a subfamily of it) takes that one's class; one still Unknown, of 100 letters or
// more, that aligns whole within an entry classed by a terminal repeat (its own or its
// copies'), an A-rich tail or its copies' truncation (not by TG...CA ends alone, nor by the
// entry beside it), at most
// a quarter of its letters edited (a diverged piece or an older subfamily), or within
// which such an entry of a fifth of its length or more aligns, takes the class of the
// closest of those.
// Ends are read where the whole copies agree to place them (the stretches past their
// ends aligned together, so that copies placed a letter off still agree; not for a
// consensus that reads as units of an array), and copies' 5' truncation across the inner
// stretch of a long consensus, so that a consensus grown a little past its element, or cut
// a little short of it, still shows its kind.
#pragma once

#include <string>
#include <vector>

#include "classify/consensussignals.h"
#include "classify/copysignals.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/familyconsensus.h"
#include "library/regionmembers.h"

// What the classing of the library read of each entry, entry e at index e.
struct EntrySignals {
  std::vector<ConsensusSignals> consensus;
  std::vector<CopySignals> copies;
};

// The class of one entry (its `repeat_class`) and the evidence, as "key=value" figures.
void classify_entry(const ConsensusSignals& consensus, const CopySignals& copies,
                    FamilyConsensus& entry);

// Classes every entry of `library`, whose oligos of k letters `entries` holds (entries past
// those are classed from their consensus and copies alike, but flank no other), and
// hands what it read of each to `read` unless that is null. Fails only when memory runs
// out.
Status classify_library(const PackedGenome& genome, const EntryIndex& entries, int k,
                        WorkerPool& pool, std::vector<FamilyConsensus>& library,
                        EntrySignals* read = nullptr);

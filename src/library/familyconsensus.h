// One entry of the consensus library: a family's consensus and what it was built from.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

struct FamilyConsensus {
  std::string sequence;
  uint32_t seed = 0;      // the cloud core it grew from (canonical code)
  int32_t cloud = 0;      // the cloud of that core
  uint64_t copies = 0;    // of the seed in the genome
  uint32_t aligned = 0;   // copies of the sample aligned into it
  double divergence = 0;  // mean share of edits of the aligned copies against it, 0 to 1
  // Ends the copies around the seed went on agreeing beyond: the consensus may be
  // grown further there (library/endgrowth.h).
  bool open_start = false, open_end = false;
  // The consensus of the seed's own stretches, before it was grown (empty when it was
  // not): what a growth that runs on past the longest elements falls back to.
  std::string ungrown{};
  // Its copies went on agreeing past the longest elements: a duplicated block, not an
  // element (the growth was undone).
  bool runs_past_elements = false;
  // Its class, as RepeatMasker-style tools name them ("LINE/Unknown", "DNA/hAT", ...), and
  // the figures of its structure it rests on (classify/familyclass.h).
  std::string repeat_class = "Unknown";
  std::string class_evidence{};
  // The entry whose class it took, sharing most of its oligos (a piece or a subfamily of
  // that family); -1 when its own structure classed it.
  int32_t kin = -1;
  // The entry beside both ends of its copies (the LTRs of an internal region), or the
  // internal region an LTR entry was found beside; -1 for none.
  int32_t beside = -1;
  // A multi-copy gene of the host rather than a transposon (classify/hostfamilies.h).
  bool likely_gene_family = false;
  // The name of an entry of a library the user gave (library/givenlibrary.h), which the
  // outputs carry and whose class no structure overrides; empty for an entry built here.
  std::string given_name{};
};

// How every step of building the library fails when memory runs out.
inline Status library_out_of_memory() {
  return Status::out_of_memory("out of memory building the family library");
}

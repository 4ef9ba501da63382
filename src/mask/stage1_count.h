// The first stage of `mask`: the oligo length chosen from the genome's size, the
// background model built from its letters, and its oligos counted in memory. Only the
// oligos that the model makes members are kept, unless the count file of a control-file
// run is asked for.
#pragma once

#include <cstdint>
#include <optional>

#include "core/masksettings.h"
#include "core/status.h"
#include "core/workers.h"
#include "count/counting.h"
#include "io/fastagenome.h"
#include "thresholds/background.h"
#include "thresholds/classchoice.h"

// The oligo length of the run: the one given, else the one for the genome's size.
int mask_oligo_length(const MaskSettings& settings, const PackedGenome& genome);

// The counts of the genome's oligos and the rule that judges them. The record stays where
// it was filled: the rule refers to the model, and the counts' filter to the rule.
struct OligoCounts {
  OligoCounts() = default;
  OligoCounts(const OligoCounts&) = delete;
  OligoCounts& operator=(const OligoCounts&) = delete;

  int k = 0;
  uint64_t windows = 0;  // valid windows of k letters
  BackgroundModel model;
  std::optional<MemberRule> rule;        // judges every oligo against the model
  std::optional<CountCollector> counts;  // the members (or every oligo seen twice) and the spectrum
};

// Counts the oligos of mask_oligo_length() letters of `genome`, each with its reverse
// complement, with the pool's threads; `bar` (when set) is told how far counting has come.
Status count_genome_oligos(const PackedGenome& genome, const ProgressHook& bar,
                           const MaskSettings& settings, WorkerPool& pool, OligoCounts& out);

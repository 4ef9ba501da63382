// Aligning a chain of seeds: the chain's stretch of genome is aligned locally to the
// consensus around it on the copy's strand (striped Smith-Waterman), and an alignment whose
// score chance would hardly reach on sequence this long is trimmed to where the copy firmly
// begins and ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/alignmenttrim.h"
#include "library/familylibrary.h"
#include "library/seedchains.h"

// The trimmed alignment of a chain: genome letters as offsets in the letters searched,
// consensus letters on the consensus's own strand.
struct ChainAlignment {
  uint64_t start = 0, end = 0;  // one past the last letter
  uint32_t consensus_start = 0, consensus_end = 0;
  int32_t score = 0;
  uint32_t matches = 0;  // aligned letters that agree
  uint32_t columns = 0;  // of the alignment, gaps included
  float kimura = 0;      // the distance of the aligned letters (library/kimuradistance.h)
};

// Aligns chains to the consensi of one library, keeping its scratch from one chain to the
// next.
class ChainAligner {
 public:
  // With the sensitive seeds, a chain of few seeds is aligned only where some stretch of
  // its diagonals scores kLeastUngapped without a gap: most of their chains are chance.
  explicit ChainAligner(const std::vector<FamilyConsensus>& library,
                        SearchSeeds seeds = SearchSeeds::standard)
      : library_(library), screened_(seeds == SearchSeeds::sensitive) {}

  // The alignment of the chain's stretch of `letters` (codes 0 to 4) in `found`, or
  // nothing where none scores enough or trimming leaves nothing. False when the aligner
  // cannot have its memory.
  [[nodiscard]] bool align(const std::vector<char>& letters, const Chain& chain,
                           std::optional<ChainAlignment>& found);

 private:
  const std::vector<FamilyConsensus>& library_;
  // The consensus letters [from, to) as the aligner reads them, on the copy's strand.
  void take_reference(const std::string& consensus, uint64_t from, uint64_t to, bool reverse);

  bool screened_;
  std::vector<int8_t> reference_;  // the consensus window, codes 0 to 4 on the copy's strand
  std::vector<AlignmentColumn> columns_;
};

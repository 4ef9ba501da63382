// The evidence of each oligo position for the repeat calls of `mask`: beyond the table
// flag, whether its oligo is a member of a cloud, and whether it is an oligo at all.
// A member hit is far stronger evidence than a hit on the widened table: in a genome's
// unique sequence a few in a thousand oligos are members, but a tenth or more lie within
// reach of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "clouds/cloudlookup.h"
#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/workers.h"

// Sets the bits of `positions` (a bit per genome position) for the member hits among the
// evidence of genome positions [from, from + n), leaving the others as they are. The pool's
// threads take runs of whole words, so that none writes a word another does, and a word
// without a member hit is not touched, so that the pages of such words take no memory.
void keep_member_positions(WorkerPool& pool, const uint8_t* evidence, uint64_t from, size_t n,
                           BitTable& positions);

class EvidenceMarker {
 public:
  // Oligos of k letters. The flags of mark() hold the member bit of the paired table
  // (pairedtable.h) unless `members` is given, whose clouds are then looked up for every
  // flagged position.
  EvidenceMarker(int k, const CloudLookup* members, unsigned threads)
      : k_(k), members_(members), hits_(threads) {}
  // The PositionEvidence of the n positions whose windows `letters` holds whole (n + k - 1
  // letters, a stretch of either kind: core/oligocode.h), from their flags (kTableFlag, and
  // kMemberFlag from a paired table); the pool's threads share them. Valid until the next
  // call.
  template <class Letters>
  const uint8_t* mark(WorkerPool& pool, const Letters& letters, size_t n, const uint8_t* flags);

 private:
  // The evidence of one part from table flags alone, its members looked up.
  template <class Letters>
  void look_up_members(size_t part, const Letters& letters, const uint8_t* f, uint8_t* e);

  int k_;
  const CloudLookup* members_;
  std::vector<uint8_t> evidence_;
  // Per part: the flagged positions and their canonical codes, looked up together so that
  // the reads of the lookup overlap.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> hits_;
};

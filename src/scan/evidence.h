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

#include "core/workers.h"

class EvidenceMarker {
 public:
  // Oligos of k letters.
  explicit EvidenceMarker(int k) : k_(k) {}
  // The PositionEvidence of the n positions whose windows `data` holds whole (n + k - 1
  // letters), from their flags in the paired table (kTableFlag, kMemberFlag); the pool's
  // threads share them. Valid until the next call.
  const uint8_t* mark(WorkerPool& pool, const char* data, size_t n, const uint8_t* flags);

 private:
  int k_;
  std::vector<uint8_t> evidence_;
};

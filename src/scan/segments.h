// Repeat calls that follow the evidence: the flags of the oligo positions are segmented
// into repeat and background by the most likely path of a two-state model, found as the
// flags stream past, with the background's rates fitted to the genome itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/regions.h"

// What a position says: its oligo is in no cloud's reach, within the reach of a cloud
// (in the widened presence table), or a member of a cloud itself; or it is no oligo (its
// window holds a letter other than A, C, G, T), which no repeat call may cross.
enum PositionEvidence : uint8_t {
  kNoHit = 0,
  kTableHit = 1,
  kMemberHit = 3,  // a member is also in the table
  kNoOligo = 4,
};

// Shares of positions that are table hits (members included) and member hits.
struct EvidenceRates {
  double table = 0;
  double member = 0;
};

// The two states and the cost, in natural-log units, of entering a repeat and leaving it
// again. Only the sum matters inside a record: a stretch between two repeat segments is
// called background when its evidence against a repeat outweighs it.
struct SegmentModel {
  // A copy some 15% diverged from its family: about half of its oligos lie within reach
  // of a cloud and a sixth are members. Younger copies are called all the more surely;
  // with a higher expectation, old copies would be lost in the background.
  EvidenceRates repeat{0.5, 0.15};
  EvidenceRates background{0.15, 0.003};
  double switch_cost = 30.0;
};

// The most likely path of the model over the evidence of one record, settled piece by
// piece: wherever the repeat state leads the background by more than the cost of leaving,
// or trails it by more than the cost of entering, the state of every earlier position is
// fixed, whatever follows. Repeat segments start and end on hits, so a call ends where its
// last hit oligo ends, and a stretch that no hit spans is background unless the evidence
// on both sides outweighs it.
class SegmentTracker {
 public:
  SegmentTracker(int k, const SegmentModel& model);
  // Evidence of the next positions; appends each segment that is settled to `out`, as
  // the span from its first hit oligo (its number, from 1) to the last letter of its last
  // one (its offset, from 0).
  void feed(const uint8_t* evidence, size_t n, std::vector<RegionSpan>& out);
  // Settles the last segment at the end of the record.
  void finish(std::vector<RegionSpan>& out);

 private:
  void close(std::vector<RegionSpan>& out) const;
  int64_t k_;
  double score_[8];  // of each evidence value: log of its odds in a repeat
  double enter_, leave_;
  double lead_;               // best path ending in a repeat, less the best in background
  int64_t count_ = 0;         // positions so far
  bool in_repeat_ = false;    // the state of the last fixed position
  int64_t fixed_ = -1;        // the last fixed position (from 0)
  int64_t start_ = 0;         // first position of the repeat segment being fixed
  int64_t last_hit_ = -1;
};

// Refits the background rates of `model` to stretches of evidence sampled across the
// genome: each round segments them and takes the rates of the positions called
// background. A genome too small or too repetitive to measure keeps the given rates; the
// background is always kept below the repeat's rates.
SegmentModel fit_background(const std::vector<std::vector<uint8_t>>& stretches, int k,
                            SegmentModel model);

// Repeat calls that follow the evidence: the flags of the oligo positions are segmented
// into repeat and background by the most likely path of a two-state model, found as the
// flags stream past, with the background's rates fitted to the genome itself and to the
// composition of each oligo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/regions.h"

// What a position says: its oligo is in no cloud's reach, within the reach of a cloud
// (in the widened presence table), or a member of a cloud itself; or it is no oligo (its
// window holds a letter other than A, C, G, T), which no repeat call may cross.
// The upper bits hold the oligo's count of A and T: AT-rich and low-complexity sequence
// hits the table far more often than the rest, and is judged against its own rates.
enum PositionEvidence : uint8_t {
  kNoHit = 0,
  kTableHit = 1,
  kMemberHit = 3,  // a member is also in the table
  kNoOligo = 4,
};
inline constexpr int kHitBits = 7;
inline constexpr int kCompositionShift = 3;
inline constexpr int kCompositionBins = 32;  // A+T counts 0 to 31 fit the upper bits
inline uint8_t with_composition(uint8_t evidence, int at_count) {
  return static_cast<uint8_t>(evidence | (at_count << kCompositionShift));
}
inline int composition_of(uint8_t evidence) {
  return evidence >> kCompositionShift;
}

// Shares of positions that are table hits (members included) and member hits.
struct EvidenceRates {
  double table = 0;
  double member = 0;
};

// The two states and the cost, in natural-log units, of entering a repeat and leaving it
// again. Only the sum matters inside a record: a stretch between two repeat segments is
// called background when its evidence against a repeat outweighs it.
struct SegmentModel {
  // What a copy some 13% diverged from its family gives by itself: about a sixth of its
  // oligos are members of a cloud, and three in ten lie within one substitution of a
  // member. Younger copies are called all the more surely; with a higher expectation, old
  // copies would be lost in the background.
  EvidenceRates copy{0.3, 0.15};
  // Over all positions, and by the A+T count of the oligo.
  EvidenceRates background{0.06, 0.003};
  std::array<EvidenceRates, kCompositionBins> by_composition;
  double switch_cost = 30.0;

  SegmentModel() { by_composition.fill(background); }
  // In a copy, an oligo that is no hit by descent may still be one by chance, as in the
  // background.
  static EvidenceRates repeat(const EvidenceRates& copy, const EvidenceRates& background) {
    return {copy.table + (1 - copy.table) * background.table,
            copy.member + (1 - copy.member) * background.member};
  }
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
  // Settles the last segment at the end of the record, and starts over for the next.
  void finish(std::vector<RegionSpan>& out);

 private:
  void close(std::vector<RegionSpan>& out) const;
  int64_t k_;
  double score_[256];  // of each evidence value: log of its odds in a repeat
  double enter_, leave_;
  double lead_;             // best path ending in a repeat, less the best in background
  int64_t count_ = 0;       // positions so far
  bool in_repeat_ = false;  // the state of the last fixed position
  int64_t fixed_ = -1;      // the last fixed position (from 0)
  int64_t start_ = 0;       // first position of the repeat segment being fixed
};

// Fits the background rates of `model` to stretches of evidence sampled across the
// genome: from the rates of all their positions, each round segments them and takes the
// rates of the positions called background. A genome too small to measure keeps the given
// rates; the background is always kept below the repeat's rates.
SegmentModel fit_background(const std::vector<std::vector<uint8_t>>& stretches, int k,
                            SegmentModel model);

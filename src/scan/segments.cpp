// The two-state segmentation of the position evidence.
#include "scan/segments.h"

#include <algorithm>
#include <cmath>

namespace {

// A score no run of hits can make up: no repeat crosses a position that is no oligo.
constexpr double kImpossible = -1e30;

}  // namespace

SegmentTracker::SegmentTracker(int k, const SegmentModel& model)
    : k_(k), enter_(model.switch_cost / 2), leave_(model.switch_cost / 2), lead_(-enter_) {
  const EvidenceRates& r = model.repeat;
  const EvidenceRates& b = model.background;
  const double nothing = std::log((1 - r.table) / (1 - b.table));
  const double neighbour = std::log((r.table - r.member) / (b.table - b.member));
  const double member = std::log(r.member / b.member);
  for (int v = 0; v < 8; ++v)
    score_[v] = (v & kNoOligo) != 0            ? kImpossible
                : (v & kMemberHit) == kMemberHit ? member
                : (v & kTableHit) != 0           ? neighbour
                                                 : nothing;
}

void SegmentTracker::close(std::vector<RegionSpan>& out) const {
  out.push_back({start_ + 1, std::min(fixed_, last_hit_) + k_ - 1});
}

void SegmentTracker::feed(const uint8_t* evidence, size_t n, std::vector<RegionSpan>& out) {
  double lead = lead_;
  const double enter = enter_, leave = leave_;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t e = evidence[i] & 7;
    const int64_t position = count_ + static_cast<int64_t>(i);
    if ((e & kTableHit) != 0) last_hit_ = position;
    // Best repeat path to here: stay, or enter from the background. Best background path:
    // stay, or leave the repeat. Their difference is all the decisions need.
    lead = std::max(lead, -enter) + score_[e] - std::max(0.0, lead - leave);
    if (lead > leave) {  // both paths come through a repeat here
      if (!in_repeat_) start_ = fixed_ + 1;
      in_repeat_ = true;
      fixed_ = position;
    } else if (lead < -enter) {  // both come through the background
      if (in_repeat_) close(out);
      in_repeat_ = false;
      fixed_ = position;
    }
  }
  count_ += static_cast<int64_t>(n);
  lead_ = lead;
}

void SegmentTracker::finish(std::vector<RegionSpan>& out) {
  // The path ends in the better state; after the last fixed position neither path
  // switched, so a repeat at the end runs on from the last fixed one, to the last hit.
  if (lead_ > 0) {
    if (!in_repeat_) start_ = fixed_ + 1;
    in_repeat_ = true;
    fixed_ = count_ - 1;
  }
  if (in_repeat_) close(out);
  in_repeat_ = false;
  fixed_ = count_ - 1;
  lead_ = -enter_;
}

SegmentModel fit_background(const std::vector<std::vector<uint8_t>>& stretches, int k,
                            SegmentModel model) {
  constexpr int kRounds = 3;
  constexpr uint64_t kLeastPositions = 100'000;
  std::vector<RegionSpan> spans;
  std::vector<uint8_t> in_repeat;
  for (int round = 0; round < kRounds; ++round) {
    uint64_t positions = 0, table = 0, member = 0;
    for (const std::vector<uint8_t>& evidence : stretches) {
      SegmentTracker tracker(k, model);
      spans.clear();
      tracker.feed(evidence.data(), evidence.size(), spans);
      tracker.finish(spans);
      in_repeat.assign(evidence.size(), 0);
      for (const RegionSpan& s : spans)  // back to positions: [start - 1, end - k + 1]
        std::fill(in_repeat.begin() + (s.start - 1), in_repeat.begin() + (s.end - k + 2), 1);
      for (size_t p = 0; p < evidence.size(); ++p) {
        if (in_repeat[p] || (evidence[p] & kNoOligo) != 0) continue;
        ++positions;
        table += (evidence[p] & kTableHit) != 0;
        member += (evidence[p] & kMemberHit) == kMemberHit;
      }
    }
    if (positions < kLeastPositions) break;
    const double n = static_cast<double>(positions);
    // Floors keep every log finite; ceilings keep the background below the repeat, so
    // that a hit always counts for a repeat.
    model.background.table = std::clamp(table / n, 1e-4, 0.9 * model.repeat.table);
    model.background.member =
        std::clamp(member / n, 1e-5,
                   std::min(0.9 * model.repeat.member, 0.5 * model.background.table));
  }
  return model;
}

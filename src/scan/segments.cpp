// The two-state segmentation of the position evidence.
#include "scan/segments.h"

#include <algorithm>
#include <cmath>

namespace {

// A score no run of hits can make up: no repeat crosses a position that is no oligo.
constexpr double kImpossible = -1e30;
constexpr double kMostBackgroundHits = 0.4;

}  // namespace

SegmentTracker::SegmentTracker(int k, const SegmentModel& model)
    : k_(k), enter_(model.switch_cost / 2), leave_(model.switch_cost / 2), lead_(-enter_) {
  for (int v = 0; v < 256; ++v) {
    const EvidenceRates& b =
        model.by_composition[static_cast<size_t>(composition_of(static_cast<uint8_t>(v)))];
    const EvidenceRates r = SegmentModel::repeat(model.copy, b);
    score_[v] = (v & kNoOligo) != 0              ? kImpossible
                : (v & kMemberHit) == kMemberHit ? std::log(r.member / b.member)
                : (v & kTableHit) != 0 ? std::log((r.table - r.member) / (b.table - b.member))
                                       : std::log((1 - r.table) / (1 - b.table));
  }
}

// The repeat state is fixed only where it leads by more than the cost of leaving, which
// only a hit can bring about: a segment starts and ends on hits.
void SegmentTracker::close(std::vector<RegionSpan>& out) const {
  out.push_back({start_ + 1, fixed_ + k_ - 1});
}

void SegmentTracker::feed(const uint8_t* evidence, size_t n, std::vector<RegionSpan>& out) {
  double lead = lead_;
  const double enter = enter_, leave = leave_;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t e = evidence[i];
    const int64_t position = count_ + static_cast<int64_t>(i);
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
  // The end of a record is met like a position that is no oligo: a repeat pays to leave
  // there too, so that a burst of hits counts the same at the end as inside. The
  // background path there comes through the repeat only if the repeat led by more than
  // that at the last position, which was then fixed; so the state of the last fixed
  // position holds up to the end.
  if (in_repeat_) close(out);
  in_repeat_ = false;
  count_ = 0;
  fixed_ = -1;
  lead_ = -enter_;
}

namespace {

struct HitCounts {
  uint64_t positions = 0, table = 0, member = 0;
  void add(uint8_t evidence) {
    ++positions;
    table += (evidence & kTableHit) != 0;
    member += (evidence & kMemberHit) == kMemberHit;
  }
  void add(const HitCounts& o) {
    positions += o.positions;
    table += o.table;
    member += o.member;
  }
  // The rates, where there are enough positions to measure them. Floors keep every log
  // finite; the ceilings keep a table hit that is no member more likely in a repeat than in
  // the background (as long as the background's share stays below about a half, with the
  // copy's rates of SegmentModel), so that every hit counts for a repeat.
  bool rates(uint64_t least, EvidenceRates& out) const {
    if (positions < least) return false;
    const double n = static_cast<double>(positions);
    out.table = std::clamp(static_cast<double>(table) / n, 1e-4, kMostBackgroundHits);
    out.member = std::clamp(static_cast<double>(member) / n, 1e-5, 0.5 * out.table);
    return true;
  }
};

}  // namespace

SegmentModel fit_background(const std::vector<std::vector<uint8_t>>& stretches, int k,
                            SegmentModel model) {
  constexpr int kRounds = 4;
  constexpr uint64_t kLeastPositions = 100'000;
  constexpr uint64_t kLeastInBin = 2'000;
  std::vector<RegionSpan> spans;
  std::vector<uint8_t> in_repeat;
  // The first round takes the rates of every position, repeats and all: too high for the
  // background, so the segmentation after it calls only clear repeats, and none of the
  // background of a genome that hits the table far more often than the rates given.
  // Each later round measures what the one before called background.
  for (int round = 0; round < kRounds; ++round) {
    std::array<HitCounts, kCompositionBins> bins{};
    SegmentTracker tracker(k, model);  // its scores worked out once per round
    for (const std::vector<uint8_t>& evidence : stretches) {
      in_repeat.assign(evidence.size(), 0);
      if (round > 0) {
        spans.clear();
        tracker.feed(evidence.data(), evidence.size(), spans);
        tracker.finish(spans);
        for (const RegionSpan& s : spans)  // back to positions: [start - 1, end - k + 1]
          std::fill(in_repeat.begin() + (s.start - 1), in_repeat.begin() + (s.end - k + 2), 1);
      }
      for (size_t p = 0; p < evidence.size(); ++p)
        if (!in_repeat[p] && (evidence[p] & kNoOligo) == 0)
          bins[static_cast<size_t>(composition_of(evidence[p]))].add(evidence[p]);
    }
    HitCounts all;
    for (const HitCounts& bin : bins) all.add(bin);
    if (!all.rates(kLeastPositions, model.background)) break;
    // A composition too rare to measure takes the rates of all positions.
    for (size_t b = 0; b < bins.size(); ++b)
      if (!bins[b].rates(kLeastInBin, model.by_composition[b]))
        model.by_composition[b] = model.background;
  }
  return model;
}

#include "scan/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Evidence written as text: '.' no hit, 'n' a table hit, 'M' a member hit, 'X' no oligo.
std::vector<uint8_t> evidence_of(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text)
    out.push_back(c == 'n' ? kTableHit : c == 'M' ? kMemberHit : c == 'X' ? kNoOligo : kNoHit);
  return out;
}

std::vector<RegionSpan> segments_of(const std::vector<uint8_t>& evidence, int k,
                                    const SegmentModel& model, std::mt19937_64* batches) {
  SegmentTracker tracker(k, model);
  std::vector<RegionSpan> out;
  for (size_t at = 0; at < evidence.size();) {
    const size_t n = batches ? std::min<size_t>(1 + (*batches)() % 700, evidence.size() - at)
                             : evidence.size() - at;
    tracker.feed(evidence.data() + at, n, out);
    at += n;
  }
  tracker.finish(out);
  return out;
}

// The model's score of one evidence value, from its definition: the log of the odds of
// the evidence in a repeat against the background of its composition.
double score_of(uint8_t e, const SegmentModel& m) {
  if (e & kNoOligo) return -std::numeric_limits<double>::infinity();
  const EvidenceRates& b = m.by_composition[static_cast<size_t>(composition_of(e))];
  const EvidenceRates r = SegmentModel::repeat(m.copy, b);
  if ((e & kMemberHit) == kMemberHit) return std::log(r.member / b.member);
  if (e & kTableHit) return std::log((r.table - r.member) / (b.table - b.member));
  return std::log((1 - r.table) / (1 - b.table));
}

// The most likely path by the textbook dynamic programme over the whole record, traced
// back from its end (ties stay in the state they are in); each run of repeat positions
// reported from its first hit oligo to the last letter of its last.
std::vector<RegionSpan> plain_segments(const std::vector<uint8_t>& ev, int k,
                                       const SegmentModel& m) {
  const double enter = m.switch_cost / 2, leave = m.switch_cost / 2;
  const size_t n = ev.size();
  std::vector<char> b_from_r(n), r_from_b(n);
  double vb = 0, vr = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < n; ++i) {
    b_from_r[i] = vr - leave > vb;
    r_from_b[i] = vb - enter > vr;
    const double nb = b_from_r[i] ? vr - leave : vb;
    const double nr = (r_from_b[i] ? vb - enter : vr) + score_of(ev[i], m);
    vb = nb;
    vr = nr;
  }
  // The end of the record is left like a position that is no oligo.
  std::vector<char> repeat(n);
  bool in_r = vr - leave > vb;
  for (size_t i = n; i-- > 0;) {
    repeat[i] = in_r;
    in_r = in_r ? !r_from_b[i] : b_from_r[i];
  }
  std::vector<RegionSpan> out;
  for (size_t i = 0; i < n;) {
    if (!repeat[i]) {
      ++i;
      continue;
    }
    int64_t first = -1, last = -1;
    for (; i < n && repeat[i]; ++i)
      if (ev[i] & kTableHit) {
        if (first < 0) first = static_cast<int64_t>(i);
        last = static_cast<int64_t>(i);
      }
    if (first >= 0) out.push_back({first + 1, last + k - 1});
  }
  return out;
}

std::string text_of(const std::vector<RegionSpan>& spans) {
  std::string s;
  for (const RegionSpan& r : spans)
    s += std::to_string(r.start) + "-" + std::to_string(r.end) + " ";
  return s;
}

TEST(SegmentTracker, CallsFollowTheHitsAndStopAtWhatIsNoOligo) {
  constexpr int k = 4;
  const std::string copy(30, 'M'), weak = "MnMnn.Mn.MnnMn.nMM.nMnMn.M";
  struct Case {
    std::string text;
    std::string spans;  // "<first oligo number>-<offset of the last letter> ..."
  };
  const std::vector<Case> cases = {
      {std::string(200, '.'), ""},
      {std::string(50, '.') + copy + std::string(50, '.'), "51-82 "},
      // Ends on the last hit, without the misses and a stray hit some way after it.
      {std::string(50, '.') + copy + "......n..." + std::string(50, '.'), "51-82 "},
      // A position that is no oligo (an N) splits a copy, however strong.
      {copy + "X" + copy, "1-32 32-63 "},
      // A few misses inside a copy are bridged; a long stretch without a hit is not.
      {copy + "....." + copy, "1-67 "},
      {copy + std::string(200, '.') + copy, "1-32 231-262 "},
      // A lone member hit, or a short burst, is no copy.
      {std::string(60, '.') + "M" + std::string(60, '.'), ""},
      {std::string(60, '.') + "MMMMnn" + std::string(60, '.'), ""},
      // A weaker copy with misses still makes one region.
      {std::string(80, '.') + weak + weak + weak + std::string(80, '.'), "81-160 "},
      // A region open at the end of the record closes at its last hit; a burst at the end
      // is no more a copy there than inside.
      {std::string(50, '.') + copy + "...", "51-82 "},
      {copy, "1-32 "},
      {std::string(50, '.') + "MMMMM", ""},
  };
  const SegmentModel model;
  for (const Case& c : cases) {
    const std::vector<uint8_t> evidence = evidence_of(c.text);
    EXPECT_EQ(text_of(segments_of(evidence, k, model, nullptr)), c.spans) << c.text;
    EXPECT_EQ(text_of(plain_segments(evidence, k, model)), c.spans) << c.text;
  }
}

// Records of background and copies of several strengths, with runs that are no oligo,
// in compositions with rates of their own.
std::vector<uint8_t> random_record(std::mt19937_64& rng, size_t length) {
  std::vector<uint8_t> out;
  std::uniform_real_distribution<double> u(0, 1);
  while (out.size() < length) {
    const unsigned what = rng() % 10;
    const size_t run = 20 + rng() % 600;
    const double table = what < 6 ? 0.06 : what < 8 ? 0.35 : 0.8;
    const double member = what < 6 ? 0.003 : what < 8 ? 0.12 : 0.6;
    const int at = static_cast<int>(rng() % 17);
    for (size_t i = 0; i < run; ++i) {
      const double x = u(rng);
      uint8_t e = x < member ? kMemberHit : x < table ? kTableHit : kNoHit;
      if (what == 9 && i < 3) e = kNoOligo;
      out.push_back(with_composition(e, at));
    }
  }
  out.resize(length);
  return out;
}

TEST(SegmentTracker, StreamedInAnyBatchesItFindsTheMostLikelyPath) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    std::mt19937_64 rng(seed);
    for (double cost : {8.0, 30.0, 60.0}) {
      SegmentModel model;
      model.switch_cost = cost;
      for (size_t b = 0; b < model.by_composition.size(); ++b)
        model.by_composition[b] = {0.02 + 0.01 * static_cast<double>(b), 0.001 * (1 + b % 3)};
      // A long record, and many short ones that end in every state.
      for (size_t length : {size_t{30'000}, size_t{0}})
        for (int r = 0; r < (length != 0 ? 1 : 200); ++r) {
          const std::vector<uint8_t> evidence =
              random_record(rng, length != 0 ? length : 1 + rng() % 400);
          const std::vector<RegionSpan> expected = plain_segments(evidence, 16, model);
          if (length != 0) {
            EXPECT_GT(expected.size(), 10u);
          }
          EXPECT_EQ(text_of(segments_of(evidence, 16, model, &rng)), text_of(expected))
              << "seed " << seed << ", switch cost " << cost << ", record of " << evidence.size();
        }
    }
  }
}

TEST(FitBackground, RecoversTheRatesOfEachCompositionOutsideTheCopies) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  // Background of two compositions, A+T count 8 and the AT-rich 14, and copies (a fifth of
  // the positions) that hit far more often.
  std::vector<std::vector<uint8_t>> stretches(20);
  for (std::vector<uint8_t>& s : stretches) {
    while (s.size() < 40'000) {
      const bool copy = rng() % 5 == 0, rich = rng() % 2 == 0;
      const double table = copy ? 0.8 : rich ? 0.3 : 0.05;
      const double member = copy ? 0.5 : rich ? 0.01 : 0.002;
      for (int i = 0; i < 300; ++i) {
        const double x = u(rng);
        s.push_back(with_composition(x < member  ? kMemberHit
                                     : x < table ? kTableHit
                                                 : kNoHit,
                                     rich && !copy ? 14 : 8));
      }
    }
  }
  const SegmentModel fitted = fit_background(stretches, 16, SegmentModel{});
  EXPECT_NEAR(fitted.by_composition[8].table, 0.05, 0.01);
  EXPECT_NEAR(fitted.by_composition[8].member, 0.002, 0.001);
  EXPECT_NEAR(fitted.by_composition[14].table, 0.3, 0.03);
  EXPECT_NEAR(fitted.by_composition[14].member, 0.01, 0.003);
  EXPECT_GT(fitted.background.table, 0.1);
  EXPECT_LT(fitted.background.table, 0.25);
  // A composition never seen takes the rates of all positions.
  EXPECT_EQ(fitted.by_composition[2].table, fitted.background.table);

  // Too little to measure: the rates given are kept.
  const SegmentModel given;
  const SegmentModel kept = fit_background({std::vector<uint8_t>(5'000, kTableHit)}, 16, given);
  EXPECT_EQ(kept.background.table, given.background.table);
  EXPECT_EQ(kept.by_composition[14].member, given.by_composition[14].member);
}

TEST(FitBackground, KeepsEveryHitEvidenceForARepeatWhateverTheSample) {
  // Sequence that hits the table everywhere, as the most repetitive or low-complexity
  // genome might: the rates are capped so that hits still count for a repeat.
  for (uint8_t e : {kTableHit, kMemberHit}) {
    const SegmentModel fitted = fit_background(
        std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(50'000, e)), 16, SegmentModel{});
    for (int v : {kTableHit, kMemberHit})
      EXPECT_GT(score_of(static_cast<uint8_t>(v), fitted), 0) << int{e} << " " << v;
    EXPECT_LT(score_of(kNoHit, fitted), 0);
  }
}

}  // namespace

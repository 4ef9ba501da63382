#include "scan/recordscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "scan/scan_fixture.h"
#include "test_util.h"

namespace {

using scanfixture::Fixture;
using scanfixture::kK;
using scanfixture::kPercent;
using scanfixture::kWindow;
using scanfixture::same_regions;
using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

// trim_region_edges recomputed plainly, position by position from the record's text.
RepeatRegion naive_trim(const Fixture& f, RepeatRegion region) {
  const uint64_t run = std::max(kWindow / 5, 1);
  const uint64_t needed = std::max<uint64_t>((kPercent * run + 99) / 100, 1);
  if (region.end - region.start < kK) return region;
  const uint64_t positions = region.end - region.start - kK + 1;
  const uint64_t n = std::min<uint64_t>(positions, kWindow + 2 * run);
  auto flags_in = [&](uint64_t from, uint64_t a, uint64_t b) {  // flags of [a, b) of the span
    uint64_t total = 0;
    for (uint64_t p = a; p < b; ++p) total += f.flagged(region.record, from + p, region.end);
    return total;
  };
  uint64_t first = UINT64_MAX, last = UINT64_MAX;
  for (uint64_t p = 0; p < n && first == UINT64_MAX; ++p)
    if (f.flagged(region.record, region.start + p, region.end) &&
        flags_in(region.start, p, std::min(n, p + run)) >= needed)
      first = p;
  const uint64_t tail = region.start + positions - n;
  for (uint64_t p = 0; p < n; ++p)
    if (f.flagged(region.record, tail + p, region.end) &&
        flags_in(tail, p + 1 >= run ? p + 1 - run : 0, p + 1) >= needed)
      last = p;
  if (first == UINT64_MAX || last == UINT64_MAX) return region;
  if (region.start + first < tail + last + kK) {
    const uint64_t start = region.start + first;
    region.end = tail + last + kK;
    region.start = start;
  }
  return region;
}


// The segmentation over the chunks and threads of the scan calls what the tracker calls
// over each record's evidence read plainly, with the model the scan reports, whether the
// members are read from the paired table or looked up, and keeps the positions of the
// member hits; and no call holds a letter other than A, C, G, T.
TEST(RecordScan, SegmentedRecordsMatchThePlainEvidenceOfEachRecord) {
  for (uint64_t seed : {11u, 12u}) {
    Fixture f(seed);
    std::vector<CloudCandidate> candidates;
    for (size_t p = 0; p + kK <= f.units[0].size(); p += 2)
      candidates.push_back({encode_oligo(f.units[0].substr(p, kK), kK), 1, 1, false});
    CloudLookup members;
    ASSERT_TRUE(members.build(candidates, kK).ok());
    std::vector<RepeatRegion> first;
    for (const auto& [threads, reading] :
         {std::pair{1u, MemberReading::paired}, std::pair{2u, MemberReading::paired},
          std::pair{1u, MemberReading::looked_up}, std::pair{2u, MemberReading::looked_up}}) {
      WorkerPool pool(threads);
      std::vector<RepeatRegion> regions;
      uint64_t flagged = 0;
      SegmentModel model;
      BitTable member_positions;
      ASSERT_TRUE(member_positions.allocate(f.genome.letters(), "positions").ok());
      ASSERT_TRUE(segment_records(f.genome, f.table, members, pool, regions, flagged, model,
                                  nullptr, reading, &member_positions)
                      .ok());
      std::vector<RepeatRegion> expected;
      size_t wrong_positions = 0, member_hits = 0;
      for (uint32_t r = 0; r < f.records.size(); ++r) {
        const uint64_t record_start = f.genome.records()[r].start;
        std::vector<uint8_t> evidence;
        std::string oligo;
        for (uint64_t p = 0; p + kK <= f.records[r].size(); ++p) {
          if (!f.oligo_at(r, p, f.records[r].size(), oligo)) {
            evidence.push_back(kNoOligo);
            wrong_positions += member_positions.test(record_start + p);
            continue;
          }
          const uint32_t code = encode_oligo(oligo, kK);
          const int at = static_cast<int>(std::count(oligo.begin(), oligo.end(), 'A') +
                                          std::count(oligo.begin(), oligo.end(), 'T'));
          const bool hit = f.table.contains(code);
          const bool member = hit && members.cloud_of_canonical(canonical_code(code, kK)) != 0;
          member_hits += member;
          wrong_positions += member_positions.test(record_start + p) != member;
          evidence.push_back(with_composition(member ? kMemberHit : hit ? kTableHit : kNoHit, at));
        }
        SegmentTracker tracker(kK, model);
        std::vector<RegionSpan> spans;
        tracker.feed(evidence.data(), evidence.size(), spans);
        tracker.finish(spans);
        for (const RegionSpan& s : spans)
          expected.push_back(
              {r, static_cast<uint64_t>(s.start - 1), static_cast<uint64_t>(s.end + 1), 0});
      }
      EXPECT_GT(expected.size(), 4u);
      EXPECT_GT(member_hits, 100u);
      EXPECT_EQ(wrong_positions, 0u) << threads << " threads";
      EXPECT_TRUE(same_regions(regions, expected))
          << "seed " << seed << ", " << threads << " threads, "
          << (reading == MemberReading::paired ? "paired" : "looked up");
      for (const RepeatRegion& r : regions) {
        std::string letters = f.records[r.record].substr(r.start, r.end - r.start);
        std::transform(letters.begin(), letters.end(), letters.begin(), ::toupper);
        EXPECT_TRUE(testutil::is_acgt(letters)) << letters;
      }
      if (first.empty())
        first = regions;
      else
        EXPECT_TRUE(same_regions(regions, first));
    }
  }
}

// The background is fitted to a sample of the genome even when no record is long: the
// sample takes its letters from the records that follow one another.
TEST(RecordScan, AFragmentedAssemblyStillHasItsBackgroundFitted) {
  std::mt19937_64 rng(3);
  TempDir dir;
  std::string fasta;
  for (int r = 0; r < 300; ++r)
    fasta += ">c" + std::to_string(r) + "\n" + random_letters(rng, 900) + "\n";
  write_file(dir / "g.fa", fasta);
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  PresenceTable table;
  ASSERT_TRUE(table.allocate(kK, true).ok());
  for (uint32_t code = 0; code < code_space(kK); ++code)
    if (rng() % 5 == 0) table.enter(code);
  CloudLookup members;  // none
  WorkerPool pool(2);
  std::vector<RepeatRegion> regions;
  uint64_t flagged = 0;
  SegmentModel model;
  ASSERT_TRUE(segment_records(genome, table, members, pool, regions, flagged, model).ok());
  // A fifth of the codes, both strands of each entered: about a third of the oligos hit.
  const double hits = static_cast<double>(flagged) / (300.0 * (900 - kK + 1));
  EXPECT_GT(hits, 0.25);
  EXPECT_NEAR(model.background.table, hits, 0.02);
  EXPECT_TRUE(regions.empty());
}

TEST(RecordScan, TrimmedEdgesMatchAPlainRecomputationPerRegion) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    Fixture f(seed);
    const std::vector<RepeatRegion> regions = f.regions();
    std::vector<RepeatRegion> expected;
    size_t moved = 0;
    for (const RepeatRegion& r : regions) {
      expected.push_back(naive_trim(f, r));
      moved += expected.back().start != r.start || expected.back().end != r.end;
    }
    EXPECT_GT(moved, 0u) << "the fixture should give edges to trim";
    for (unsigned threads : {1u, 3u}) {
      std::vector<RepeatRegion> trimmed = regions;
      WorkerPool pool(threads);
      trim_region_edges(f.genome, f.table, kWindow, kPercent, pool, trimmed);
      EXPECT_TRUE(same_regions(trimmed, expected))
          << "seed " << seed << ", " << threads << " threads";
    }
  }
}

// A family of many copies, each a few letters of chance agreement away from being
// continued by its flanks: calls that run into the flanks are brought back to the copies.
TEST(RecordScan, RefinedEndsComeBackToTheCopiesOfAFamilyOfManyCopies) {
  std::mt19937_64 rng(8);
  const std::string unit = random_letters(rng, 60);
  const std::string tailed = unit + std::string(14, 'A');  // a poly-A tail
  constexpr uint64_t kOver = 6;  // letters of flank inside each call, at each end
  std::string seq = random_letters(rng, 30);
  std::vector<RepeatRegion> calls, copies;
  for (int c = 0; c < 900; ++c) {
    const std::string& copy = c % 2 ? tailed : unit;
    const uint64_t at = seq.size();
    seq += c % 3 ? copy : testutil::reverse_complement(copy);
    copies.push_back({0, at, seq.size(), 0});
    calls.push_back({0, at - kOver, seq.size() + kOver, 0});
    seq += random_letters(rng, 30);
  }
  TempDir dir;
  write_file(dir / "g.fa", ">r\n" + seq + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  // Members: every oligo seen at least four times, either strand.
  std::map<uint32_t, uint32_t> counts;
  for_each_canonical_window(seq.data(), seq.size(), kK,
                            [&](size_t, uint32_t canonical) { ++counts[canonical]; });
  std::vector<CloudCandidate> candidates;
  for (const auto& [code, count] : counts)
    if (count >= 4) candidates.push_back({code, count, 1, false});
  CloudLookup clouds;
  ASSERT_TRUE(clouds.build(candidates, kK).ok());
  auto tail_start = [&](size_t i) {  // a reversed tail comes first, as a run of T
    uint64_t at = copies[i].start;
    if (i % 2 == 1 && i % 3 == 0)
      while (seq[at - 1] == 'T') --at;
    return at;
  };
  auto tail_end = [&](size_t i) {
    uint64_t at = copies[i].end;
    if (i % 2 == 1 && i % 3 != 0)
      while (seq[at] == 'A') ++at;
    return at;
  };
  for (unsigned threads : {1u, 2u}) {
    std::vector<RepeatRegion> refined = calls;
    WorkerPool pool(threads);
    refine_region_ends(genome, clouds, pool, refined);
    size_t exact = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
      // Never into the copy, and mostly right at its ends: a tail's end is where the
      // letters stop continuing it, flank or not.
      EXPECT_LE(refined[i].start, copies[i].start) << i;
      EXPECT_GE(refined[i].end, copies[i].end) << i;
      exact += refined[i].start == tail_start(i);
      exact += refined[i].end == tail_end(i);
    }
    EXPECT_GT(exact, 2 * copies.size() * 9 / 10) << threads << " threads";
  }
}

}  // namespace

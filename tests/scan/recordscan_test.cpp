#include "scan/recordscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "library/regionnames.h"
#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

constexpr int kK = 9;
constexpr int kWindow = 40, kPercent = 50;

// Copies of `unit` with a few substitutions, some on the other strand, some in lower case.
std::string planted_copy(std::mt19937_64& rng, const std::string& unit) {
  std::string copy = rng() % 2 ? unit : testutil::reverse_complement(unit);
  for (int i = 0; i < 3; ++i) copy[rng() % copy.size()] = "ACGT"[rng() % 4];
  if (rng() % 3 == 0)
    for (char& c : copy) c = static_cast<char>(c - 'A' + 'a');
  return copy;
}

// A small genome of a few records: random letters, runs of N and other letters, planted
// copies of two repeat units; and the presence table of the units' oligos with some stray
// oligos of the background, so that flagged oligos stand beside the repeats too.
struct Fixture {
  std::vector<std::string> records;  // the letters of each record, as in the file
  std::vector<std::string> units;
  PackedGenome genome;
  PresenceTable table;
  TempDir dir;

  explicit Fixture(uint64_t seed) {
    std::mt19937_64 rng(seed);
    units = {random_letters(rng, 180), random_letters(rng, 120)};
    std::string fasta;
    for (int r = 0; r < 4; ++r) {
      std::string seq;
      while (seq.size() < 3000) {
        const unsigned what = rng() % 10;
        if (what < 2)
          seq += planted_copy(rng, units[what]);
        else if (what == 2)
          seq += std::string(1 + rng() % 12, "NNRY"[rng() % 4]);
        else
          seq += random_letters(rng, 40 + rng() % 200);
      }
      records.push_back(seq);
      fasta += ">r" + std::to_string(r) + "\n" + seq + "\n";
    }
    records.push_back("ACGTAC");  // shorter than k
    fasta += ">short\nACGTAC\n";
    // Six oligos from the start of unit 0, six from its middle: a tie when those parts of
    // the unit are in clouds of their own.
    records.push_back(units[0].substr(0, kK + 5) + "N" + units[0].substr(60, kK + 5));
    fasta += ">tie\n" + records.back() + "\n";
    write_file(dir / "g.fa", fasta);
    EXPECT_TRUE(genome.read(dir / "g.fa").ok());
    EXPECT_TRUE(table.allocate(kK, true).ok());
    for (const std::string& unit : units)
      for (size_t p = 0; p + kK <= unit.size(); ++p)
        table.enter(encode_oligo(unit.substr(p, kK), kK));
    for (int i = 0; i < 40; ++i) {
      const std::string& seq = records[rng() % 4];
      const std::string oligo = seq.substr(rng() % (seq.size() - kK), kK);
      if (testutil::is_acgt(oligo)) table.enter(encode_oligo(oligo, kK));
    }
  }

  // The k letters from `start` of a record, upper case, when they lie before `limit` and
  // are all A, C, G, T.
  bool oligo_at(uint32_t record, uint64_t start, uint64_t limit, std::string& oligo) const {
    if (start + kK > limit) return false;
    oligo = records[record].substr(start, kK);
    if (!testutil::is_acgt(oligo)) return false;
    for (char& c : oligo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
  }
  bool flagged(uint32_t record, uint64_t start, uint64_t limit) const {
    std::string oligo;
    return oligo_at(record, start, limit, oligo) && table.contains(encode_oligo(oligo, kK));
  }

  // Regions of the scan, and a few made by hand: a whole record, one with an N run inside,
  // one shorter than k, one without a flagged oligo, the record of a tie.
  std::vector<RepeatRegion> regions() {
    std::vector<RepeatRegion> out;
    WorkerPool pool(1);
    uint64_t flagged_positions = 0;
    EXPECT_TRUE(scan_records(genome, table, kWindow, kPercent, pool, out, flagged_positions).ok());
    EXPECT_GT(out.size(), 4u);
    out.push_back({1, 0, records[1].size(), 0});
    const size_t n = records[2].find('N');
    out.push_back({2, n > 100 ? n - 100 : 0, std::min(records[2].size(), n + 150), 0});
    out.push_back({3, 10, 10 + kK - 1, 0});
    out.push_back({4, 0, 6, 0});
    out.push_back({5, 0, records[5].size(), 0});
    return out;
  }
};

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

bool same_regions(const std::vector<RepeatRegion>& a, const std::vector<RepeatRegion>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const RepeatRegion& x, const RepeatRegion& y) {
                                              return x.record == y.record && x.start == y.start &&
                                                     x.end == y.end && x.cloud == y.cloud;
                                            });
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

TEST(RecordScan, RegionNamesMatchAPlainVoteOverEachRegion) {
  for (uint64_t seed : {4u, 5u}) {
    Fixture f(seed);
    // Clouds: the oligos of unit 0 in clouds 1 and 2 by position, of unit 1 in cloud 3; the
    // first oligo of unit 1 listed again on the other strand with another cloud, which the
    // first listing overrules.
    std::vector<CloudCandidate> candidates;
    std::map<uint32_t, int32_t> cloud_of;  // canonical code -> cloud, first listing
    auto add = [&](const std::string& oligo, int32_t cloud) {
      const uint32_t code = encode_oligo(oligo, kK);
      candidates.push_back({code, 1, cloud, false});
      if (cloud != 0) cloud_of.emplace(canonical_code(code, kK), cloud);
    };
    for (size_t u = 0; u < 2; ++u)
      for (size_t p = 0; p + kK <= f.units[u].size(); ++p)
        add(f.units[u].substr(p, kK), u == 1 ? 3 : p < 60 ? 1 : 2);
    add(testutil::reverse_complement(f.units[1].substr(0, kK)), 2);
    add("ACGTTGCAA", 0);  // no cloud: left out
    CloudLookup lookup;
    ASSERT_TRUE(lookup.build(candidates, kK).ok());
    const std::vector<RepeatRegion> regions = f.regions();
    std::vector<RepeatRegion> expected = regions;
    for (RepeatRegion& r : expected) {
      std::map<int32_t, uint64_t> votes;
      std::string oligo;
      for (uint64_t p = r.start; p < r.end; ++p) {
        if (!f.oligo_at(r.record, p, r.end, oligo)) continue;
        const uint32_t code = encode_oligo(oligo, kK);
        const auto found = cloud_of.find(canonical_code(code, kK));
        if (found != cloud_of.end()) ++votes[found->second];
      }
      r.cloud = 0;
      uint64_t best = 0;
      for (const auto& [cloud, n] : votes)  // ascending cloud: ties keep the lower
        if (n > best) best = n, r.cloud = cloud;
    }
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](const RepeatRegion& r) { return r.cloud == 3; }));
    EXPECT_EQ(expected.back().cloud, 1);  // the tie goes to the lower number
    // The positions of the members, as the scan leaves them, and none at all.
    BitTable member_positions, none;
    ASSERT_TRUE(member_positions.allocate(f.genome.letters(), "positions").ok());
    ASSERT_TRUE(none.allocate(f.genome.letters(), "none").ok());
    for (uint32_t r = 0; r < f.records.size(); ++r) {
      std::string oligo;
      for (uint64_t p = 0; p + kK <= f.records[r].size(); ++p)
        if (f.oligo_at(r, p, f.records[r].size(), oligo) &&
            cloud_of.count(canonical_code(encode_oligo(oligo, kK), kK)) != 0)
          member_positions.set(f.genome.records()[r].start + p);
    }
    for (unsigned threads : {1u, 3u}) {
      WorkerPool pool(threads);
      // Cores of plain sequence: every cloud is a family of its own, named by itself.
      const std::vector<CloudSummary> clouds = {
          {candidates[0].code, 1, 1}, {candidates[60].code, 1, 1}, {candidates[172].code, 1, 1}};
      const EntryIndex no_entries(kK);
      // Given the member positions, only those are looked up, to the same names; a position
      // left out is no member.
      const BitTable* given = &member_positions;
      for (const BitTable* positions : {static_cast<const BitTable*>(nullptr), given}) {
        std::vector<RepeatRegion> named = regions;
        (void)name_regions({f.genome, lookup, no_entries, positions}, clouds, {}, {}, pool, named);
        EXPECT_TRUE(same_regions(named, expected))
            << "seed " << seed << ", " << threads << " threads, positions "
            << (positions != nullptr ? "given" : "not given");
      }
      std::vector<RepeatRegion> named = regions;
      (void)name_regions({f.genome, lookup, no_entries, &none}, clouds, {}, {}, pool, named);
      EXPECT_TRUE(std::all_of(named.begin(), named.end(),
                              [](const RepeatRegion& r) { return r.cloud == 0 && r.family == 0; }));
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

#include "library/regionnames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "scan/scan_fixture.h"
#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

constexpr int kK = 9;
constexpr int kFixtureK = scanfixture::kK;

EntryIndex entries_of(const std::vector<FamilyConsensus>& library) {
  EntryIndex index(kK);
  index.add(library);
  return index;
}

// The families name_regions() gives, the alignments it adds kept in `alignments`.
std::vector<RepeatFamily> named_families(const MemberSource& source,
                                         const std::vector<CloudSummary>& clouds,
                                         std::vector<FamilyConsensus>& library,
                                         std::vector<LibraryHit>& alignments, WorkerPool& pool,
                                         std::vector<RepeatRegion>& regions) {
  std::vector<RepeatFamily> families;
  EXPECT_TRUE(name_regions(source, clouds, library, alignments, pool, regions, families).ok());
  return families;
}
std::vector<RepeatFamily> named_families(const MemberSource& source,
                                         const std::vector<CloudSummary>& clouds,
                                         std::vector<FamilyConsensus>& library,
                                         std::vector<LibraryHit>&& alignments, WorkerPool& pool,
                                         std::vector<RepeatRegion>& regions) {
  return named_families(source, clouds, library, alignments, pool, regions);
}

// Copies of two repeats, the first with a poly-A tail longer than its body, and stretches
// of poly-A alone; each is one region. The tail's oligos are a simple cloud, each
// repeat's oligos a cloud of their own.
TEST(RegionNames, ATailNamesNoCopyOfABodyAndTheFamiliesGoByBases) {
  std::mt19937_64 rng(3);
  const std::string body = random_letters(rng, 30), other = random_letters(rng, 80);
  const std::string tailed = body + std::string(45, 'A');
  std::string seq = random_letters(rng, 20);
  std::vector<RepeatRegion> regions;
  std::vector<int32_t> expected_cloud;
  std::vector<int8_t> planted_strand;
  auto plant = [&](const std::string& copy, int32_t cloud, int8_t strand) {
    regions.push_back({0, seq.size(), seq.size() + copy.size(), 0, 0});
    expected_cloud.push_back(cloud);
    planted_strand.push_back(strand);
    seq += copy + random_letters(rng, 20);
  };
  for (int i = 0; i < 6; ++i) {
    plant(i % 2 ? tailed : testutil::reverse_complement(tailed), 2, i % 2 ? 1 : -1);
    plant(other, 3, 1);
    if (i % 3 == 0) plant(std::string(25, 'A'), 1, 0);
  }
  TempDir dir;
  write_file(dir / "g.fa", ">r\n" + seq + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  std::vector<CloudCandidate> candidates = {{encode_oligo(std::string(kK, 'A'), kK), 99, 1, false}};
  for (const auto& [unit, cloud] : {std::pair{body, 2}, std::pair{other, 3}})
    for (size_t p = 0; p + kK <= unit.size(); ++p)
      candidates.push_back({encode_oligo(unit.substr(p, kK), kK), 6, cloud, false});
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, kK).ok());
  const std::vector<CloudSummary> clouds = {{candidates[0].code, 1, 99},
                                            {candidates[1].code, 22, 132},
                                            {candidates.back().code, 72, 432}};
  // Without a library, by entries built from the regions of each repeat's cloud; with one
  // whose consensus is the tailed repeat (its tail too), by it, in the place of the body's
  // cloud, and the entry that names no region last.
  const std::vector<FamilyConsensus> library = {{tailed, 0, 2, 6, 6, 0.01},
                                                {std::string(60, 'C'), 0, 5, 10, 10, 0.0}};
  for (const bool with_library : {false, true})
    for (unsigned threads : {1u, 3u}) {
      std::vector<RepeatRegion> named = regions;
      WorkerPool pool(threads);
      std::vector<FamilyConsensus> used = with_library ? library : std::vector<FamilyConsensus>{};
      const std::vector<RepeatFamily> families =
          named_families({genome, lookup, entries_of(used)}, clouds, used, {}, pool, named);
      SCOPED_TRACE(std::to_string(threads) + " threads, library " + (with_library ? "yes" : "no"));
      // The bases named: the other repeat 6 x 80, the tailed one 6 x 75, poly-A 2 x 25.
      ASSERT_EQ(families.size(), with_library ? 4u : 3u);
      EXPECT_EQ(families[0].main_cloud, 3);
      EXPECT_EQ(families[1].main_cloud, 2);
      EXPECT_EQ(families[2].main_cloud, 1);
      EXPECT_EQ(families[2].unit, "A");
      EXPECT_TRUE(families[0].unit.empty() && families[1].unit.empty());
      // The entries built from regions follow the library's, in the order of their clouds.
      ASSERT_EQ(used.size(), with_library ? 3u : 2u);
      EXPECT_EQ(families[0].consensus, with_library ? 2 : 1);
      EXPECT_EQ(used[static_cast<size_t>(families[0].consensus)].sequence, other);
      EXPECT_EQ(families[1].consensus, 0);
      if (!with_library) {
        const std::string& built = used[0].sequence;
        EXPECT_TRUE(built == tailed || built == testutil::reverse_complement(tailed)) << built;
      }
      EXPECT_EQ(families[1].bases, 6u * 75);
      EXPECT_EQ(families[1].regions, 6u);
      EXPECT_EQ(families[1].clouds, 1u);
      if (with_library) {
        EXPECT_EQ(families[3].consensus, 1);
        EXPECT_EQ(families[3].regions, 0u);
        EXPECT_EQ(families[3].main_cloud, 5);
      }
      for (size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i].cloud, expected_cloud[i]) << "region " << i;
        EXPECT_EQ(named[i].family, expected_cloud[i] == 3   ? 1
                                   : expected_cloud[i] == 2 ? 2
                                                            : 3)
            << "region " << i;
        if (expected_cloud[i] == 3) {
          EXPECT_EQ(named[i].divergence, 0.0f) << "region " << i;
        }
        // The strand against the consensus: the library's tailed one as planted, the other
        // repeat's built from copies all on one strand, none for simple sequence; a
        // consensus built from the tailed copies may read on either strand, its copies
        // then on the strands as planted or all turned.
        const int8_t turned =
            with_library || expected_cloud[i] != 2 ? 1 : named[0].strand * planted_strand[0];
        EXPECT_EQ(named[i].strand, planted_strand[i] * turned) << "region " << i;
      }
    }
}

// A region that holds no member oligo but was aligned to a library entry is named by that
// entry, with the alignment's divergence, which puts its bases in the family's landscape.
TEST(RegionNames, AnAlignedRegionIsNamedByItsEntryWithTheAlignmentsDivergence) {
  std::mt19937_64 rng(8);
  TempDir dir;
  write_file(dir / "g.fa", ">r\n" + random_letters(rng, 400) + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  const std::vector<CloudCandidate> candidates = {
      {encode_oligo(random_letters(rng, kK), kK), 6, 1, false}};
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, kK).ok());
  const std::vector<CloudSummary> clouds = {{candidates[0].code, 1, 6}};
  std::vector<FamilyConsensus> library = {{random_letters(rng, 200), 0, 1, 10, 10, 0.1}};
  LibraryHit hit;
  hit.start = 100, hit.end = 160, hit.matches = 33, hit.columns = 44;  // 25% of columns differ
  hit.kimura = 0.28f;  // the distance the aligner measured, which the region takes
  std::vector<RepeatRegion> regions = {{0, 100, 160}, {0, 300, 320}};
  regions[0].alignment = 0;
  WorkerPool pool(2);
  const std::vector<RepeatFamily> families =
      named_families({genome, lookup, entries_of(library)}, clouds, library, {hit}, pool, regions);
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].consensus, 0);
  EXPECT_EQ(regions[0].family, 1);
  EXPECT_NEAR(regions[0].divergence, 0.28, 1e-6);
  EXPECT_NEAR(families[0].divergence, 0.28, 1e-6);
  EXPECT_NEAR(families[0].median_divergence, 0.28, 1e-6);
  EXPECT_EQ(regions[1].family, 0);
  EXPECT_LT(regions[1].divergence, 0);
  ASSERT_EQ(families[0].landscape.size(), kLandscapeBins);
  EXPECT_EQ(families[0].landscape[28], 60u);
  EXPECT_EQ(families[0].lengths[2], 60u);
}

// A region of a copy too diverged to hold an oligo of its consensus, and not aligned by
// the search, is aligned inside itself and named by the entry, with that divergence.
TEST(RegionNames, ARegionNamedByNothingIsAlignedToTheLibrary) {
  std::mt19937_64 rng(12);
  const std::string consensus = random_letters(rng, 600);
  const std::string copy = testutil::with_substitutions(rng, consensus.substr(100, 400), 0.18);
  const std::string seq = random_letters(rng, 500) + copy + random_letters(rng, 500);
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(testutil::read_one_record(dir, seq, genome));
  const std::vector<CloudCandidate> candidates = {
      {encode_oligo(random_letters(rng, kK), kK), 6, 1, false}};
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, kK).ok());
  const std::vector<CloudSummary> clouds = {{candidates[0].code, 1, 6}};
  std::vector<FamilyConsensus> library = {{consensus, 0, 1, 10, 10, 0.1}};
  std::vector<RepeatRegion> regions = {{0, 520, 880}};
  std::vector<LibraryHit> alignments;
  WorkerPool pool(2);
  const std::vector<RepeatFamily> families =
      named_families({genome, lookup, entries_of(library)}, clouds, library, alignments, pool,
                     regions);
  ASSERT_EQ(families.size(), 1u);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].family, 1);
  ASSERT_GE(regions[0].alignment, 0);
  ASSERT_EQ(alignments.size(), 1u);
  EXPECT_NEAR(regions[0].divergence, 0.18, 0.06);
  // The copy is found whole, past the region's ends.
  EXPECT_LE(regions[0].start, 510u);
  EXPECT_GE(regions[0].end, 890u);
}

// A region that shares a few oligos with an entry (a dozen letters in common, under 5% of
// its oligos) is named by it when the entry was built here, but not when it was given:
// another genome's consensus holding them says nothing of what the region is.
TEST(RegionNames, AFewOligosOfAGivenEntryDoNotNameARegion) {
  std::mt19937_64 rng(21);
  const std::string copy = random_letters(rng, 300);
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(testutil::read_one_record(dir, random_letters(rng, 100) + copy, genome));
  std::vector<CloudCandidate> candidates;
  for (size_t p = 0; p + kK <= copy.size(); ++p)
    candidates.push_back({encode_oligo(copy.substr(p, kK), kK), 6, 1, false});
  std::sort(candidates.begin(), candidates.end(),
            [](const CloudCandidate& a, const CloudCandidate& b) { return a.code < b.code; });
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const CloudCandidate& a, const CloudCandidate& b) {
                                 return a.code == b.code;
                               }),
                   candidates.end());
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, kK).ok());
  // A core from the middle of the codes: the lowest would start with a run of A, which
  // makes a cloud of simple sequence.
  const std::vector<CloudSummary> clouds = {{candidates[candidates.size() / 2].code, 1, 6}};
  const std::string entry = random_letters(rng, 200) + copy.substr(50, 12) + random_letters(rng, 200);
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "given" : "built here");
    std::vector<FamilyConsensus> library = {{entry, 0, 1, 10, 10, 0.1}};
    if (given) library[0].given_name = "foreign";
    std::vector<RepeatRegion> regions = {{0, 100, 400}};
    WorkerPool pool(2);
    named_families({genome, lookup, entries_of(library)}, clouds, library, {}, pool, regions);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].family != 0, !given) << regions[0].family;
  }
}

// A short piece of a family's copy that keeps none of its consensus's oligos, too short for
// the search, is named through its cloud by the entry whose regions that cloud names;
// random letters of the same cloud, which do not align to that consensus, are named by
// no family.
TEST(RegionNames, ACloudNamesItsEntryOnlyForRegionsThatAlignToIt) {
  std::mt19937_64 rng(14);
  const std::string consensus = random_letters(rng, 300);
  std::string edited = consensus.substr(100, 32);
  for (size_t at : {3, 11, 19, 27}) edited[at] = edited[at] == 'A' ? 'C' : 'A';  // every oligo hit
  const std::string piece = edited, other = random_letters(rng, 32);
  std::string seq = random_letters(rng, 50);
  std::vector<RepeatRegion> regions;
  for (const std::string* part : {&consensus, &piece, &other}) {
    regions.push_back({0, seq.size(), seq.size() + part->size()});
    seq += *part + random_letters(rng, 50);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(testutil::read_one_record(dir, seq, genome));
  std::vector<CloudCandidate> candidates;
  for (const std::string* part : {&consensus, &piece, &other})
    for (size_t p = 0; p + kK <= part->size(); ++p)
      candidates.push_back({encode_oligo(part->substr(p, kK), kK), 6, 1, false});
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, kK).ok());
  const std::vector<CloudSummary> clouds = {{candidates[0].code, 1, 6}};
  std::vector<FamilyConsensus> library = {{consensus, 0, 1, 10, 10, 0.1}};
  std::vector<LibraryHit> alignments;
  WorkerPool pool(2);
  const std::vector<RepeatFamily> families =
      named_families({genome, lookup, entries_of(library)}, clouds, library, alignments, pool,
                     regions);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_TRUE(alignments.empty());
  EXPECT_EQ(regions[0].family, 1);
  EXPECT_EQ(regions[1].family, 1);
  // Four letters in 32 changed, as a distance.
  EXPECT_NEAR(regions[1].divergence, -0.75 * std::log(1 - 4.0 / 3 * 4.0 / 32), 1e-6);
  EXPECT_EQ(regions[2].family, 0);
  EXPECT_EQ(regions[2].cloud, 1);
}

// On the regions of a scan: the cloud that names each is the one with most of its member
// oligos, as a plain vote over the region's letters gives it.
TEST(RegionNames, CloudsOfTheScansRegionsMatchAPlainVote) {
  for (uint64_t seed : {4u, 5u}) {
    scanfixture::Fixture f(seed);
    // Clouds: the oligos of unit 0 in clouds 1 and 2 by position, of unit 1 in cloud 3; the
    // first oligo of unit 1 listed again on the other strand with another cloud, which the
    // first listing overrules.
    std::vector<CloudCandidate> candidates;
    std::map<uint32_t, int32_t> cloud_of;  // canonical code -> cloud, first listing
    auto add = [&](const std::string& oligo, int32_t cloud) {
      const uint32_t code = encode_oligo(oligo, kFixtureK);
      candidates.push_back({code, 1, cloud, false});
      if (cloud != 0) cloud_of.emplace(canonical_code(code, kFixtureK), cloud);
    };
    for (size_t u = 0; u < 2; ++u)
      for (size_t p = 0; p + kFixtureK <= f.units[u].size(); ++p)
        add(f.units[u].substr(p, kFixtureK), u == 1 ? 3 : p < 60 ? 1 : 2);
    add(testutil::reverse_complement(f.units[1].substr(0, kFixtureK)), 2);
    add("ACGTTGCAA", 0);  // no cloud: left out
    CloudLookup lookup;
    ASSERT_TRUE(lookup.build(candidates, kFixtureK).ok());
    const std::vector<RepeatRegion> regions = f.regions();
    std::vector<RepeatRegion> expected = regions;
    for (RepeatRegion& r : expected) {
      std::map<int32_t, uint64_t> votes;
      std::string oligo;
      for (uint64_t p = r.start; p < r.end; ++p) {
        if (!f.oligo_at(r.record, p, r.end, oligo)) continue;
        const uint32_t code = encode_oligo(oligo, kFixtureK);
        const auto found = cloud_of.find(canonical_code(code, kFixtureK));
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
      for (uint64_t p = 0; p + kFixtureK <= f.records[r].size(); ++p)
        if (f.oligo_at(r, p, f.records[r].size(), oligo) &&
            cloud_of.count(canonical_code(encode_oligo(oligo, kFixtureK), kFixtureK)) != 0)
          member_positions.set(f.genome.records()[r].start + p);
    }
    for (unsigned threads : {1u, 3u}) {
      WorkerPool pool(threads);
      // Cores of plain sequence: every cloud is a family of its own, named by itself.
      const std::vector<CloudSummary> clouds = {
          {candidates[0].code, 1, 1}, {candidates[60].code, 1, 1}, {candidates[172].code, 1, 1}};
      const EntryIndex no_entries(kFixtureK);
      // Given the member positions, only those are looked up, to the same names; a position
      // left out is no member.
      const BitTable* given = &member_positions;
      for (const BitTable* positions : {static_cast<const BitTable*>(nullptr), given}) {
        std::vector<RepeatRegion> named = regions;
        std::vector<FamilyConsensus> library;
        (void)named_families({f.genome, lookup, no_entries, positions}, clouds, library, {}, pool,
                             named);
        EXPECT_TRUE(scanfixture::same_regions(named, expected))
            << "seed " << seed << ", " << threads << " threads, positions "
            << (positions != nullptr ? "given" : "not given");
      }
      std::vector<RepeatRegion> named = regions;
      std::vector<FamilyConsensus> library;
      (void)named_families({f.genome, lookup, no_entries, &none}, clouds, library, {}, pool, named);
      EXPECT_TRUE(std::all_of(named.begin(), named.end(),
                              [](const RepeatRegion& r) { return r.cloud == 0 && r.family == 0; }));
    }
  }
}

}  // namespace

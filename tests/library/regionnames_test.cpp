#include "library/regionnames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

constexpr int kK = 9;

EntryIndex entries_of(const std::vector<FamilyConsensus>& library) {
  EntryIndex index(kK);
  index.add(library);
  return index;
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
  auto plant = [&](const std::string& copy, int32_t cloud) {
    regions.push_back({0, seq.size(), seq.size() + copy.size(), 0, 0});
    expected_cloud.push_back(cloud);
    seq += copy + random_letters(rng, 20);
  };
  for (int i = 0; i < 6; ++i) {
    plant(i % 2 ? tailed : testutil::reverse_complement(tailed), 2);
    plant(other, 3);
    if (i % 3 == 0) plant(std::string(25, 'A'), 1);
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
  // Without a library, by the families of the clouds; with one whose consensus is the
  // tailed repeat (its tail too), by it, in the place of the body's cloud, and the entry
  // that names no region last.
  const std::vector<FamilyConsensus> library = {{tailed, 0, 2, 6, 6, 0.01},
                                                {std::string(60, 'C'), 0, 5, 10, 10, 0.0}};
  for (const bool with_library : {false, true})
    for (unsigned threads : {1u, 3u}) {
      std::vector<RepeatRegion> named = regions;
      WorkerPool pool(threads);
      const std::vector<FamilyConsensus> used =
          with_library ? library : std::vector<FamilyConsensus>{};
      const std::vector<RepeatFamily> families =
          name_regions({genome, lookup, entries_of(used)}, clouds, used, {}, pool, named);
      SCOPED_TRACE(std::to_string(threads) + " threads, library " + (with_library ? "yes" : "no"));
      // The bases named: the other repeat 6 x 80, the tailed one 6 x 75, poly-A 2 x 25.
      ASSERT_EQ(families.size(), with_library ? 4u : 3u);
      EXPECT_EQ(families[0].main_cloud, 3);
      EXPECT_EQ(families[1].main_cloud, 2);
      EXPECT_EQ(families[2].main_cloud, 1);
      EXPECT_EQ(families[2].unit, "A");
      EXPECT_TRUE(families[0].unit.empty() && families[1].unit.empty());
      EXPECT_EQ(families[0].consensus, -1);
      EXPECT_EQ(families[1].consensus, with_library ? 0 : -1);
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
  const std::vector<FamilyConsensus> library = {{random_letters(rng, 200), 0, 1, 10, 10, 0.1}};
  LibraryHit hit;
  hit.start = 100, hit.end = 160, hit.matches = 33, hit.columns = 44;  // 25% diverged
  std::vector<RepeatRegion> regions = {{0, 100, 160}, {0, 300, 320}};
  regions[0].alignment = 0;
  WorkerPool pool(2);
  const std::vector<RepeatFamily> families =
      name_regions({genome, lookup, entries_of(library)}, clouds, library, {hit}, pool, regions);
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].consensus, 0);
  EXPECT_EQ(regions[0].family, 1);
  EXPECT_NEAR(regions[0].divergence, 0.25, 1e-6);
  EXPECT_EQ(regions[1].family, 0);
  EXPECT_LT(regions[1].divergence, 0);
  ASSERT_EQ(families[0].landscape.size(), kLandscapeBins);
  EXPECT_EQ(families[0].landscape[25], 60u);
  EXPECT_EQ(families[0].lengths[2], 60u);
}

}  // namespace

#include "library/endgrowth.h"

#include <edlib.h>
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "library/familylibrary.h"
#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

constexpr int kK = 16;

std::string diverged(std::mt19937_64& rng, const std::string& unit, double rate) {
  std::string copy = unit;
  for (char& c : copy)
    if (std::uniform_real_distribution<double>(0, 1)(rng) < rate) c = "ACGT"[rng() % 4];
  return copy;
}

int edits(const std::string& a, const std::string& b) {
  int best = INT_MAX;
  for (const std::string& x : {a, testutil::reverse_complement(a)}) {
    EdlibAlignResult r = edlibAlign(x.data(), static_cast<int>(x.size()), b.data(),
                                    static_cast<int>(b.size()), edlibDefaultAlignConfig());
    if (r.status == EDLIB_STATUS_OK) best = std::min(best, r.editDistance);
    edlibFreeAlignResult(r);
  }
  return best;
}

// A 6 kb element whose copies are 5'-truncated as long interspersed elements are: one in
// twelve whole, the rest keeping a 3' part whose length is the product of three uniform
// draws (about 750 letters on average). The seed lies near the 3' end, so few of its
// sampled copies reach the 5' end and the consensus they give stops short of it; grown
// from the copies of its anchor anywhere in the genome, it reaches the whole element.
TEST(EndGrowth, AConsensusReachesTheWholeElementThoughFewOfItsCopiesDo) {
  std::mt19937_64 rng(17);
  const std::string element = random_letters(rng, 6000);
  std::uniform_real_distribution<double> u(0, 1);
  std::string seq = random_letters(rng, 100);
  for (int i = 0; i < 400; ++i) {
    size_t len = element.size();
    if (i % 12 != 0)
      len = std::max<size_t>(200, static_cast<size_t>(element.size() * u(rng) * u(rng) * u(rng)));
    const std::string copy = diverged(rng, element.substr(element.size() - len), 0.03);
    seq += (i % 2 ? copy : testutil::reverse_complement(copy)) + random_letters(rng, 500);
  }
  TempDir dir;
  write_file(dir / "g.fa", ">r\n" + seq + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  const std::vector<CloudSummary> clouds = {{encode_oligo(element.substr(5800, kK), kK), 1, 1}};
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::vector<FamilyConsensus> library;
    ASSERT_TRUE(build_consensus_library(genome, clouds, kK, pool, library).ok());
    ASSERT_EQ(library.size(), 1u);
    ASSERT_LT(library[0].sequence.size(), element.size() - 1000) << "the sampled copies reach it";
    EXPECT_TRUE(library[0].open_start || library[0].open_end);
    ASSERT_TRUE(grow_open_ends(genome, kK, pool, library).ok());
    const std::string& c = library[0].sequence;
    EXPECT_GE(c.size(), element.size() - 30) << threads << " threads";
    EXPECT_LE(c.size(), element.size() + 30) << threads << " threads";
    EXPECT_LE(edits(c, element), static_cast<int>(element.size() / 50)) << threads << " threads";
    EXPECT_FALSE(library[0].open_start || library[0].open_end);
  }
}

// Every copy of an element runs on into an array of a 171-letter satellite unit (as
// some composite elements carry a variable tandem repeat): the consensus grows from the
// element up to the array but not along it, though the copies agree there too.
TEST(EndGrowth, AConsensusIsNotGrownAlongATandemArray) {
  std::mt19937_64 rng(29);
  const std::string element = random_letters(rng, 800), unit = random_letters(rng, 171);
  std::string seq = random_letters(rng, 100);
  for (int i = 0; i < 30; ++i) {
    std::string copy = diverged(rng, element, 0.03);
    for (int u = 0; u < 20; ++u) copy += diverged(rng, unit, 0.03);
    seq += (i % 2 ? copy : testutil::reverse_complement(copy)) + random_letters(rng, 600);
  }
  TempDir dir;
  write_file(dir / "g.fa", ">r\n" + seq + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  const std::vector<CloudSummary> clouds = {{encode_oligo(element.substr(300, kK), kK), 1, 1}};
  WorkerPool pool(2);
  std::vector<FamilyConsensus> library;
  ASSERT_TRUE(build_consensus_library(genome, clouds, kK, pool, library).ok());
  ASSERT_TRUE(grow_open_ends(genome, kK, pool, library).ok());
  ASSERT_EQ(library.size(), 1u);
  EXPECT_GE(library[0].sequence.size(), element.size() - 30);
  EXPECT_LT(library[0].sequence.size(), element.size() + 3 * unit.size());
}

}  // namespace

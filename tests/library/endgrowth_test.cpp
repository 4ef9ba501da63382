#include "library/endgrowth.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "library/familylibrary.h"
#include "test_util.h"

namespace {

using testutil::edits_either_strand;
using testutil::random_letters;
using testutil::read_one_record;
using testutil::with_substitutions;
using testutil::TempDir;

constexpr int kK = 16;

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
    const std::string copy = with_substitutions(rng, element.substr(element.size() - len), 0.03);
    seq += (i % 2 ? copy : testutil::reverse_complement(copy)) + random_letters(rng, 500);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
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
    EXPECT_LE(edits_either_strand(c, element), static_cast<int>(element.size() / 50)) << threads << " threads";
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
    std::string copy = with_substitutions(rng, element, 0.03);
    for (int u = 0; u < 20; ++u) copy += with_substitutions(rng, unit, 0.03);
    seq += (i % 2 ? copy : testutil::reverse_complement(copy)) + random_letters(rng, 600);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  const std::vector<CloudSummary> clouds = {{encode_oligo(element.substr(300, kK), kK), 1, 1}};
  WorkerPool pool(2);
  std::vector<FamilyConsensus> library;
  ASSERT_TRUE(build_consensus_library(genome, clouds, kK, pool, library).ok());
  ASSERT_TRUE(grow_open_ends(genome, kK, pool, library).ok());
  ASSERT_EQ(library.size(), 1u);
  EXPECT_GE(library[0].sequence.size(), element.size() - 30);
  EXPECT_LT(library[0].sequence.size(), element.size() + 3 * unit.size());
}

// Fourteen copies of a 20 kb block, 0.5% apart (a segmental duplication), agree past any
// element's length: the growth from a seed inside it is undone, and the entry is the
// seed's own stretches. An element of the same copies' count grows whole beside it.
TEST(EndGrowth, ADuplicatedBlockIsNotGrownAsAFamily) {
  std::mt19937_64 rng(31);
  const std::string block = random_letters(rng, 20000), element = random_letters(rng, 3000);
  std::string seq = random_letters(rng, 100);
  for (int i = 0; i < 14; ++i)
    seq += with_substitutions(rng, block, 0.005) + random_letters(rng, 3000) +
           with_substitutions(rng, element, 0.01) + random_letters(rng, 3000);
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  const std::vector<CloudSummary> clouds = {{encode_oligo(block.substr(10000, kK), kK), 1, 1},
                                            {encode_oligo(element.substr(1500, kK), kK), 2, 2}};
  WorkerPool pool(2);
  std::vector<FamilyConsensus> library;
  ASSERT_TRUE(build_consensus_library(genome, clouds, kK, pool, library).ok());
  ASSERT_EQ(library.size(), 2u);
  ASSERT_TRUE(grow_open_ends(genome, kK, pool, library).ok());
  const FamilyConsensus& duplicated = library[0].cloud == 1 ? library[0] : library[1];
  const FamilyConsensus& whole = library[0].cloud == 1 ? library[1] : library[0];
  EXPECT_LE(duplicated.sequence.size(), 1100u);
  const std::string piece = duplicated.sequence.substr(100, 30);
  EXPECT_TRUE(block.find(piece) != std::string::npos ||
              testutil::reverse_complement(block).find(piece) != std::string::npos);
  EXPECT_FALSE(duplicated.open_start || duplicated.open_end);
  EXPECT_GE(whole.sequence.size(), element.size() - 30);
  EXPECT_LE(whole.sequence.size(), element.size() + 30);
  EXPECT_TRUE(duplicated.ungrown.empty() && whole.ungrown.empty());
}

}  // namespace

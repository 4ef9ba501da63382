#include "library/familylibrary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "library/alignerfault.h"
#include "test_util.h"

namespace {

using testutil::edits_either_strand;
using testutil::random_letters;
using testutil::read_one_record;
using testutil::with_substitutions;
using testutil::TempDir;

constexpr int kK = 16;

// Letters of `consensus` that differ from `planted` where the two overlap, on the strand
// and at the offset where a piece of the consensus lies in the planted sequence; -1 where
// no piece does.
long mismatches(const std::string& consensus, const std::string& planted) {
  for (const std::string& c : {consensus, testutil::reverse_complement(consensus)}) {
    const size_t at = planted.find(c.substr(20, 30));
    if (at == std::string::npos) continue;
    const long offset = static_cast<long>(at) - 20;
    long differ = 0;
    for (long i = 0; i < static_cast<long>(c.size()); ++i)
      if (i + offset >= 0 && i + offset < static_cast<long>(planted.size()))
        differ += c[static_cast<size_t>(i)] != planted[static_cast<size_t>(i + offset)];
    return differ;
  }
  return -1;
}

// Two repeats planted 6% diverged on either strand, and poly-A stretches. Seeds: two
// places of the first repeat, one of the second, poly-A and an oligo found nowhere. Each
// repeat gets one consensus near its sequence: the second seed of the first repeat is
// held by the consensus of the first, simple sequence seeds nothing, and a seed without
// copies makes no family.
TEST(FamilyLibrary, EachRepeatGetsOneConsensusNearItsSequence) {
  std::mt19937_64 rng(21);
  const std::string first = random_letters(rng, 300), second = random_letters(rng, 200);
  std::string seq = random_letters(rng, 50);
  for (int i = 0; i < 60; ++i) {
    for (const std::string* unit : {&first, &second}) {
      const std::string copy = with_substitutions(rng, *unit, 0.06);
      // Spacers longer than the reach around a seed, so that no copy is seen beside another.
      seq += (i % 3 ? copy : testutil::reverse_complement(copy)) +
             random_letters(rng, 600 + rng() % 100);
    }
    if (i % 4 == 0) seq += std::string(40, 'A') + random_letters(rng, 50);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  std::vector<CloudSummary> clouds;
  for (const std::string& core :
       {first.substr(40, kK), first.substr(200, kK), second.substr(90, kK), std::string(kK, 'A'),
        random_letters(rng, kK)})
    clouds.push_back({encode_oligo(core, kK), 1, 1});
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::vector<FamilyConsensus> library;
    ASSERT_TRUE(build_consensus_library(genome, clouds, kK, pool, library).ok());
    ASSERT_EQ(library.size(), 2u) << threads << " threads";
    EXPECT_EQ(library[0].cloud, 1);
    EXPECT_EQ(library[1].cloud, 3);
    for (const auto& [entry, planted] : {std::pair{0, first}, std::pair{1, second}}) {
      const FamilyConsensus& c = library[static_cast<size_t>(entry)];
      EXPECT_GE(c.sequence.size(), planted.size() - 10) << entry;
      EXPECT_LE(c.sequence.size(), planted.size() + 10) << entry;
      const long differ = mismatches(c.sequence, planted);
      EXPECT_GE(differ, 0) << entry << ": " << c.sequence;
      EXPECT_LE(differ, static_cast<long>(planted.size() / 50)) << entry << ": " << c.sequence;
      EXPECT_GE(c.copies, 10u);
      EXPECT_GE(c.aligned, kLeastLibraryCopies / 2);
      EXPECT_LE(c.aligned, c.copies);
      EXPECT_GT(c.divergence, 0.02);
      EXPECT_LT(c.divergence, 0.12);
    }
  }
}

// A repeat five times longer than the stretch aligned around its seed, some of its copies
// cut short at its start (as 5'-truncated copies are): the consensus grows from the seed
// to both ends while enough copies go on, within a few edits of the repeat.
TEST(FamilyLibrary, AConsensusGrowsToBothEndsOfALongRepeat) {
  std::mt19937_64 rng(5);
  const std::string repeat = random_letters(rng, 5000);
  std::string seq = random_letters(rng, 100);
  for (int i = 0; i < 40; ++i) {
    const size_t from = i % 3 == 0 ? 1000 + rng() % 2500 : 0;  // one in three truncated
    const std::string copy = with_substitutions(rng, repeat.substr(from), 0.03);
    seq += (i % 2 ? copy : testutil::reverse_complement(copy)) + random_letters(rng, 700);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  const std::vector<CloudSummary> clouds = {{encode_oligo(repeat.substr(4000, kK), kK), 1, 1}};
  WorkerPool pool(2);
  std::vector<FamilyConsensus> library;
  ASSERT_TRUE(build_consensus_library(genome, clouds, kK, pool, library).ok());
  ASSERT_EQ(library.size(), 1u);
  const std::string& c = library[0].sequence;
  EXPECT_GE(c.size(), repeat.size() - 30);
  EXPECT_LE(c.size(), repeat.size() + 30);
  EXPECT_LE(edits_either_strand(c, repeat), static_cast<int>(repeat.size() / 50));
}

// A partial-order alignment that cannot have its memory fails the build as a Status that
// names the stage, whatever the threads: with more than one, the worker that fails stops
// those waiting for its seed to be decided (the second seed lies in the copies of the
// first). The same build makes the family otherwise.
TEST(FamilyLibrary, AnAlignerOutOfMemoryFailsTheBuildAsAStatus) {
  std::mt19937_64 rng(8);
  const std::string repeat = random_letters(rng, 300);
  std::string seq = random_letters(rng, 100);
  for (int i = 0; i < 30; ++i) seq += with_substitutions(rng, repeat, 0.05) + random_letters(rng, 700);
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  const std::vector<CloudSummary> clouds = {{encode_oligo(repeat.substr(50, kK), kK), 1, 1},
                                            {encode_oligo(repeat.substr(200, kK), kK), 1, 1}};
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::vector<FamilyConsensus> library;
    ASSERT_TRUE(build_consensus_library(genome, clouds, kK, pool, library).ok());
    ASSERT_EQ(library.size(), 1u) << threads << " threads";
    const AlignerAllocationFault fault;
    const Status failed = build_consensus_library(genome, clouds, kK, pool, library);
    EXPECT_FALSE(failed.ok()) << threads << " threads";
    EXPECT_EQ(failed.detail(), "out of memory building the family library");
  }
}

}  // namespace

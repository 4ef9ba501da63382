#include "library/consensusrefinement.h"

#include <edlib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::TempDir;

constexpr int kK = 16;

// `unit` with about `rate` of its letters substituted, each by another letter.
std::string substituted(std::mt19937_64& rng, const std::string& unit, double rate) {
  std::string copy = unit;
  for (char& c : copy)
    if (std::uniform_real_distribution<double>(0, 1)(rng) < rate)
      c = "ACGT"[(std::string("ACGT").find(c) + 1 + rng() % 3) % 4];
  return copy;
}

int edits(const std::string& a, const std::string& b) {
  EdlibAlignResult r = edlibAlign(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), edlibDefaultAlignConfig());
  const int d = r.editDistance;
  edlibFreeAlignResult(r);
  return d;
}

struct Planted {
  PackedGenome genome;
  TempDir dir;
};

// Copies of the families, `copies` of each round (a family given twice has twice the
// copies), `rate` diverged, on either strand between stretches of random letters.
void plant(Planted& p, std::mt19937_64& rng, const std::vector<std::string>& families, int copies,
           double rate) {
  std::string seq = random_letters(rng, 100);
  for (int i = 0; i < copies; ++i)
    for (const std::string& f : families) {
      const std::string copy = substituted(rng, f, rate);
      seq += (i % 2 ? copy : testutil::reverse_complement(copy)) + random_letters(rng, 300);
    }
  ASSERT_TRUE(testutil::read_one_record(p.dir, seq, p.genome));
}

// An old family (copies 18% diverged): a consensus with a letter wrong in every ten is
// refined to within a few letters of the family's own, whatever the threads; one of two
// subfamilies 6% apart is refined to within two letters of its own, though the other has
// twice its copies and they hold most of its oligos.
TEST(ConsensusRefinement, AConsensusMovesToItsFamilysOwnFromManyCopies) {
  std::mt19937_64 rng(41);
  const std::string old = random_letters(rng, 700);
  const std::string sub_a = random_letters(rng, 400), sub_b = substituted(rng, sub_a, 0.06);
  Planted p;
  plant(p, rng, {old, sub_a, sub_b, sub_b}, 60, 0.18);
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::vector<FamilyConsensus> library(2);
    library[0].sequence = substituted(rng, old, 0.1);
    library[1].sequence = substituted(rng, sub_a, 0.03);
    for (FamilyConsensus& c : library) c.divergence = 0.18;  // of its sampled copies
    ASSERT_TRUE(refine_consensi(p.genome, kK, pool, library).ok());
    EXPECT_LE(edits(library[0].sequence, old), 7) << threads << " threads";
    EXPECT_LE(edits(library[1].sequence, sub_a), 2) << threads << " threads";
  }
}

}  // namespace

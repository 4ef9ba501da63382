// The background model and the counts its random sequence reaches, against sums and
// counts done plainly.
#include "thresholds/background.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/oligocode.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

// P(X >= n) for X Poisson with the given mean, summed term by term in long double up to
// where the terms no longer count.
long double poisson_tail(double mean, uint64_t n) {
  const long double m = mean;
  const long double log_m = std::log(m);
  const double sd = std::sqrt(mean);
  const uint64_t last =
      static_cast<uint64_t>(std::max(static_cast<double>(n), mean) + 50 * sd + 100);
  long double sum = 0;
  for (uint64_t j = n; j <= last; ++j)
    sum += std::exp(static_cast<long double>(j) * log_m - m -
                    std::lgamma(static_cast<long double>(j) + 1));
  return sum;
}

// The smallest n >= 1 with P(X >= n) <= tail, by bisection on the plain tail.
uint32_t plain_quantile(double mean, double tail) {
  uint64_t lo = 1, hi = static_cast<uint64_t>(mean + 50 * std::sqrt(mean) + 100);
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    if (poisson_tail(mean, mid) <= tail)
      hi = mid;
    else
      lo = mid + 1;
  }
  return static_cast<uint32_t>(lo);
}

// Up to a mean of 500 the quantile is summed, so it must match the plain sum exactly, on
// either side of where the sum switches from the lower to the upper terms.
TEST(PoissonQuantile, ExactUpToAMeanOf500) {
  for (double tail : {1e-2, 1e-4, 1e-8})
    for (double mean : {1e-9, 1e-3, 0.144, 1.0, 3.7, 25.0, 120.5, 499.0, 500.0}) {
      SCOPED_TRACE("mean " + std::to_string(mean) + " tail " + std::to_string(tail));
      EXPECT_EQ(poisson_upper_quantile(mean, tail), plain_quantile(mean, tail));
    }
}

// Above 500 the normal approximation leaves out the Poisson's skew, so it falls short of
// the exact quantile by about (z^2 - 1) / 6 counts (the Cornish-Fisher term, 2 at the
// tail of 1e-4 that mask uses) and is never above it: within ceil((z^2 - 1) / 6) below,
// under 1% of the count from a mean of 500 on.
TEST(PoissonQuantile, NormalApproximationAbove500FallsShortByTheSkewAtMost) {
  struct Tail {
    double tail, z;
  };
  for (Tail t : {Tail{1e-2, 2.3263}, Tail{1e-4, 3.7190}, Tail{1e-8, 5.6120}})
    for (double mean : {500.01, 501.0, 2000.0, 1e4, 1e5}) {
      SCOPED_TRACE("mean " + std::to_string(mean) + " tail " + std::to_string(t.tail));
      const int exact = static_cast<int>(plain_quantile(mean, t.tail));
      const int approx = static_cast<int>(poisson_upper_quantile(mean, t.tail));
      EXPECT_LE(approx, exact);
      EXPECT_GE(approx, exact - static_cast<int>(std::ceil((t.z * t.z - 1) / 6)));
    }
}

// The model works in logarithms: its products agree with the plain ones to rounding.
bool close(double got, double want) {
  return std::fabs(got - want) <= 1e-12 * want;
}

PackedGenome read_genome(const std::string& fasta) {
  TempDir dir;
  write_file(dir / "g.fa", fasta);
  PackedGenome genome;
  EXPECT_TRUE(genome.read(dir / "g.fa").ok());
  return genome;
}

// Triplets counted by hand, both strands, none across records or runs of N:
//   r1 ACGTA: ACG CGT GTA, and on the reverse strand (TACGT) TAC ACG CGT;
//   r2 GGNCCA: CCA, and TGG.
// So ACG 2, CGT 2, GTA 1, TAC 1, CCA 1, TGG 1: 8 triplets, 72 with a pseudo-count of one
// for each of the 64. Letters A, C, G, T: 3, 3, 3, 1.
TEST(BackgroundModel, TripletsOfBothStrandsGiveTheExpectedCounts) {
  const PackedGenome genome = read_genome(">r1\nACGTA\n>r2\nGGNCCA\n");
  for (unsigned threads : {1u, 2u}) {
    WorkerPool pool(threads);
    BackgroundModel model;
    model.build(genome, pool);
    EXPECT_DOUBLE_EQ(model.gc_share(), 0.6);
    const double w = 1000;
    // P(ACG) = 3/72; a triplet seen nowhere still has 1/72; none spans r1 and r2 (TAG).
    EXPECT_PRED2(close, model.expected(encode_oligo("ACG", 3), 3, w, false), w * 3 / 72);
    EXPECT_PRED2(close, model.expected(encode_oligo("TAG", 3), 3, w, false), w * 1 / 72);
    EXPECT_PRED2(close, model.expected(encode_oligo("CCA", 3), 3, w, false), w * 2 / 72);
    // ACGT: P(ACG) P(T | CG) = 3/72 * 3/6 (CG then T 2 times, then nothing else: 2 + 4).
    // It is its own reverse complement, so canonical counting expects the same.
    EXPECT_PRED2(close, model.expected(encode_oligo("ACGT", 4), 4, w, false), w * 3 / 72 * 3 / 6);
    EXPECT_PRED2(close, model.expected(encode_oligo("ACGT", 4), 4, w, true), w * 3 / 72 * 3 / 6);
    // TACG: P(TAC) P(G | AC) = 2/72 * 3/6; its reverse complement CGTA: P(CGT) P(A | GT)
    // = 3/72 * 2/5. Canonical counting expects the two together.
    const double tacg = w * 2 / 72 * 3 / 6, cgta = w * 3 / 72 * 2 / 5;
    EXPECT_PRED2(close, model.expected(encode_oligo("TACG", 4), 4, w, false), tacg);
    EXPECT_PRED2(close, model.expected(encode_oligo("TACG", 4), 4, w, true), tacg + cgta);
    EXPECT_PRED2(close, model.expected(encode_oligo("CGTA", 4), 4, w, true), tacg + cgta);
    // Five letters: P(GGTAC) = P(GGT) P(A | GT) P(C | TA) = 1/72 * 2/5 * 2/5.
    EXPECT_PRED2(close, model.expected(encode_oligo("GGTAC", 5), 5, w, false),
                 w / 72 * 2 / 5 * 2 / 5);
  }
}

// Windows counted by hand, k = 3; a record that ends with an N and one that starts with
// one hold the windows of their own letters only.
TEST(ValidWindows, CountsTheWindowsOfLettersACGTInEachRecord) {
  struct Case {
    const char* fasta;
    uint64_t windows;
  };
  const Case cases[] = {
      {">a\nACGTA\n", 3},
      {">a\nACNGTAC\n", 2},
      {">a\nACGTN\n>b\nNACGT\n", 4},
      {">a\nACGTR\n>b\nNNACGT\n>c\nNAC\n", 4},
      {">a\nNNNN\n>b\nAC\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fasta);
    EXPECT_EQ(valid_windows(read_genome(c.fasta), 3), c.windows);
  }
}

}  // namespace

// What sequence without repeats would give: a second-order Markov model of the genome's
// own letters (both strands), the number of times it expects each oligo, and the count
// that such sequence reaches only by a rare chance. The defaults of `mask` judge every
// oligo against its own expectation, because a genome's composition (its GC share, CpG
// depletion, AT-rich stretches) lifts some oligos far above the average of G / 4^k.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/workers.h"
#include "io/fastagenome.h"

class BackgroundModel {
 public:
  // Counts the trinucleotides of every record on both strands.
  void build(const PackedGenome& genome, WorkerPool& pool);

  // Expected occurrences of the oligo `code` of k letters (k >= 3) among `windows`
  // windows of one strand. With `canonical`, of the oligo or its reverse complement, as
  // counting of canonical oligos sees them.
  double expected(uint32_t code, int k, double windows, bool canonical) const;

  // Share of G and C among the letters A, C, G, T.
  double gc_share() const { return gc_share_; }

 private:
  double expected_forward(uint32_t code, int k, double windows) const;
  std::array<double, 64> log_first_{};  // log P(abc) of the first three letters
  std::array<double, 64> log_next_{};   // log P(c | ab)
  double gc_share_ = 0.5;
};

// Windows of k letters A, C, G, T inside the records of `genome` (no other letter in them).
uint64_t valid_windows(const PackedGenome& genome, int k);

// The smallest count n with P(X >= n) <= tail for X Poisson with the given mean (at least
// 1). A normal approximation above a mean of 500.
uint32_t poisson_upper_quantile(double mean, double tail);

// Remembers poisson_upper_quantile() for means rounded up to 1% steps, so that millions of
// oligos cost a few thousand evaluations.
class QuantileCache {
 public:
  explicit QuantileCache(double tail) : tail_(tail) {}
  uint32_t operator()(double mean);

 private:
  static constexpr double kMinMean = 1e-9, kStep = 0.01;
  double tail_;
  std::vector<uint32_t> cache_;  // by step index; 0: not computed
};

// Oligo length for a genome of `nucleotides` letters A, C, G, T: the shortest (from 11 to
// 16) whose 4^k possible oligos are at least eight times the genome's windows, so that
// unrepeated sequence leaves most oligos unseen.
int default_oligo_length(uint64_t nucleotides);

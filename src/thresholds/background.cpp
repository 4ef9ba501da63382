// The background model of a genome and the counts its random sequence reaches.
#include "thresholds/background.h"

#include <algorithm>
#include <cmath>

#include "core/oligocode.h"
#include "io/packedstretch.h"

void BackgroundModel::build(const PackedGenome& genome, WorkerPool& pool) {
  // Each part of a chunk counts into triplets of its own, on cache lines of its own, added
  // up at the end.
  struct alignas(64) Counted {
    std::array<uint64_t, 64> triplets{};
  };
  std::vector<Counted> counted(pool.threads());
  (void)for_each_window_piece(genome, size_t{1} << 20, 3, pool,
                              [&](size_t part, size_t, uint64_t, const PackedStretch& piece) {
                                std::array<uint64_t, 64>& own = counted[part].triplets;
                                for_each_valid_window(piece, 3,
                                                      [&](size_t, uint32_t code) { ++own[code]; });
                              });
  // Both strands: each triplet is counted as read and as its reverse complement.
  std::array<uint64_t, 64> triplets{};
  for (const Counted& own : counted)
    for (uint32_t t = 0; t < 64; ++t) {
      triplets[t] += own.triplets[t];
      triplets[reverse_complement_code(t, 3)] += own.triplets[t];
    }
  // A pseudo-count of one keeps unseen triplets (short or odd genomes) possible.
  double total = 0;
  std::array<double, 16> pairs{};
  for (uint32_t t = 0; t < 64; ++t) {
    const double n = static_cast<double>(triplets[t]) + 1.0;
    total += n;
    pairs[t >> 2] += n;
  }
  for (uint32_t t = 0; t < 64; ++t) {
    const double n = static_cast<double>(triplets[t]) + 1.0;
    log_first_[t] = std::log(n / total);
    log_next_[t] = std::log(n / pairs[t >> 2]);
  }
  const uint64_t* bases = genome.base_counts();
  const double acgt = static_cast<double>(bases[0] + bases[1] + bases[2] + bases[3]);
  gc_share_ = acgt > 0 ? static_cast<double>(bases[1] + bases[2]) / acgt : 0.5;
}

double BackgroundModel::expected_forward(uint32_t code, int k, double windows) const {
  double log_p = log_first_[(code >> (2 * (k - 3))) & 63u];
  for (int i = k - 4; i >= 0; --i) log_p += log_next_[(code >> (2 * i)) & 63u];
  return windows * std::exp(log_p);
}

double BackgroundModel::expected(uint32_t code, int k, double windows, bool canonical) const {
  const double forward = expected_forward(code, k, windows);
  if (!canonical) return forward;
  const uint32_t reverse = reverse_complement_code(code, k);
  return reverse == code ? forward : forward + expected_forward(reverse, k, windows);
}

uint64_t valid_windows(const PackedGenome& genome, int k) {
  const uint64_t window = static_cast<uint64_t>(k);
  uint64_t total = 0;
  for (const GenomeRecord& record : genome.records()) {
    const uint64_t end = record.start + record.length;
    uint64_t from = record.start;
    auto add = [&](uint64_t to) {
      if (to > from && to - from >= window) total += to - from - window + 1;
    };
    genome.for_each_other_run(record.start, end, [&](const OtherRun& run) {
      add(run.start);
      from = run.start + run.length;
    });
    add(end);
  }
  return total;
}

uint32_t poisson_upper_quantile(double mean, double tail) {
  if (mean > 500) {
    // Normal approximation, with the z of the tail found by bisection on erfc.
    double lo = 0, hi = 40;
    for (int i = 0; i < 60; ++i) {
      const double z = (lo + hi) / 2;
      (0.5 * std::erfc(z / std::sqrt(2.0)) > tail ? lo : hi) = z;
    }
    return static_cast<uint32_t>(std::ceil(mean + hi * std::sqrt(mean) + 0.5));
  }
  // P(X >= n) = 1 - sum of the probabilities below n, summed from the top for accuracy.
  double p = std::exp(-mean), below = 0;
  uint32_t n = 0;
  while (true) {
    // Here p = P(X = n) and below = P(X < n).
    const double at_least = 1.0 - below;
    if (n > 0 && at_least <= tail) return std::max<uint32_t>(n, 1);
    if (at_least < 1e-3) break;  // switch to the sum of the upper terms
    below += p;
    ++n;
    p *= mean / n;
  }
  // Sum the upper tail directly: terms fall fast once n is well past the mean.
  while (true) {
    double sum = 0, term = p;
    for (uint32_t m = n; term > sum * 1e-16 && m < n + 10000; ++m) {
      sum += term;
      term *= mean / (m + 1);
    }
    if (sum <= tail) return n;
    ++n;
    p *= mean / n;
  }
}

uint32_t QuantileCache::operator()(double mean) {
  const double m = std::max(mean, kMinMean);
  const size_t step = static_cast<size_t>(std::ceil(std::log(m / kMinMean) / std::log1p(kStep)));
  if (step >= cache_.size()) cache_.resize(step + 1, 0);
  if (cache_[step] == 0)
    cache_[step] = poisson_upper_quantile(kMinMean * std::pow(1.0 + kStep, static_cast<double>(step)),
                                          tail_);
  return cache_[step];
}

int default_oligo_length(uint64_t nucleotides) {
  int k = 11;
  while (k < kMaxCodeLength && code_space(k) < 8 * std::max<uint64_t>(nucleotides, 1)) ++k;
  return k;
}

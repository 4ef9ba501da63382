// Counting of the oligos of a genome in memory, for bench/widecount.sh: wide oligos (17 to
// 32 letters) by count/widecount, and 16 letters or fewer by the two-pass counter of
// `mask`, for the share of oligos seen often at each length.
//   bench_widecount GENOME K THREADS [BUDGET_MIB]
// Prints "name value" lines: read and count seconds (wall), windows, distinct (oligos seen
// at least twice), at_least_4, once (wide only: the short counter hands on only those
// seen twice), and for wide oligos the partitions, passes and the most MiB of codes in a
// pass. BUDGET_MIB (default 4096) is the wide counter's budget.
#include "count/widecount.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/workers.h"
#include "count/counting.h"
#include "count/twopasscount.h"
#include "io/fastagenome.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int count_short(const PackedGenome& genome, int k, WorkerPool& pool) {
  CountCollector counts(2);
  const auto start = std::chrono::steady_clock::now();
  if (const Status done = count_canonical_in_memory(genome, k, size_t{1} << 20, pool, 0, counts);
      !done.ok()) {
    std::fprintf(stderr, "%s\n", done.detail().c_str());
    return 1;
  }
  std::printf("count %.3f\n", seconds_since(start));
  uint64_t at_least_4 = 0;
  for (const auto& [count, number] : counts.spectrum())
    if (count >= 4) at_least_4 += number;
  std::printf("distinct %llu\nat_least_4 %llu\n",
              static_cast<unsigned long long>(counts.distinct()),
              static_cast<unsigned long long>(at_least_4));
  return 0;
}

int count_wide(const PackedGenome& genome, int k, WorkerPool& pool, uint64_t budget) {
  WideCounts counts;
  const auto start = std::chrono::steady_clock::now();
  if (const Status done = count_wide_oligos(genome, k, pool, budget, counts); !done.ok()) {
    std::fprintf(stderr, "%s\n", done.detail().c_str());
    return 1;
  }
  std::printf("count %.3f\n", seconds_since(start));
  auto print = [](const char* name, uint64_t v) {
    std::printf("%s %llu\n", name, static_cast<unsigned long long>(v));
  };
  print("windows", counts.windows);
  print("distinct", counts.distinct());
  print("at_least_4", counts.seen_at_least(4));
  print("once", counts.once);
  print("partitions", counts.partitions);
  print("passes", counts.passes);
  print("pass_mib", counts.pass_bytes >> 20);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: bench_widecount GENOME K THREADS [BUDGET_MIB]\n");
    return 2;
  }
  const int k = std::stoi(argv[2]);
  WorkerPool pool(static_cast<unsigned>(std::stoul(argv[3])));
  const uint64_t budget = (argc == 5 ? std::stoull(argv[4]) : 4096) << 20;
  const auto start = std::chrono::steady_clock::now();
  PackedGenome genome;
  if (const Status read = genome.read(argv[1], &pool); !read.ok()) {
    std::fprintf(stderr, "%s\n", read.detail().c_str());
    return 1;
  }
  std::printf("read %.3f\n", seconds_since(start));
  return k <= kMaxCodeLength ? count_short(genome, k, pool) : count_wide(genome, k, pool, budget);
}

// Lookups in the presence set of wide members (thresholds/widepresence.h), as the scan
// would make them: one per window, in no order the caches could use.
//   bench_widepresence MEMBERS THREADS [QUERIES]
// Enters MEMBERS random canonical codes of 24 letters, then asks QUERIES (default 20
// million) codes on THREADS threads, random codes (nearly all non-members) and members
// drawn at random, through the filter alone (maybe_contains) and the exact answer
// (contains), each plain and prefetched 16 queries ahead (prefetch(), prefetch_exact()
// for the exact answer). Prints
// "name value" lines: the build's seconds, the bytes held and the filter's stated rate,
// then for each kind of query the millions of lookups a second and the share answered yes.
#include "thresholds/widepresence.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/widecode.h"
#include "core/workers.h"

namespace {

constexpr int kLength = 24;
constexpr size_t kAhead = 16;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <bool Exact, bool Prefetch>
uint64_t hits(const WidePresence& set, const WideCode* q, size_t n) {
  uint64_t yes = 0;
  for (size_t i = 0; i < n; ++i) {
    if constexpr (Prefetch) {
      if (i + kAhead < n) {
        if constexpr (Exact)
          set.prefetch_exact(q[i + kAhead]);
        else
          set.prefetch(q[i + kAhead]);
      }
    }
    yes += Exact ? set.contains(q[i]) : set.maybe_contains(q[i]);
  }
  return yes;
}

template <bool Exact, bool Prefetch>
void measure(const char* name, const WidePresence& set, const std::vector<WideCode>& queries,
             WorkerPool& pool) {
  std::atomic<uint64_t> yes{0};
  const auto start = std::chrono::steady_clock::now();
  pool.run(pool.threads(), [&](size_t part) {
    const auto [a, b] = part_range(queries.size(), pool.threads(), part);
    yes += hits<Exact, Prefetch>(set, queries.data() + a, static_cast<size_t>(b - a));
  });
  const double s = seconds_since(start);
  std::printf("%s %.1f Mlookups/s, %.4f yes\n", name, static_cast<double>(queries.size()) / s / 1e6,
              static_cast<double>(yes.load()) / static_cast<double>(queries.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bench_widepresence MEMBERS THREADS [QUERIES]\n");
    return 2;
  }
  const size_t members = std::stoull(argv[1]);
  WorkerPool pool(static_cast<unsigned>(std::stoul(argv[2])));
  const size_t n = argc == 4 ? std::stoull(argv[3]) : 20000000;
  std::mt19937_64 rng(3);
  std::vector<WideCode> codes(members);
  for (WideCode& c : codes) c = canonical_wide_code(rng() & wide_code_mask(kLength), kLength);
  WidePresence set;
  auto start = std::chrono::steady_clock::now();
  if (const Status made = set.reserve(members); !made.ok()) {
    std::fprintf(stderr, "%s\n", made.detail().c_str());
    return 1;
  }
  for (WideCode c : codes) set.insert(c);
  std::printf("build %.2f s\nbytes %llu (%.1f a member)\nstated_rate %.2e\n", seconds_since(start),
              static_cast<unsigned long long>(set.memory_bytes()),
              static_cast<double>(set.memory_bytes()) / static_cast<double>(members),
              set.false_positive_rate());
  std::vector<WideCode> random(n), chosen(n);
  for (WideCode& c : random) c = canonical_wide_code(rng() & wide_code_mask(kLength), kLength);
  for (WideCode& c : chosen) c = codes[rng() % members];
  measure<false, false>("filter_random", set, random, pool);
  measure<false, true>("filter_random_prefetched", set, random, pool);
  measure<true, false>("exact_random", set, random, pool);
  measure<true, true>("exact_random_prefetched", set, random, pool);
  measure<false, false>("filter_members", set, chosen, pool);
  measure<true, false>("exact_members", set, chosen, pool);
  measure<true, true>("exact_members_prefetched", set, chosen, pool);
  return 0;
}

// The floors under the stages of `mask`: the least work each must do on this machine,
// timed on the same genome and threads, so that a stage's distance to its floor is a
// ratio.
//   bench_floors GENOME K THREADS
// Prints one line per floor, "name seconds":
//   read      reading the file's bytes into memory (no parsing);
//   windows   rolling the canonical code of every window of K letters (the loop every
//             pass over the genome runs), read from the packed words as the passes do;
//   touches   one pass of table touches: a bit set for every window in a table of 4^K / 2
//             bits (the counting table's size for K = 16 is of that order), prefetched in
//             batches, on huge pages where the kernel grants them;
//   lookups   one pass of lookups: a bit tested for every window in a table of 4^K bits
//             (the presence table the scan reads), prefetched the same way;
//   write     writing 64 MiB to a file in the current directory in 4 MiB blocks, per
//             64 MiB (scale it by the bytes the outputs take).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "io/packedstretch.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every window of the genome to f(part, canonical), the pool sharing each chunk.
template <class F>
void each_window(const PackedGenome& genome, int k, WorkerPool& pool, F&& f) {
  const Status done = for_each_window_piece(
      genome, size_t{1} << 22, k, pool,
      [&](size_t part, size_t, uint64_t, const PackedStretch& piece) {
        for_each_canonical_window(piece, k, [&](size_t, uint32_t c) { f(part, c); });
      });
  if (!done.ok()) std::fprintf(stderr, "%s\n", done.detail().c_str());
}

// A thread's running sum, on a cache line of its own.
struct alignas(64) Sum {
  uint64_t value = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_floors GENOME K THREADS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int k = std::stoi(argv[2]);
  WorkerPool pool(static_cast<unsigned>(std::stoul(argv[3])));

  {
    auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      std::perror(argv[1]);
      return 1;
    }
    std::vector<char> buffer(size_t{4} << 20);
    uint64_t total = 0;
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<uint64_t>(got);
    close(fd);
    std::printf("read %.3f\n", seconds_since(start));
  }
  PackedGenome genome;
  if (const Status read = genome.read(path); !read.ok()) {
    std::fprintf(stderr, "%s\n", read.detail().c_str());
    return 1;
  }
  std::vector<Sum> sums(pool.threads());
  {
    auto start = std::chrono::steady_clock::now();
    each_window(genome, k, pool, [&](size_t part, uint32_t c) { sums[part].value += c; });
    std::printf("windows %.3f\n", seconds_since(start));
  }
  const uint64_t bits = (uint64_t{1} << (2 * k)) / 2;
  for (const bool lookups : {false, true}) {
    const uint64_t table_bits = lookups ? 2 * bits : bits;
    ZeroedArray<uint64_t> words;
    if (!words.allocate(table_bits / 64 + 1, "the floor's table").ok()) return 1;
    uint64_t* w = words.data();
    // Touched once before timing, as the stages' tables are (the kernel's page faults are
    // not the floor of a pass).
    pool.run(pool.threads(), [&](size_t part) {
      const auto [a, b] = part_range(words.size(), pool.threads(), part);
      for (uint64_t i = a; i < b; i += 512) w[i] = lookups ? 0x5555555555555555ull : 0;
    });
    std::vector<Sum> hits(pool.threads());
    auto start = std::chrono::steady_clock::now();
    if (lookups) {
      std::vector<std::vector<uint64_t>> batches(pool.threads());
      each_window(genome, k, pool, [&](size_t part, uint32_t c) {
        const uint64_t bit = c;
        __builtin_prefetch(w + (bit >> 6));
        std::vector<uint64_t>& batch = batches[part];
        batch.push_back(bit);
        if (batch.size() == 32) {
          for (uint64_t b : batch) hits[part].value += (w[b >> 6] >> (b & 63)) & 1u;
          batch.clear();
        }
      });
    } else {
      std::vector<std::vector<uint64_t>> batches(pool.threads());
      each_window(genome, k, pool, [&](size_t part, uint32_t c) {
        const uint64_t bit = c % bits;
        __builtin_prefetch(w + (bit >> 6), 1);
        std::vector<uint64_t>& batch = batches[part];
        batch.push_back(bit);
        if (batch.size() == 32) {
          for (uint64_t b : batch)
            __atomic_fetch_or(w + (b >> 6), uint64_t{1} << (b & 63), __ATOMIC_RELAXED);
          batch.clear();
        }
      });
    }
    std::printf("%s %.3f\n", lookups ? "lookups" : "touches", seconds_since(start));
    for (const Sum& h : hits) sums[0].value += h.value;
  }
  {
    std::vector<char> block(size_t{4} << 20, 'A');
    const std::string out = "floor_write.tmp";
    auto start = std::chrono::steady_clock::now();
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    for (int i = 0; i < 16; ++i)
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;
    if (close(fd) != 0) return 1;
    std::printf("write %.3f\n", seconds_since(start));
    unlink(out.c_str());
  }
  std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(sums[0].value));
  return 0;
}

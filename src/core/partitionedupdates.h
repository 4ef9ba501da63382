// Updates of a table far larger than the caches, made by several threads without atomic
// operations. Atomic read-modify-writes on random addresses cost each thread its overlap
// of memory accesses (each one waits for its cache line), so the threads do not share
// words: in a first step each thread files the keys it produces by the part of the table
// they fall in; in a second, each part is updated by one thread from every thread's keys,
// with the prefetching of a single-threaded update. The parts are whole runs of 64 keys,
// so that no two threads write the same 64-bit word of a bit table either.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/largetable.h"
#include "core/workers.h"

// Calls f(slice) for consecutive slices of a stretch of letters (core/oligocode.h), each
// holding whole at most `windows` of its windows of k letters (so consecutive slices
// overlap by k - 1 letters), every window in exactly one slice.
template <class Letters, class F>
void for_each_slice(const Letters& letters, int k, uint64_t windows, F&& f) {
  const uint64_t window = static_cast<uint64_t>(k);
  if (letters.size < window) return;
  const uint64_t total = letters.size - window + 1;
  for (uint64_t first = 0; first < total; first += windows) {
    const uint64_t n = std::min(windows, total - first);
    f(letters.part(static_cast<size_t>(first), static_cast<size_t>(n + window - 1)));
  }
}

class PartitionedUpdates {
 public:
  // For keys below `keys`, produced by `producers` threads (parts of a stretch, or
  // tasks).
  void prepare(uint64_t keys, unsigned producers) {
    // Several parts per thread, so that the threads stay busy when some parts get more
    // keys than others.
    const int part_bits = std::bit_width(std::bit_ceil(uint64_t{producers} * 8)) - 1;
    const int key_bits = keys > 1 ? std::bit_width(keys - 1) : 1;
    shift_ = std::clamp(key_bits - part_bits, 6, 32);
    parts_ = static_cast<size_t>(((keys > 0 ? keys - 1 : 0) >> shift_) + 1);
    producers_ = producers;
    buckets_.resize(parts_ * producers_);
    for (std::vector<uint32_t>& b : buckets_) b.clear();
  }

  size_t parts() const { return parts_; }
  // The part that a key is filed in (and updated with).
  size_t part_of(uint64_t key) const { return static_cast<size_t>(key >> shift_); }

  // Files a key of the producer `producer`.
  void add(unsigned producer, uint64_t key) {
    buckets_[producer * parts_ + static_cast<size_t>(key >> shift_)].push_back(
        static_cast<uint32_t>(key & ((uint64_t{1} << shift_) - 1)));
  }

  // Updates the table from the windows of k letters of a stretch, in rounds: the pool's
  // threads share out each round's windows, file(producer, piece) files the keys of one
  // part, and then every part of the table is updated as apply() does.
  template <class Letters, class File, class Address, class Update>
  void update_from_windows(WorkerPool& pool, const Letters& letters, int k, File&& file,
                           Address&& address, Update&& update) {
    const uint64_t round = kWindowsPerRound * pool.threads();
    for_each_slice(letters, k, round, [&](const Letters& slice) {
      for_each_window_part(pool, slice, k, [&](size_t part, const Letters& piece) {
        file(static_cast<unsigned>(part), piece);
      });
      apply(pool, address, update);
    });
  }

  // Calls update(part, key) for every key filed, each part in one task of the pool;
  // address(key) is the memory the update touches, prefetched a few keys ahead. Empties
  // the files.
  template <class Address, class Update>
  void apply(WorkerPool& pool, Address&& address, Update&& update) {
    pool.run(parts_, [&](size_t part) {
      const uint64_t base = uint64_t{part} << shift_;
      auto apply_one = [&](uint64_t key) { update(part, key); };
      PrefetchedUpdates<decltype(apply_one)> updates(apply_one);
      for (size_t producer = 0; producer < producers_; ++producer) {
        std::vector<uint32_t>& filed = buckets_[producer * parts_ + part];
        for (uint32_t offset : filed) {
          const uint64_t key = base + offset;
          updates.add(key, address(key));
        }
        filed.clear();
      }
      updates.flush();
    });
  }

 private:
  // Windows that each thread files before the parts are updated: few enough that the
  // files stay in the caches (a MiB a thread), enough that handing over costs little.
  static constexpr uint64_t kWindowsPerRound = uint64_t{1} << 18;
  int shift_ = 6;
  size_t parts_ = 0;
  size_t producers_ = 0;
  std::vector<std::vector<uint32_t>> buckets_;  // producer-major
};

// Flags of oligo positions from the presence table: for a stretch of letters, whether the
// oligo that starts at each position is in the table. Shared by every scan of a genome.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/oligocode.h"
#include "core/workers.h"
#include "thresholds/presencetable.h"

// Position flags of one chunk, in batches. A table that fits the caches is looked up at
// once; a larger one through a list of bit indexes, prefetched a few entries ahead, so
// that many lookups wait on memory together. The rolling window always holds the codes of
// k letters, so every bit index is inside the table, and only valid windows are tested.
// The chunk is a stretch of letters of either kind (core/oligocode.h), read through its
// cursor.
template <class Lookup, class Letters>
class ChunkFlagger {
  // The bits of a window's flags: one, or two where the lookup reads a pair (a lookup
  // names the first; the second lies beside it, in the same word).
  static constexpr uint64_t kFlagMask = [] {
    if constexpr (requires { Lookup::kFlagMask; })
      return Lookup::kFlagMask;
    else
      return uint64_t{1};
  }();

 public:
  static constexpr size_t kMaxBatch = size_t{1} << 16;
  static constexpr uint64_t kCachedTableBits = uint64_t{1} << 21;  // 256 KiB

  // Batches of at most `positions` (a chunk's positions).
  ChunkFlagger(const Lookup& lookup, int k, uint64_t table_bits, size_t positions)
      : lookup_(lookup),
        k_(k),
        prefetch_(table_bits > kCachedTableBits),
        batch_(std::min(kMaxBatch, positions)),
        window_(k),
        bits_(prefetch_ ? batch_ : 0),
        valid_(prefetch_ ? batch_ : 0),
        flags_(batch_) {}

  size_t batch() const { return batch_; }

  // Starts a chunk; returns its number of positions.
  uint64_t start(const Letters& letters) {
    window_ = Window(k_);
    if (letters.size < static_cast<size_t>(k_)) return 0;
    cursor_ = letters.cursor();
    cursor_.push(window_, static_cast<size_t>(k_) - 1, [](size_t, bool) {});
    return letters.size - static_cast<size_t>(k_) + 1;
  }

  // Flags of the next n positions (n <= batch()). The window lives in a local while the
  // flags are stored: byte stores could alias a member and force it back to memory. Out
  // of line, so that the loops keep their registers.
  [[gnu::noinline]] const uint8_t* next(size_t n) {
    Cursor cursor = cursor_;
    Window window = window_;
    const Lookup lookup = lookup_;
    const uint64_t* words = lookup.words;
    uint8_t* flags = flags_.data();
    auto test = [words](uint64_t i) -> uint8_t {
      return static_cast<uint8_t>((words[i >> 6] >> (i & 63)) & kFlagMask);
    };
    uint64_t valid_windows = 0;
    if (!prefetch_) {
      cursor.push(window, n, [&](size_t i, bool valid) {
        valid_windows += valid;
        flags[i] = valid ? test(lookup.bit(window.forward(), window.reverse())) : 0;
      });
    } else {
      uint64_t* bits = bits_.data();
      uint8_t* valid = valid_.data();
      cursor.push(window, n, [&](size_t i, bool is_valid) {
        valid[i] = is_valid;
        valid_windows += is_valid;
        bits[i] = lookup.bit(window.forward(), window.reverse());
      });
      constexpr size_t kAhead = 16;
      for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(words + (bits[i + kAhead] >> 6));
        flags[i] = valid[i] ? test(bits[i]) : 0;
      }
    }
    cursor_ = cursor;
    window_ = window;
    valid_windows_ += valid_windows;
    return flags;
  }

  // Windows of k letters A, C, G, T seen so far.
  uint64_t valid_windows() const { return valid_windows_; }

 private:
  using Window = RollingOligo<Lookup::kNeedsReverse>;
  using Cursor = typename Letters::Cursor;
  const Lookup lookup_;
  int k_;
  bool prefetch_;
  size_t batch_;
  Cursor cursor_;
  uint64_t valid_windows_ = 0;
  Window window_;
  std::vector<uint64_t> bits_;
  std::vector<uint8_t> valid_, flags_;
};

// Position flags of a stretch of letters, shared out among the threads of a pool: each
// part of a batch of positions is flagged by a ChunkFlagger of its own, into one array.
template <class Lookup, class Letters>
class SharedFlagger {
 public:
  static constexpr size_t kPartPositions = size_t{1} << 18;

  SharedFlagger(const Lookup& lookup, int k, uint64_t table_bits, unsigned threads)
      : k_(k), flags_(static_cast<size_t>(threads) * kPartPositions) {
    flaggers_.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) flaggers_.emplace_back(lookup, k, table_bits, kPartPositions);
  }

  // Positions flagged at once, at most.
  size_t batch() const { return flags_.size(); }

  // Flags of the n (at most batch()) positions from `first` of `letters`, which holds their
  // windows whole.
  const uint8_t* next(WorkerPool& pool, const Letters& letters, uint64_t first, size_t n) {
    constexpr size_t kLeastPart = size_t{1} << 14;
    const size_t parts = std::clamp<size_t>(n / kLeastPart, 1, flaggers_.size());
    auto flag_part = [&](size_t part) {
      const auto [from, to] = part_range(n, parts, part);
      ChunkFlagger<Lookup, Letters>& flagger = flaggers_[part];
      flagger.start(letters.part(static_cast<size_t>(first + from),
                                 static_cast<size_t>(to - from) + static_cast<size_t>(k_) - 1));
      for (uint64_t done = from; done < to;) {
        const size_t m = static_cast<size_t>(std::min<uint64_t>(flagger.batch(), to - done));
        std::copy_n(flagger.next(m), m, flags_.data() + done);
        done += m;
      }
    };
    if (parts == 1)
      flag_part(0);
    else
      pool.run(parts, flag_part);
    return flags_.data();
  }

  // Windows of k letters A, C, G, T seen so far.
  uint64_t valid_windows() const {
    uint64_t n = 0;
    for (const ChunkFlagger<Lookup, Letters>& f : flaggers_) n += f.valid_windows();
    return n;
  }

 private:
  int k_;
  std::vector<ChunkFlagger<Lookup, Letters>> flaggers_;
  std::vector<uint8_t> flags_;
};

// Calls f(lookup) with the lookup that fits the form of `table`.
template <class F>
decltype(auto) with_table_lookup(const PresenceTable& table, F&& f) {
  const uint64_t* words = table.bits().words();
  if (table.split()) return f(SplitLookup{words, &table.split_index()});
  if (table.one_bit_per_pair()) return f(CanonicalLookup{words});
  return f(CodeLookup{words});
}

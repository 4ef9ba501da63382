// One-pass counting of 16-letter oligos with saturating byte counters.
#include "count/bytecount.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/partitionedupdates.h"
#include "core/splittable.h"
#include "io/packedstretch.h"

namespace {

constexpr uint8_t kSaturated = 255;
// Columns gathered at once for the ordered hand-over: 64 bytes of every row, one cache
// line each, at most 4 Mi oligos.
constexpr uint32_t kBlockColumns = 64;

// The sightings of cells beyond 255, by open addressing, doubled when half full: a
// large genome's repeats pass a byte in millions of cells, hundreds of times each.
class Overflow {
 public:
  void add(uint64_t cell) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& slot = slots_[slot_of(cell)];
    if (slot.cell == kEmpty) slot.cell = cell, ++used_;
    ++slot.count;
  }
  uint64_t count(uint64_t cell) const {
    if (slots_.empty()) return 0;
    const Slot& slot = slots_[slot_of(cell)];
    return slot.cell == cell ? slot.count : 0;
  }

 private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  struct Slot {
    uint64_t cell = kEmpty;
    uint64_t count = 0;
  };
  size_t slot_of(uint64_t cell) const {
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>((cell * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[at].cell != kEmpty && slots_[at].cell != cell) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(slots_.size());
    for (const Slot& slot : old)
      if (slot.cell != kEmpty) slots_[slot_of(slot.cell)] = slot;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
  int shift_ = 64;
};

// The counters and the counts beyond a byte, by part of the table.
class ByteCounters {
 public:
  Status allocate(size_t parts) {
    overflow_.assign(std::max<size_t>(parts, 1), {});
    return bytes_.allocate(kSplitCells, "the counters of one-pass counting");
  }
  uint8_t* address(uint64_t cell) { return bytes_.data() + cell; }
  const uint8_t* address(uint64_t cell) const { return bytes_.data() + cell; }
  void count(size_t part, uint64_t cell) {
    uint8_t& c = bytes_[cell];
    if (c < kSaturated) {
      ++c;
    } else {
      overflow_[part].add(cell);
    }
  }
  uint64_t count_at(size_t part, uint64_t cell) const {
    const uint8_t c = bytes_[cell];
    if (c < kSaturated) return c;
    return kSaturated + overflow_[part].count(cell);
  }
  uint8_t byte(uint64_t cell) const { return bytes_[cell]; }

 private:
  ZeroedArray<uint8_t> bytes_;
  std::vector<Overflow> overflow_;
};

}  // namespace

bool one_pass_counting_pays(uint64_t windows) {
  // The two-pass method's table takes a quarter of these bytes, and its counters four
  // bytes for each oligo seen twice, about a third of the windows of a large genome.
  return windows >= kSplitCells / 4 && available_memory() >= 2 * kSplitCells;
}

namespace {

// One block of columns gathered across the rows.
struct GatheredBlock {
  std::vector<std::pair<uint32_t, uint64_t>> found, ordered;  // (code, count)
  std::vector<uint8_t> kept;  // judged on the block's thread, when the sink allows it
};

// The counting of one genome: the pass over its windows, then the hand-over.
class OnePassCounter {
 public:
  OnePassCounter(const SplitIndex& index, WorkerPool& pool) : index_(index), pool_(pool) {}

  Status allocate() {
    if (!alone()) by_part_.prepare(kSplitCells, pool_.threads());
    return counters_.allocate(alone() ? 1 : by_part_.parts());
  }

  // Counts the windows of one chunk of letters.
  void count(const PackedStretch& letters) {
    if (alone()) {
      auto count_one = [&](uint64_t cell) { counters_.count(0, cell); };
      PrefetchedUpdates<decltype(count_one)> updates(count_one);
      for_each_canonical_window(letters, kSplitLength, [&](size_t, uint32_t canonical) {
        const uint64_t cell = index_.linear_index(canonical);
        updates.add(cell, counters_.address(cell));
      });
      updates.flush();
      return;
    }
    by_part_.update_from_windows(
        pool_, letters, kSplitLength,
        [&](unsigned producer, const PackedStretch& piece) {
          for_each_canonical_window(piece, kSplitLength, [&](size_t, uint32_t canonical) {
            by_part_.add(producer, index_.linear_index(canonical));
          });
        },
        [&](uint64_t cell) { return counters_.address(cell); },
        [&](size_t part, uint64_t cell) { counters_.count(part, cell); });
  }

  // Ascending codes go column by column, a column's oligos lying in every row: blocks of
  // columns are gathered across the rows, as many blocks at once as the pool has threads,
  // and handed on in order.
  Status hand_over(CountCollector& out) {
    const bool judged_here = out.judges_in_parallel();
    std::vector<GatheredBlock> gathered(pool_.threads());
    constexpr uint32_t kBlocks = kSplitRows / kBlockColumns;
    for (uint32_t next = 0; next < kBlocks; next += static_cast<uint32_t>(gathered.size())) {
      const size_t group = std::min<size_t>(gathered.size(), kBlocks - next);
      pool_.run(group, [&](size_t i) {
        GatheredBlock& block = gathered[i];
        gather((next + static_cast<uint32_t>(i)) * kBlockColumns, block);
        block.kept.clear();
        if (!judged_here) return;
        CountCollector::Judge judge = out.judge();
        for (const auto& [code, count] : block.ordered) block.kept.push_back(judge.keep(code, count));
      });
      for (size_t i = 0; i < group; ++i) {
        const GatheredBlock& block = gathered[i];
        for (size_t e = 0; e < block.ordered.size(); ++e) {
          const auto [code, count] = block.ordered[e];
          if (!(judged_here ? out.add_judged(code, count, block.kept[e]) : out.add(code, count)))
            return out.status();
        }
      }
    }
    return {};
  }

 private:
  bool alone() const { return pool_.threads() == 1; }
  size_t part_of(uint64_t cell) const { return alone() ? 0 : by_part_.part_of(cell); }

  // The oligos seen twice or more of columns [first, first + kBlockColumns). The rows come
  // in ascending order, so a stable placement by column (a counting sort) orders them by
  // code.
  void gather(uint32_t first, GatheredBlock& block) const {
    block.found.clear();
    const uint32_t last = first + kBlockColumns;
    // The rows lie far apart, too far for the hardware to fetch them ahead: each block's
    // bytes (one or two cache lines) are asked for kAheadRows rows ahead.
    constexpr uint32_t kAheadRows = 16;
    for (uint32_t r = 0; r < kSplitRows; ++r) {
      if (r + kAheadRows < kSplitRows && first < index_.row_cells(r + kAheadRows)) {
        const uint8_t* ahead = counters_.address(index_.row_start(r + kAheadRows) + first);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + kBlockColumns - 1);
      }
      const uint32_t cells = index_.row_cells(r);
      if (first >= cells) continue;
      const uint64_t start = index_.row_start(r);
      const uint32_t end = std::min(last, cells);
      for (uint32_t column = first; column < end;) {
        // Eight counters at a time, skipped while none holds 2 or more.
        if (column + 8 <= end) {
          uint64_t eight;
          std::memcpy(&eight, counters_.address(start + column), 8);
          if ((eight & 0xFEFEFEFEFEFEFEFEull) == 0) {
            column += 8;
            continue;
          }
        }
        const uint64_t cell = start + column;
        if (counters_.byte(cell) >= 2)
          block.found.push_back(
              {SplitIndex::code_at(r, column), counters_.count_at(part_of(cell), cell)});
        ++column;
      }
    }
    uint64_t per_column[kBlockColumns + 1] = {};
    for (const auto& entry : block.found)
      ++per_column[SplitIndex::column_of(entry.first) - first + 1];
    for (uint32_t c = 1; c <= kBlockColumns; ++c) per_column[c] += per_column[c - 1];
    block.ordered.resize(block.found.size());
    for (const auto& entry : block.found)
      block.ordered[per_column[SplitIndex::column_of(entry.first) - first]++] = entry;
  }

  const SplitIndex& index_;
  WorkerPool& pool_;
  PartitionedUpdates by_part_;
  ByteCounters counters_;
};

}  // namespace

Status count_16_letter_oligos_in_one_pass(const PackedGenome& genome, size_t chunk_letters,
                                          WorkerPool& pool, CountCollector& out,
                                          const ProgressHook* progress) {
  SplitIndex index;
  if (Status built = index.build(); !built.ok()) return built;
  OnePassCounter counter(index, pool);
  if (Status allocated = counter.allocate(); !allocated.ok()) return allocated;
  const PackedChunks source{genome, chunk_letters, kSplitLength, progress};
  if (Status counted = source.for_each([&](const PackedStretch& letters) {
        counter.count(letters);
        return Status{};
      });
      !counted.ok())
    return counted;
  return counter.hand_over(out);
}

// Two-pass counting of canonical oligos with presence bits and ranked counters.
#include "count/twopasscount.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/partitionedupdates.h"
#include "core/splittable.h"
#include "core/workers.h"
#include "count/counting.h"
#include "io/packedstretch.h"
#include "io/runfiles.h"
#include "io/runfilewriters.h"

namespace {

// Two words per 64 table positions (see the header). `twice` marks the positions seen
// twice or more; in the first pass `once_or_rank` marks those seen at all, and once the
// pass is done it holds instead the number of twice bits in the cells before, so that the
// second pass ranks a position with one popcount.
struct SightingCell {
  uint64_t once_or_rank = 0;
  uint64_t twice = 0;
};

inline uint64_t bit_of(uint64_t position) {
  return uint64_t{1} << (position & 63);
}

// k up to 15: one row, the column is the canonical code.
struct CodeSpace {
  int k;
  uint64_t positions() const { return code_space(k); }
  uint32_t rows() const { return 1; }
  uint64_t row_start(uint32_t) const { return 0; }
  uint64_t row_cells(uint32_t) const { return positions(); }
  uint32_t row(uint32_t) const { return 0; }
  uint64_t position(uint32_t canonical) const { return canonical; }
  uint32_t code(uint32_t, uint64_t column) const { return static_cast<uint32_t>(column); }
};

// k = 16: the rows and linear indexes of the split table. The length is a constant, so that
// the window loops are compiled for it.
struct SplitSpace {
  static constexpr int k = kSplitLength;
  const SplitIndex& index;
  uint64_t positions() const { return kSplitCells; }
  uint32_t rows() const { return kSplitRows; }
  uint64_t row_start(uint32_t r) const { return index.row_start(r); }
  uint64_t row_cells(uint32_t r) const { return index.row_cells(r); }
  uint32_t row(uint32_t canonical) const { return SplitIndex::row_of(canonical); }
  uint64_t position(uint32_t canonical) const { return index.linear_index(canonical); }
  uint32_t code(uint32_t r, uint64_t column) const {
    return SplitIndex::code_at(r, static_cast<uint32_t>(column));
  }
};

class SeenTwiceTable {
 public:
  Status allocate(uint64_t positions) {
    return cells_.allocate((positions + 63) / 64, "the presence table of counting");
  }
  SightingCell* data() { return cells_.data(); }

  // After the first pass: keep the "twice" bits and rank them. Returns how many.
  uint64_t rank_twice() {
    uint64_t total = 0;
    for (size_t w = 0; w < cells_.size(); ++w) {
      cells_[w].once_or_rank = total;
      total += static_cast<uint64_t>(popcount64(cells_[w].twice));
    }
    total_ = total;
    return total;
  }
  const SightingCell* word_address(uint64_t position) const {
    return cells_.data() + (position >> 6);
  }
  bool twice(uint64_t position) const { return cells_[position >> 6].twice & bit_of(position); }
  // Oligos seen twice at positions below `position` (a position of the table).
  uint64_t rank(uint64_t position) const {
    const SightingCell& c = cells_[position >> 6];
    return c.once_or_rank + static_cast<uint64_t>(popcount64(c.twice & (bit_of(position) - 1)));
  }
  // The same for any position up to the end of the table.
  uint64_t rank_up_to(uint64_t position) const {
    return (position >> 6) < cells_.size() ? rank(position) : total_;
  }
  // Calls f(position) for every twice bit in [from, to), ascending.
  template <class F>
  void for_each_twice(uint64_t from, uint64_t to, F&& f) const {
    for (uint64_t w = from >> 6; w < (to + 63) >> 6; ++w) {
      uint64_t bits = cells_[w].twice;
      if (w == from >> 6) bits &= ~(bit_of(from) - 1);
      if (w == (to - 1) >> 6 && (to & 63) != 0) bits &= bit_of(to) - 1;
      for (; bits != 0; bits &= bits - 1)
        f((w << 6) + static_cast<uint64_t>(__builtin_ctzll(bits)));
    }
  }

 private:
  ZeroedArray<SightingCell> cells_;
  uint64_t total_ = 0;
};

// ---- First pass ----------------------------------------------------------------------

// Marks a sighting of `position`: its "once" bit, and its "twice" bit when "once" was set.
struct MarkSighting {
  SightingCell* cells;
  void operator()(uint64_t position) const {
    SightingCell& c = cells[position >> 6];
    const uint64_t bit = bit_of(position);
    c.twice |= c.once_or_rank & bit;  // a second sighting
    c.once_or_rank |= bit;
  }
};

template <class Space, class Letters>
[[gnu::noinline]] void mark_windows(const Space& space, const Letters& letters,
                                    SightingCell* cells) {
  PrefetchedUpdates<MarkSighting> updates(MarkSighting{cells});
  for_each_canonical_window(letters, space.k, [&](size_t, uint32_t canonical) {
    const uint64_t position = space.position(canonical);
    updates.add(position, cells + (position >> 6));
  });
  updates.flush();
}

// With the pool's threads: the parts of a chunk file their table positions, and each part
// of the table is marked by one thread.
template <class Space, class Letters>
[[gnu::noinline]] void file_windows(const Space& space, const Letters& letters, unsigned producer,
                                    PartitionedUpdates& by_part) {
  for_each_canonical_window(letters, space.k, [&](size_t, uint32_t canonical) {
    by_part.add(producer, space.position(canonical));
  });
}

template <class Source, class Space>
Status first_pass(const Source& source, const Space& space, WorkerPool& pool,
                  SeenTwiceTable& table) {
  SightingCell* cells = table.data();
  PartitionedUpdates by_part;
  by_part.prepare(space.positions(), pool.threads());
  return source.for_each([&](const auto& letters) {
    if (pool.threads() == 1) {
      mark_windows(space, letters, cells);
      return Status{};
    }
    const MarkSighting mark{cells};
    by_part.update_from_windows(
        pool, letters, space.k,
        [&](unsigned producer, const auto& piece) {
          file_windows(space, piece, producer, by_part);
        },
        [cells](uint64_t position) { return cells + (position >> 6); },
        [mark](size_t, uint64_t position) { mark(position); });
    return Status{};
  });
}

// "temp.index": the oligos seen at least twice, ascending; k letters and a line feed each
// for k < 16, linear indexes each followed by a blank for k = 16.
Status write_temp_index(const SeenTwiceTable& table, uint64_t positions, int k) {
  BufferedWriter out;
  if (Status opened = out.open(kTempIndexName); !opened.ok()) return opened;
  bool ok = true;
  table.for_each_twice(0, positions, [&](uint64_t position) {
    if (!ok || !(ok = out.reserve(32))) return;
    char* p = out.cursor();
    if (k == kSplitLength) {
      p = append_decimal(p, position);
      *p++ = ' ';
    } else {
      decode_oligo(p, static_cast<uint32_t>(position), k);
      p += k;
      *p++ = '\n';
    }
    out.advance_to(p);
  });
  if (!ok) return out.status();
  return out.commit();
}

// ---- Batches of columns ----------------------------------------------------------------

// A batch counts the oligos of columns [first, last). For each row, the counter slot of a
// position is row_base[r] + rank(position) - row_rank[r]: the batch's positions of one row
// are consecutive, and so are their ranks.
struct Batch {
  uint64_t first = 0, last = 0;
  uint64_t entries = 0;
  std::vector<uint64_t> row_base, row_rank;
};

using ColumnRanges = std::vector<std::pair<uint64_t, uint64_t>>;

template <class Space>
void prepare_batch(const Space& space, const SeenTwiceTable& table, Batch& batch) {
  batch.row_base.assign(space.rows(), 0);
  batch.row_rank.assign(space.rows(), 0);
  uint64_t total = 0;
  for (uint32_t r = 0; r < space.rows(); ++r) {
    const uint64_t start = space.row_start(r), cells = space.row_cells(r);
    if (batch.first >= cells) continue;
    const uint64_t from = table.rank_up_to(start + batch.first);
    const uint64_t to = table.rank_up_to(start + std::min(batch.last, cells));
    batch.row_base[r] = total;
    batch.row_rank[r] = from;
    total += to - from;
  }
  batch.entries = total;
}

// Column ranges of at most `limit` counted oligos each (a single column may hold more).
ColumnRanges column_batches(const std::vector<uint64_t>& per_column, uint64_t limit) {
  ColumnRanges batches;
  uint64_t first = 0, held = 0;
  for (uint64_t c = 0; c < per_column.size(); ++c) {
    if (held + per_column[c] > limit && c > first) {
      batches.push_back({first, c});
      first = c;
      held = 0;
    }
    held += per_column[c];
  }
  batches.push_back({first, per_column.size()});
  return batches;
}

// One row: batches end at word boundaries, found through the ranks kept per word.
ColumnRanges plan_batches(const CodeSpace& space, const SeenTwiceTable& table, uint64_t limit,
                          std::vector<uint64_t>&) {
  if (table.rank_up_to(space.positions()) <= limit) return {{0, space.positions()}};
  ColumnRanges batches;
  uint64_t first = 0;
  for (uint64_t position = 64; position < space.positions(); position += 64) {
    // The word at `position` joins the batch unless that takes it beyond the limit.
    if (table.rank_up_to(position + 64) - table.rank_up_to(first) > limit) {
      batches.push_back({first, position});
      first = position;
    }
  }
  batches.push_back({first, space.positions()});
  return batches;
}

ColumnRanges plan_batches(const SplitSpace& space, const SeenTwiceTable& table, uint64_t limit,
                          std::vector<uint64_t>& per_column) {
  per_column.assign(kSplitRows, 0);
  for (uint32_t r = 0; r < space.rows(); ++r) {
    const uint64_t start = space.row_start(r);
    table.for_each_twice(start, start + space.row_cells(r),
                         [&](uint64_t position) { ++per_column[position - start]; });
  }
  return column_batches(per_column, limit);
}

// ---- Second pass -----------------------------------------------------------------------

// The lookups of one part of a chunk in the second pass, in two steps, each prefetched
// ahead: the table word, then the counter. Alone, a part increments the counters itself;
// with other threads, it files the counter slots, and each part of the counters is
// incremented by one thread.
template <class Space, class Counter>
class SecondPassPart {
 public:
  SecondPassPart() : positions_(kQueue), slots_(kQueue), rows_(kQueue) {}

  template <class Letters>
  [[gnu::noinline]] void count(const Space& space, const SeenTwiceTable& table,
                               const Batch& batch, const Letters& letters, Counter* counts,
                               PartitionedUpdates* by_part, unsigned producer) {
    for_each_canonical_window(letters, space.k, [&](size_t, uint32_t canonical) {
      const uint32_t r = space.row(canonical);
      const uint64_t position = space.position(canonical);
      const uint64_t column = position - space.row_start(r);
      if (column < batch.first || column >= batch.last) return;
      positions_[queued_] = position;
      rows_[queued_] = r;
      if (++queued_ == kQueue) drain(table, batch, counts, by_part, producer);
    });
    drain(table, batch, counts, by_part, producer);
  }

 private:
  static constexpr size_t kQueue = 4096, kAhead = 16;

  void drain(const SeenTwiceTable& table, const Batch& batch, Counter* counts,
             PartitionedUpdates* by_part, unsigned producer) {
    size_t found = 0;
    for (size_t i = 0; i < queued_; ++i) {
      if (i + kAhead < queued_) __builtin_prefetch(table.word_address(positions_[i + kAhead]));
      const uint64_t position = positions_[i];
      if (!table.twice(position)) continue;
      slots_[found++] =
          batch.row_base[rows_[i]] + table.rank(position) - batch.row_rank[rows_[i]];
    }
    if (by_part != nullptr) {
      for (size_t i = 0; i < found; ++i) by_part->add(producer, slots_[i]);
    } else {
      for (size_t i = 0; i < found; ++i) {
        if (i + kAhead < found) __builtin_prefetch(counts + slots_[i + kAhead], 1);
        ++counts[slots_[i]];
      }
    }
    queued_ = 0;
  }

  std::vector<uint64_t> positions_, slots_;
  std::vector<uint32_t> rows_;
  size_t queued_ = 0;
};

template <class Source, class Space, class Counter>
Status second_pass(const Source& source, const Space& space, WorkerPool& pool,
                   const SeenTwiceTable& table, const Batch& batch, Counter* counts) {
  std::vector<SecondPassPart<Space, Counter>> parts(pool.threads());
  if (pool.threads() == 1)
    return source.for_each([&](const auto& letters) {
      parts[0].count(space, table, batch, letters, counts, nullptr, 0);
      return Status{};
    });
  PartitionedUpdates by_part;
  by_part.prepare(batch.entries, pool.threads());
  return source.for_each([&](const auto& letters) {
    by_part.update_from_windows(
        pool, letters, space.k,
        [&](unsigned producer, const auto& piece) {
          parts[producer].count(space, table, batch, piece, counts, &by_part, producer);
        },
        [counts](uint64_t slot) { return counts + slot; },
        [counts](size_t, uint64_t slot) { ++counts[slot]; });
    return Status{};
  });
}

// ---- Output ------------------------------------------------------------------------------

// One row: positions ascend with the codes, and so do the counter slots.
template <class Counter, class Sink>
Status write_batch(const CodeSpace& space, const SeenTwiceTable& table, const Batch& batch,
                   const Counter* counts, const std::vector<uint64_t>&, WorkerPool&, Sink& out) {
  uint64_t slot = 0;
  bool ok = true;
  table.for_each_twice(batch.first, batch.last, [&](uint64_t position) {
    ok = ok && out.add(space.code(0, position), counts[slot++]);
  });
  return ok ? Status{} : out.status();
}

// The split table holds a column's oligos in different rows; ascending codes go column by
// column. Blocks of columns are gathered across all rows and sorted, as many blocks at
// once as the pool has threads, and handed on in order.
template <class Counter, class Sink>
Status write_batch(const SplitSpace& space, const SeenTwiceTable& table, const Batch& batch,
                   const Counter* counts, const std::vector<uint64_t>& per_column,
                   WorkerPool& pool, Sink& out) {
  constexpr uint64_t kBlockEntries = uint64_t{1} << 22;
  ColumnRanges blocks;
  for (uint64_t first = batch.first; first < batch.last;) {
    uint64_t last = first, held = 0;
    while (last < batch.last && (last == first || held + per_column[last] <= kBlockEntries))
      held += per_column[last++];
    blocks.push_back({first, last});
    first = last;
  }
  std::vector<std::vector<std::pair<uint32_t, Counter>>> gathered(pool.threads());
  // In memory, the oligos are judged on the threads that gather them, where the sink allows.
  constexpr bool kCollector = std::is_same_v<Sink, CountCollector>;
  bool judged_here = false;
  if constexpr (kCollector) judged_here = out.judges_in_parallel();
  std::vector<std::vector<uint8_t>> kept(pool.threads());
  auto gather = [&](const std::pair<uint64_t, uint64_t>& columns,
                    std::vector<std::pair<uint32_t, Counter>>& block, std::vector<uint8_t>& keep) {
    const auto [first, last] = columns;
    block.clear();
    for (uint32_t r = 0; r < space.rows(); ++r) {
      const uint64_t start = space.row_start(r), cells = space.row_cells(r);
      if (first >= cells) continue;
      const uint64_t from = start + first, to = start + std::min(last, cells);
      table.for_each_twice(from, to, [&](uint64_t position) {
        const uint64_t slot = batch.row_base[r] + table.rank(position) - batch.row_rank[r];
        block.push_back({space.code(r, position - start), counts[slot]});
      });
    }
    std::sort(block.begin(), block.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    keep.clear();
    if constexpr (kCollector) {
      if (judged_here) {
        CountCollector::Judge judge = out.judge();
        for (const auto& [code, count] : block) keep.push_back(judge.keep(code, count));
      }
    }
  };
  for (size_t next = 0; next < blocks.size(); next += gathered.size()) {
    const size_t group = std::min(gathered.size(), blocks.size() - next);
    pool.run(group, [&](size_t i) { gather(blocks[next + i], gathered[i], kept[i]); });
    for (size_t i = 0; i < group; ++i)
      for (size_t e = 0; e < gathered[i].size(); ++e) {
        const auto [code, count] = gathered[i][e];
        bool added = false;
        if constexpr (kCollector)
          added = judged_here ? out.add_judged(code, count, kept[i][e]) : out.add(code, count);
        else
          added = out.add(code, count);
        if (!added) return out.status();
      }
  }
  return {};
}

// Counters at once: what half the available memory holds, and never fewer than a column.
uint64_t default_batch_limit(size_t counter_bytes) {
  return std::max<uint64_t>(available_memory() / 2 / counter_bytes, kSplitRows);
}

// Counts in two passes over `source` and hands the oligos seen at least twice to the sink
// that open_sink() opens, in ascending code order; `write_index` also writes "temp.index".
template <class Counter, class Source, class Space, class OpenSink>
Status count_in(const Source& source, const Space& space, WorkerPool& pool, size_t batch_limit,
                bool write_index, OpenSink&& open_sink) {
  SeenTwiceTable table;
  if (Status allocated = table.allocate(space.positions()); !allocated.ok()) return allocated;
  if (Status first = first_pass(source, space, pool, table); !first.ok()) return first;
  table.rank_twice();
  if (write_index)
    if (Status listed = write_temp_index(table, space.positions(), space.k); !listed.ok())
      return listed;

  const uint64_t limit = batch_limit != 0 ? batch_limit : default_batch_limit(sizeof(Counter));
  std::vector<uint64_t> per_column;
  const ColumnRanges batches = plan_batches(space, table, limit, per_column);

  auto& out = open_sink();
  if (!out.status().ok()) return out.status();
  for (const auto& [first, last] : batches) {
    Batch batch;
    batch.first = first;
    batch.last = last;
    prepare_batch(space, table, batch);
    if (batch.entries == 0) continue;
    ZeroedArray<Counter> counts;
    if (Status allocated = counts.allocate(batch.entries, "the counters"); !allocated.ok())
      return allocated;
    if (Status counted = second_pass(source, space, pool, table, batch, counts.data());
        !counted.ok())
      return counted;
    if (Status written = write_batch(space, table, batch, counts.data(), per_column, pool, out);
        !written.ok())
      return written;
  }
  return {};
}

template <class Space>
Status count_with(CountingInput& input, const Space& space, const RunSettings& s) {
  ByteBuffer buffer;
  if (Status allocated = allocate_chunk_buffer(buffer, static_cast<size_t>(s.chunk_bytes));
      !allocated.ok())
    return allocated;
  const FileChunks source{input.genome.get(), input.name, buffer, s.k, s.genome_bytes};
  return with_counter_for(window_bound(source.file, s.genome_bytes, s.k), [&]<class Counter>() {
    const std::clock_t start = std::clock();
    CountFileWriter out(s.k);
    Status opened;
    auto open_sink = [&]() -> CountFileWriter& {
      opened = out.open(s.count_file);
      return out;
    };
    WorkerPool pool(s.threads);
    Status counted = count_in<Counter>(source, space, pool, s.batch_limit, true, open_sink);
    if (!opened.ok()) return opened;
    if (!counted.ok()) return counted;
    if (Status committed = out.commit(); !committed.ok()) return committed;
    return append_timing_line(input.time_log, s.k, start);
  });
}

template <class Space>
Status count_packed_with(const PackedGenome& genome, const Space& space, size_t chunk_letters,
                         WorkerPool& pool, size_t batch_limit, CountCollector& out,
                         const ProgressHook* progress) {
  const PackedChunks source{genome, chunk_letters, space.k, progress};
  return with_counter_for(genome.letters(), [&]<class Counter>() {
    return count_in<Counter>(source, space, pool, batch_limit, false,
                             [&]() -> CountCollector& { return out; });
  });
}

}  // namespace

Status count_canonical(const RunSettings& s) {
  CountingInput input;
  if (Status opened = open_counting_input(s, input); !opened.ok()) return opened;
  Status counted;
  if (s.k == kSplitLength) {
    SplitIndex index;
    if (Status built = index.build(); !built.ok()) return built;
    counted = count_with(input, SplitSpace{index}, s);
  } else {
    counted = count_with(input, CodeSpace{s.k}, s);
  }
  if (!counted.ok()) return counted;
  return input.time_log.close();
}

Status count_canonical_in_memory(const PackedGenome& genome, int k, size_t chunk_letters,
                                 WorkerPool& pool, size_t batch_limit, CountCollector& out,
                                 const ProgressHook* progress) {
  if (k == kSplitLength) {
    SplitIndex index;
    if (Status built = index.build(); !built.ok()) return built;
    return count_packed_with(genome, SplitSpace{index}, chunk_letters, pool, batch_limit, out,
                             progress);
  }
  return count_packed_with(genome, CodeSpace{k}, chunk_letters, pool, batch_limit, out,
                           progress);
}

// Direct counting (k <= 13) into a flat table of 4^k counters.
#include "count/directcount.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/partitionedupdates.h"
#include "core/workers.h"
#include "count/counting.h"
#include "io/runfilewriters.h"

namespace {

// Each counter is incremented a few windows after its slot was prefetched: in tables
// beyond the caches every increment would otherwise wait on memory alone. Kept out of line:
// inlined into the stage, the loop lost its registers to the stage's other state.
template <class Counter>
[[gnu::noinline]] void count_windows(const LetterBytes& letters, int k, Counter* table) {
  auto increment = [table](uint64_t code) { ++table[code]; };
  PrefetchedUpdates<decltype(increment)> updates(increment);
  for_each_valid_window(letters, k,
                        [&](size_t, uint32_t code) { updates.add(code, table + code); });
  updates.flush();
}

// The same with the pool's threads: each part of the chunk files its codes by the part of
// the table they fall in, and each part of the table is counted by one thread.
template <class Counter>
void count_windows_shared(const LetterBytes& letters, int k, WorkerPool& pool,
                          PartitionedUpdates& by_part, Counter* table) {
  by_part.update_from_windows(
      pool, letters, k,
      [&](unsigned producer, const LetterBytes& piece) {
        for_each_valid_window(piece, k, [&](size_t, uint32_t code) { by_part.add(producer, code); });
      },
      [table](uint64_t code) { return table + code; },
      [table](size_t, uint64_t code) { ++table[code]; });
}

// Hands the oligos seen at least twice to `out` (a count file writer or a collector).
template <class Counter, class Sink>
[[gnu::noinline]] Status emit_counts(const ZeroedArray<Counter>& table, Sink& out) {
  for (uint64_t code = 0; code < table.size(); ++code)
    if (table[code] >= 2 && !out.add(static_cast<uint32_t>(code), table[code])) return out.status();
  return {};
}

template <class Counter, class Source>
Status count_table(const Source& source, int k, WorkerPool& pool, ZeroedArray<Counter>& table) {
  if (Status s1 = table.allocate(code_space(k), "the counter table"); !s1.ok()) return s1;
  PartitionedUpdates by_part;
  by_part.prepare(code_space(k), pool.threads());
  return source.for_each([&](const LetterBytes& letters) {
    if (pool.threads() == 1)
      count_windows(letters, k, table.data());
    else
      count_windows_shared(letters, k, pool, by_part, table.data());
    return Status{};
  });
}

void print_chunk_done() {
  std::printf("%s", kReadPatternsCompleted);
  std::fflush(stdout);
}

template <class Counter>
Status count_with(CountingInput& input, const RunSettings& s) {
  const std::clock_t start = std::clock();
  ByteBuffer buffer;
  if (Status s2 = allocate_chunk_buffer(buffer, static_cast<size_t>(s.chunk_bytes)); !s2.ok())
    return s2;
  const FileChunks source{input.genome.get(), input.name, buffer, s.k, s.genome_bytes,
                          print_chunk_done};
  ZeroedArray<Counter> table;
  WorkerPool pool(s.threads);
  if (Status counted = count_table(source, s.k, pool, table); !counted.ok()) return counted;
  CountFileWriter out(s.k);
  if (Status opened = out.open(s.count_file); !opened.ok()) return opened;
  if (Status emitted = emit_counts(table, out); !emitted.ok()) return emitted;
  if (Status committed = out.commit(); !committed.ok()) return committed;
  return append_timing_line(input.time_log, s.k, start);
}

}  // namespace

Status count_direct(const RunSettings& s) {
  CountingInput input;
  if (Status opened = open_counting_input(s, input); !opened.ok()) return opened;
  const Status counted =
      with_counter_for(window_bound(input.genome.get(), s.genome_bytes, s.k),
                       [&]<class Counter>() { return count_with<Counter>(input, s); });
  if (!counted.ok()) return counted;
  return input.time_log.close();
}

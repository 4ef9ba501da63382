// Stretches of the in-memory genome read straight from its 2-bit words. The passes of
// `mask` over the genome's oligos (counting, the background, the scan and its sample, the
// trimming of region edges, the member oligos of regions, the library's seed copies) roll
// their codes here, with no letter unpacked and no byte looked up again; those that need
// the letters themselves (the copies the library aligns, the period at a region's end, the
// masked genome) copy them. The runs of other letters break the windows that hold them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/oligocode.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"

// Pushes the letters of genome positions [a, b), every one A, C, G or T, from the packed
// `words` into `window` (a RollingOligo), a word at a time, calling f(position, valid)
// after each with whether the window that ends with it is valid. The position lives in a
// local, so that the stores of f cannot make it go back to memory.
template <class Window, class F>
[[gnu::always_inline]] inline void push_packed_letters(const uint64_t* words, uint64_t a,
                                                       uint64_t b, Window& window, F&& f) {
  for (uint64_t p = a; p < b;) {
    uint64_t word = words[p >> 5] << (2 * (p & 31));
    const uint64_t word_end = std::min(b, (p | 31) + 1);
    for (; p < word_end; ++p) {
      const uint32_t code = static_cast<uint32_t>(word >> 62);
      word <<= 2;
      f(p, window.push_code(code));
    }
  }
}

// Genome positions [from, from + size), which lie in one record: a stretch of letters as
// core/oligocode.h has them.
struct PackedStretch {
  const PackedGenome* genome = nullptr;
  uint64_t from = 0;
  size_t size = 0;

  PackedStretch part(size_t first, size_t n) const { return {genome, from + first, n}; }
  // Where this stretch, a part of `whole`, begins in it.
  size_t offset_in(const PackedStretch& whole) const {
    return static_cast<size_t>(from - whole.from);
  }

  // Pushes the letters into a rolling window a batch at a time, for a pass that stops and
  // goes on: the letters between two runs of other letters go in word by word, with no
  // test of each against the runs.
  class Cursor {
   public:
    Cursor() = default;
    explicit Cursor(const PackedStretch& s)
        : words_(s.genome->words()), at_(s.from), runs_(s.genome->other_runs_from(s.from)) {
      next_run();
    }

    // Pushes the next n letters into `window` (a RollingOligo), calling f(i, valid) after
    // the i-th with whether the window that ends with it is valid.
    template <class Window, class F>
    void push(Window& window, size_t n, F&& f) {
      const uint64_t first = at_, end = at_ + n;
      uint64_t at = at_;
      while (at < end) {
        if (at >= run_start_) {  // in a run: no window holding its letters is valid
          const uint64_t stop = std::min(end, run_end_);
          window.break_window();
          for (; at < stop; ++at) f(static_cast<size_t>(at - first), false);
          if (at == run_end_) {
            at_ = at;
            next_run();
          }
          continue;
        }
        const uint64_t stop = std::min(end, run_start_);
        push_packed_letters(words_, at, stop, window, [&](uint64_t p, bool valid) {
          f(static_cast<size_t>(p - first), valid);
        });
        at = stop;
      }
      at_ = at;
    }

   private:
    // The run in view becomes the first that ends past the cursor, or none.
    void next_run() {
      OtherRun run;
      while (runs_.next(run))
        if (run.start + run.length > at_) {
          run_start_ = run.start;
          run_end_ = run.start + run.length;
          return;
        }
      run_start_ = run_end_ = UINT64_MAX;
    }

    const uint64_t* words_ = nullptr;
    uint64_t at_ = 0;
    uint64_t run_start_ = UINT64_MAX, run_end_ = UINT64_MAX;  // of the run in view
    OtherRuns::Reader runs_;
  };
  Cursor cursor() const { return Cursor(*this); }

  // Calls f(start, forward, reverse) for every window of k letters A, C, G, T, in
  // increasing order of its start (from 0 at `from`); `reverse` is 0 unless WithReverse.
  // Codes of type Code.
  template <bool WithReverse, class Code = uint32_t, class F>
  void for_each_window(int k, F&& f) const {
    RollingOligo<WithReverse, Code> window(k);
    const uint64_t* words = genome->words();
    const uint64_t end = from + size;
    const uint64_t first = from + static_cast<uint64_t>(k) - 1;  // of the first window
    auto each = [&](uint64_t p, bool valid) {
      if (valid) f(static_cast<size_t>(p - first), window.forward(), window.reverse());
    };
    uint64_t p = from;
    genome->for_each_other_run(from, end, [&](const OtherRun& run) {
      const uint64_t to = std::max(p, run.start);
      push_packed_letters(words, p, to, window, each);
      window.break_window();
      p = std::max(to, std::min(end, run.start + run.length));
    });
    push_packed_letters(words, p, end, window, each);
  }
};

// The whole of record `record` as a stretch.
inline PackedStretch record_stretch(const PackedGenome& genome, size_t record) {
  const GenomeRecord& r = genome.records()[record];
  return {&genome, r.start, static_cast<size_t>(r.length)};
}

// Calls f(record, offset, stretch) for the letters of each record in stretches of at most
// `chunk` letters (at least k), `offset` being the stretch's first position in the
// record. Consecutive stretches of a record overlap by k - 1 letters, so that every window
// of k letters of a record lies whole in exactly one, and none spans two records; a record
// shorter than k gives none. f returns a Status to go on or stop.
template <class F>
Status for_each_record_stretch(const PackedGenome& genome, size_t chunk, int k, F&& f) {
  const uint64_t window = static_cast<uint64_t>(k);
  if (k < 1 || chunk < window) return Status::failure("stretches shorter than their windows");
  const uint64_t step = chunk - window + 1;
  const std::vector<GenomeRecord>& records = genome.records();
  for (size_t r = 0; r < records.size(); ++r) {
    const GenomeRecord& record = records[r];
    if (record.length < window) continue;
    for (uint64_t offset = 0; offset + window <= record.length; offset += step) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk, record.length - offset));
      if (Status done = f(r, offset, PackedStretch{&genome, record.start + offset, size});
          !done.ok())
        return done;
      if (offset + size == record.length) break;
    }
  }
  return {};
}

// Calls f(part, record, offset, piece) for the pieces of every record's stretches of
// `chunk` letters, each stretch shared out among the pool's threads as
// for_each_window_part() does (`part` below pool.threads()); `offset` is the piece's first
// position in the record. Every window of k letters of a record lies whole in one piece.
template <class F>
Status for_each_window_piece(const PackedGenome& genome, size_t chunk, int k, WorkerPool& pool,
                             F&& f) {
  return for_each_record_stretch(
      genome, chunk, k, [&](size_t record, uint64_t offset, const PackedStretch& letters) {
        for_each_window_part(pool, letters, k, [&](size_t part, const PackedStretch& piece) {
          f(part, record, offset + piece.offset_in(letters), piece);
        });
        return Status{};
      });
}

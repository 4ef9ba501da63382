// What the counting methods share: their input and time log, the width of their counters,
// the genome in chunks and the collector of counts in memory (the count file writer is
// io/runfilewriters.h). The stage that picks a method is count/countstage.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "core/settings.h"
#include "core/status.h"
#include "io/chunkreader.h"
#include "io/fastagenome.h"
#include "io/packedstretch.h"
#include "io/outputfile.h"

// What a counting method reads and appends to: the normalised copy of the genome (made
// when missing) and the time log.
struct CountingInput {
  FilePtr genome;
  std::string name;  // of the normalised copy
  OutputFile time_log;
};

// Opens the normalised copy that counting at s.k reads, and the time log for appending.
Status open_counting_input(const RunSettings& s, CountingInput& input);

// Calls f.template operator()<Counter>() with the narrowest counter that holds every count
// of a genome of `windows` windows: 32 bits unless it has 2^32 windows or more.
template <class F>
Status with_counter_for(uint64_t windows, F&& f) {
  if (windows <= std::numeric_limits<uint32_t>::max()) return f.template operator()<uint32_t>();
  return f.template operator()<uint64_t>();
}

// The genome of a control-file run as a counting method reads it: the first `bytes` bytes
// of a normalised copy, in chunks that overlap by k - 1 bytes, each handed on as a
// LetterBytes stretch (the in-memory genome's chunks are PackedStretch ones,
// io/packedstretch.h). After each chunk, `after_chunk` (when set) is called, for the
// stage's progress lines.
struct FileChunks {
  FILE* file;
  const std::string& name;
  ByteBuffer& buffer;
  int k;
  uint64_t bytes;
  void (*after_chunk)() = nullptr;
  template <class F>
  Status for_each(F&& f) const {
    return for_each_chunk(file, name, buffer, k, bytes, [&](const char* data, size_t size) {
      Status done = f(LetterBytes{data, size});
      if (done.ok() && after_chunk != nullptr) after_chunk();
      return done;
    });
  }
};

// The genome as a counting method reads it: the stretches of every record, in order, with
// the progress of each pass told to `progress` when set.
struct PackedChunks {
  const PackedGenome& genome;
  size_t chunk;  // letters
  int k;
  const ProgressHook* progress = nullptr;
  template <class F>
  Status for_each(F&& f) const {
    return for_each_record_stretch(
        genome, chunk, k, [&](size_t record, uint64_t offset, const PackedStretch& letters) {
          Status done = f(letters);
          if (progress != nullptr && *progress)
            (*progress)(genome.records()[record].start + offset + letters.size, genome.letters());
          return done;
        });
  }
};

// One oligo and its count, as counting hands them on.
struct CountedOligo {
  uint32_t code = 0;
  uint32_t count = 0;
};

// Takes the counts of a counting method in memory instead of a count file: the count
// spectrum (how many oligos have each count) and the oligos whose count reaches `floor`
// and that `keep` (when given) accepts, in the order given (ascending code). Counts
// beyond 32 bits are kept as the largest 32-bit count.
class CountCollector {
 public:
  using Filter = std::function<bool(uint32_t code, uint64_t count)>;
  // Makes a filter of its own for each thread that judges oligos, when the filter keeps
  // state (a cache) that threads must not share.
  using FilterMaker = std::function<Filter()>;
  explicit CountCollector(uint64_t floor, Filter keep = nullptr)
      : floor_(floor), keep_(std::move(keep)) {}
  CountCollector(uint64_t floor, FilterMaker make)
      : floor_(floor), keep_(make()), make_(std::move(make)) {}
  bool add(uint32_t code, uint64_t count);

  // For a counting method that hands its oligos over from several threads: whether the
  // oligos may be judged there, a judge for one thread, and add() with the judgement
  // made.
  bool judges_in_parallel() const { return make_ != nullptr || !keep_; }
  class Judge {
   public:
    bool keep(uint32_t code, uint64_t count) {
      return count >= floor_ && (!filter_ || filter_(code, count));
    }

   private:
    friend class CountCollector;
    Judge(uint64_t floor, Filter filter) : floor_(floor), filter_(std::move(filter)) {}
    uint64_t floor_;
    Filter filter_;
  };
  Judge judge() const { return Judge(floor_, make_ ? make_() : nullptr); }
  bool add_judged(uint32_t code, uint64_t count, bool keep);
  const Status& status() const { return status_; }
  std::vector<CountedOligo>& oligos() { return oligos_; }
  const std::vector<CountedOligo>& oligos() const { return oligos_; }
  // Number of oligos of each count, ascending count.
  std::vector<std::pair<uint64_t, uint64_t>> spectrum() const;
  // Oligos seen at least twice.
  uint64_t distinct() const { return distinct_; }

 private:
  static constexpr uint64_t kDenseCounts = 1u << 16;
  uint64_t floor_;
  Filter keep_;
  FilterMaker make_;
  std::vector<CountedOligo> oligos_;
  std::vector<uint64_t> dense_ = std::vector<uint64_t>(kDenseCounts, 0);
  std::map<uint64_t, uint64_t> sparse_;
  uint64_t distinct_ = 0;
  Status status_;
};

// Number of windows of k letters in the first `genome_bytes` bytes of `file`, at most.
uint64_t window_bound(FILE* file, uint64_t genome_bytes, int k);

// Processor seconds since `start`, truncated toward zero.
long long seconds_since(std::clock_t start);

// Appends "Retrieving time Taken Size <k>: <seconds> seconds\n" to the time log.
Status append_timing_line(OutputFile& time_log, int k, std::clock_t start);

// A FASTA genome (plain or gzip, BGZF included) read once into memory in a compact form:
// two bits per letter A, C, G, T (either case), the runs of any other letter (N, IUPAC
// codes), and the records with their names, headers and line widths. Every later pass
// (counting, the scan, the masked copy) reads this form, never the file again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "core/status.h"
#include "core/workers.h"

struct GenomeRecord {
  std::string name;    // the first word of the header
  std::string header;  // the header line without ">", as it stands
  uint64_t start = 0;  // position of its first letter in the genome's letters
  uint64_t length = 0;
  uint32_t line_width = 0;  // letters per line in the file (its first line's)
};

// A run of letters other than A, C, G, T, which break oligos: `length` copies of `letter`
// from genome position `start`.
struct OtherRun {
  uint64_t start = 0;
  uint64_t length = 0;
  char letter = 'N';
};

class PackedGenome {
 public:
  // Reads `path`. Refuses an empty file, a file that is not FASTA (its first byte other
  // than a blank line is not ">"), a damaged gzip stream, and two records of one name.
  Status read(const std::string& path);

  const std::vector<GenomeRecord>& records() const { return records_; }
  uint64_t letters() const { return letters_; }
  // Letters A, C, G, T (either case) in the genome.
  uint64_t nucleotides() const { return letters_ - other_letters_; }
  // Count of each of A, C, G, T.
  const uint64_t* base_counts() const { return base_counts_; }
  const std::vector<OtherRun>& other_runs() const { return others_; }

  // Writes the letters of genome positions [from, from + n) to out: upper-case A, C, G, T,
  // and the other letters as they stood.
  void copy_letters(uint64_t from, size_t n, char* out) const;

  // Bytes held: the packed letters, the runs and the records.
  uint64_t memory_bytes() const;

 private:
  void append(const char* data, size_t size);
  void push_letter(unsigned char c);

  std::vector<GenomeRecord> records_;
  std::vector<uint64_t> words_;  // 32 letters a word, the first in the top bits
  std::vector<OtherRun> others_;
  uint64_t letters_ = 0;
  uint64_t other_letters_ = 0;
  uint64_t base_counts_[4] = {};
  // Reading state.
  enum class Where { start, header, sequence } where_ = Where::start;
  std::string line_;
  uint64_t line_letters_ = 0;
  bool first_line_ = true;
  bool not_fasta_ = false;
};

// The same as genome.copy_letters, in parts that the pool's threads (when given) copy
// at once.
inline void copy_letters(const PackedGenome& genome, uint64_t from, size_t n, char* out,
                         WorkerPool* pool) {
  constexpr size_t kLeastPart = size_t{1} << 16;
  if (pool == nullptr || pool->threads() == 1 || n < 2 * kLeastPart) {
    genome.copy_letters(from, n, out);
    return;
  }
  const size_t parts = std::min<size_t>(pool->threads(), n / kLeastPart);
  pool->run(parts, [&](size_t part) {
    const auto [first, last] = part_range(n, parts, part);
    genome.copy_letters(from + first, static_cast<size_t>(last - first), out + first);
  });
}

// Calls f(record, offset, data, size) for the letters of each record in chunks of at most
// buffer.size() letters (which must be at least k), `offset` being the chunk's first
// position in the record. Consecutive chunks of a record overlap by k - 1 letters, so that
// every window of k letters of a record lies whole in exactly one chunk, and no chunk
// spans two records; a record shorter than k gives none. f returns a Status to go on or
// stop. The pool (when given) shares the copying of each chunk.
template <class F>
Status for_each_record_chunk(const PackedGenome& genome, ByteBuffer& buffer, int k, F&& f,
                             WorkerPool* pool = nullptr) {
  const uint64_t chunk = buffer.size(), window = static_cast<uint64_t>(k);
  const uint64_t step = chunk - window + 1;
  const std::vector<GenomeRecord>& records = genome.records();
  for (size_t r = 0; r < records.size(); ++r) {
    const GenomeRecord& record = records[r];
    if (record.length < window) continue;
    for (uint64_t offset = 0; offset + window <= record.length; offset += step) {
      const size_t size = static_cast<size_t>(std::min(chunk, record.length - offset));
      copy_letters(genome, record.start + offset, size, buffer.data(), pool);
      if (Status done = f(r, offset, static_cast<const char*>(buffer.data()), size); !done.ok())
        return done;
      if (offset + size == record.length) break;
    }
  }
  return {};
}

// Told how far a pass over the genome has come: letters done of the total.
using ProgressHook = std::function<void(uint64_t done, uint64_t total)>;

// The genome as a counting method reads it: the chunks of every record, in order, with
// the progress of each pass told to `progress` when set.
struct PackedChunks {
  const PackedGenome& genome;
  ByteBuffer& buffer;
  int k;
  const ProgressHook* progress = nullptr;
  WorkerPool* pool = nullptr;  // shares the copying of each chunk
  template <class F>
  Status for_each(F&& f) const {
    return for_each_record_chunk(
        genome, buffer, k,
        [&](size_t record, uint64_t offset, const char* data, size_t size) {
          Status done = f(data, size);
          if (progress != nullptr && *progress)
            (*progress)(genome.records()[record].start + offset + size, genome.letters());
          return done;
        },
        pool);
  }
};

// A FASTA genome (plain or gzip, BGZF included) read once into memory in a compact form:
// two bits per letter A, C, G, T (either case), the runs of any other letter (N, IUPAC
// codes), and the records with their names, headers and line widths. Every later pass
// (counting, the scan, the masked copy) reads this form, never the file again.
//
// Positions are counted as samtools faidx counts them, so that users can compare
// coordinates with it: in a sequence line every byte for which isgraph() holds is a
// letter (N, '*', '-', digits too), and blanks, tabs, carriage returns, NUL and the other
// control bytes are no positions at all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/otherruns.h"

struct GenomeRecord {
  std::string name;    // the first word of the header
  std::string header;  // the header line without ">", as it stands
  uint64_t start = 0;  // position of its first letter in the genome's letters
  uint64_t length = 0;
  // Letters per line in the file: those of its first line that holds any (a line of
  // 2^32 letters or more too).
  uint64_t line_width = 0;
  uint64_t header_line = 0;  // the line of its header in the file, from 1
};

class PackedGenome {
 public:
  // Reads `path`. Refuses an empty file, a file that is not FASTA (its first byte other
  // than a blank line is not ">"), one with carriage returns alone as line ends, a
  // sequence line that begins with ";" (a comment, which samtools would count as
  // letters), a damaged gzip stream, a record without a name and two records of one
  // name. Running out of memory fails naming the file. With a pool of two threads or
  // more, the text's MD5 is computed beside the parsing.
  Status read(const std::string& path, WorkerPool* pool = nullptr);
  // Before read(): what the failures call the file ("the genome" unless told otherwise), for
  // a reader of other FASTA files, such as a repeat library, that reuses this one.
  void set_role(std::string role) { role_ = std::move(role); }

  const std::vector<GenomeRecord>& records() const { return records_; }
  uint64_t letters() const { return letters_; }
  // Letters A, C, G, T (either case) in the genome.
  uint64_t nucleotides() const { return letters_ - other_letters_; }
  // Count of each of A, C, G, T.
  const uint64_t* base_counts() const { return base_counts_; }
  // Calls f(run) for every run of other letters that overlaps positions [from, to), in
  // order; a run lies inside one record, whole.
  template <class F>
  void for_each_other_run(uint64_t from, uint64_t to, F&& f) const {
    others_.for_each(from, to, std::forward<F>(f));
  }
  // The runs of other letters in order, from those that end after `from` on (a few before
  // may come first), for a pass that stops and goes on.
  OtherRuns::Reader other_runs_from(uint64_t from) const { return others_.reader_from(from); }

  // Writes the letters of genome positions [from, from + n) to out: upper-case A, C, G, T,
  // and the other letters as they stood.
  void copy_letters(uint64_t from, size_t n, char* out) const;
  // The same as codes: 0 to 3 for A, C, G, T, kNotNucleotide for any other letter.
  void copy_codes(uint64_t from, size_t n, uint8_t* out) const;
  // The packed letters, 32 a word, the first in the top bits; a letter other than A, C, G,
  // T holds 0 there (for_each_other_run tells where they are).
  const uint64_t* words() const { return words_.data(); }

  // Bytes held: the packed letters, the runs and the records.
  uint64_t memory_bytes() const;
  // Before read(): keep the runs of lower-case letters (soft-masked in the file), at 16
  // bytes a run; only a caller that writes them back asks for them.
  void track_lower_case(bool track) { track_lower_ = track; }
  // Calls f(start, end) for every run of lower-case letters (when tracked) that overlaps
  // genome positions [from, to), in order, clipped to them.
  template <class F>
  void for_each_lower_run(uint64_t from, uint64_t to, F&& f) const {
    auto it = std::lower_bound(lower_runs_.begin(), lower_runs_.end(), from,
                               [](const std::pair<uint64_t, uint64_t>& r, uint64_t p) {
                                 return r.second <= p;
                               });
    for (; it != lower_runs_.end() && it->first < to; ++it)
      f(std::max(it->first, from), std::min(it->second, to));
  }
  // The FASTA text read (after decompression): its bytes and their MD5 in hex, as
  // `md5sum` gives it for a plain file and `zcat FILE | md5sum` for a gzip one.
  uint64_t text_bytes() const { return text_bytes_; }
  const std::string& text_md5() const { return text_md5_; }

 private:
  Status read_file(const std::string& path, WorkerPool* pool);
  // Reads the text of `fd` in pieces of `piece_bytes` into the genome, with its MD5.
  Status parse_text(int fd, size_t piece_bytes, const std::string& path, WorkerPool* pool);
  Status finish(const std::string& path);

  // Reading, a chunk of the file at a time: each part returns where it stopped in data.
  void append(const char* data, size_t size);
  size_t skip_to_first_header(const char* data, size_t size, size_t i);
  size_t read_header(const char* data, size_t size, size_t i);
  size_t read_sequence(const char* data, size_t size, size_t i);
  void end_header();
  void push_letter(unsigned char c);
  // Packs the letters A, C, G, T from data[i] on (upper case only when lower case is
  // tracked) up to the first other byte; returns where it stopped.
  size_t pack_bases(const char* data, size_t i, size_t size);

  std::vector<GenomeRecord> records_;
  std::vector<uint64_t> words_;  // 32 letters a word, the first in the top bits
  OtherRuns others_;
  uint64_t letters_ = 0;
  uint64_t other_letters_ = 0;
  uint64_t text_bytes_ = 0;
  std::string text_md5_;
  bool track_lower_ = false;
  std::string role_ = "the genome";
  std::vector<std::pair<uint64_t, uint64_t>> lower_runs_;  // [start, end), in order
  uint64_t base_counts_[4] = {};
  // Reading state.
  enum class Where { start, header, sequence } where_ = Where::start;
  enum class Fault { none, not_fasta, lone_carriage_return, comment } fault_ = Fault::none;
  std::string line_;               // the header being read
  uint64_t line_number_ = 1;       // of the line being read, from 1
  uint64_t line_letters_ = 0;      // positions so far on the line being read
  bool line_start_ = true;         // no byte of the line read yet
  bool first_line_ = true;         // no line of the record with a position yet
  bool carriage_return_ = false;   // the header's last byte read was one
};

// Told how far a pass over the genome has come: letters done of the total.
using ProgressHook = std::function<void(uint64_t done, uint64_t total)>;

// The failure of a genome whose lines end in carriage returns alone (an old Mac file),
// which would otherwise be read as one long header: `genome` names it ("the genome
// 'x.fa'"), `line` is where the first such line end is, from 1.
Status lone_carriage_return_failure(const std::string& genome, uint64_t line);

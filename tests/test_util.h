// Helpers shared by the tests: temporary directories, files, running the built binary,
// and naive reference implementations to compare the fast code against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "io/fastagenome.h"

namespace testutil {

// FNV-1a, 64 bits, as 16 hex digits: enough to tell two outputs apart, and the same on
// every platform (the golden tables store it).
std::string digest(const std::string& bytes);

// Compares a recorded table with the actual one line by line, so that a failure names the
// line (the case and the file) that differs, is missing or is new.
void expect_same_lines(const std::string& recorded, const std::string& actual);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// Writes `content` gzip-compressed (one gzip member).
void write_gzip(const std::filesystem::path& path, const std::string& content);

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Names of the files in the directory, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out, err;
};

// Runs `command` through the shell in `dir`, capturing both output streams.
RunResult run_in(const std::filesystem::path& dir, const std::string& command);

// The "oligocloud: " lines of standard error that are not warnings: a failure is named in
// exactly one.
size_t failure_lines(const std::string& err);

// A small genome with something to find: one record of six copies of a 300-letter
// element, each after 400 random letters, under the header ">" + header.
std::string six_copies_genome(const std::string& header);

// Every value of the JSON file `path` as Python's json module reads it, keyed by its path
// ("totals.regions", "records[1].name"): a number as Python writes it, true, false, null,
// a string as "s:" and the hex of its UTF-8 bytes (so that what an escape stands for is
// compared, not how it is spelled), an empty array or object as [] or {}. A file that is
// no JSON, or that names a member twice in one object, fails the test and gives nothing.
std::map<std::string, std::string> json_values(const std::filesystem::path& path);

// Runs the built oligocloud with `args` in `dir`.
RunResult run_oligocloud(const std::filesystem::path& dir, const std::string& args = "");

// A control file with the given "#key > value" settings, one per line.
std::string controlfile(const std::vector<std::pair<std::string, std::string>>& settings);

// The settings of a counting run of `genome` into `count_file`.
RunSettings counting_settings(const std::string& genome, const std::string& count_file, int k,
                              int chunk, uint64_t genome_bytes, size_t batch_limit = 0);

// Reference text versions of the sequence rules, written plainly to check the fast code:
// the reverse complement (upper case, N for any byte other than A, C, G, T in either
// case), whether a text holds only A, C, G, T in either case, and whether every byte
// equals the byte `period` places on (compared as bytes, case and all).
std::string reverse_complement(const std::string& text);
bool is_acgt(const std::string& text);
bool is_period_repeat(const std::string& text, size_t period);

// The number of lines of a counting time log, all of the form "Retrieving time Taken Size
// <k>: <seconds> seconds", or 0 when a line is of another form.
size_t timing_lines(const std::string& log, int k);

// FASTA text to its normalised form: headers (">" to the line feed) and line feeds gone.
std::string naive_normalise(const std::string& fasta, bool upper);

// Count of every window of k letters that holds only A, C, G, T (either case), keyed by
// its upper-case text.
std::map<std::string, uint64_t> naive_counts(const std::string& sequence, int k);

// Count file text of the entries with a count of at least 2, in key order.
std::string count_file_text(const std::map<std::string, uint64_t>& counts);

// `n` letters A, C, G, T drawn evenly.
std::string random_letters(std::mt19937_64& rng, size_t n);

// Random codons without a stop codon: an open reading frame of `codons` in frame 0.
std::string open_frame(std::mt19937_64& rng, size_t codons);

// `unit` with about `rate` of its letters drawn afresh (a drawn letter may be the one it
// replaces), as the copies of a planted family.
std::string with_substitutions(std::mt19937_64& rng, const std::string& unit, double rate);

// The edit distance of `a`, either strand, to `b`, both aligned whole.
int edits_either_strand(const std::string& a, const std::string& b);

// Writes `letters` as the one record of "g.fa" in `dir` and reads it into `genome`; false
// when it cannot be read.
bool read_one_record(const TempDir& dir, const std::string& letters, PackedGenome& genome);

// A random FASTA genome: several records of lines of random width, lower- and upper-case
// letters, runs of N, and CRLF line ends when `crlf`.
std::string random_fasta(std::mt19937_64& rng, size_t bases, bool crlf);

}  // namespace testutil

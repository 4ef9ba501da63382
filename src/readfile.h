// The control file readers, the chunk reader for large files, and the checked file
// helpers that every stage writes through.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- Messages ----------------------------------------------------------------------

// Prints "oligocloud: <message>" and a line end on standard error.
void report_error(const std::string& message);

// "'<path>': <reason of the last failed system call>".
std::string describe_file_error(const std::string& path);

// ---- Control file ----------------------------------------------------------------

inline constexpr char kDefaultControlfile[] = "Controlfile";
inline constexpr char kOpenControlError[] = "Open Control file error.";
inline constexpr char kNoMemory[] = "The system can not malloc the memory!\n";

// Settings of the counting stage.
struct CountsSettings {
  int size = 0;                // "OligoSize": oligo length k
  int m_nChunksize = 0;        // "CALCHUNCKSIZE": bytes read per chunk
  uint64_t m_nGenomesize = 0;  // "GENOMESIZE": bytes of the normalised genome to count
  int m_nCounts = 0;           // "CALCOUNTS": 0 switches counting off
  std::string pchGenome;       // "CountGenome": genome file to count
  std::string pchCountfile;    // "OligoSets": oligo count file to write
};

// Settings of cloud construction and genome dissection.
struct OrvelsSettings {
  int size = 0;                   // "OligoSize"
  int m_nEndthreshold = 0;        // "ENDTHRESHOLD": lowest count of a cloud core
  int m_nStep1 = 0;               // "STEP1THRESHOLD"
  int m_nStep2 = 0;               // "STEP2THRESHOLD"
  int m_nStep3 = 0;               // "STEP3THRESHOLD"
  int m_nChunksize = 0;           // "CALCHUNCKSIZE": chunk size of the genome scan
  uint64_t m_nGenomesize = 0;     // "GENOMESIZE": bytes of the genome to scan
  int windowsize = 0;             // "WindowSize"
  int percent = 0;                // "PercentCutoff"
  int m_nGetclouds = 0;           // "GETORVELS": 0 switches cloud construction off
  int m_nDissection = 0;          // "DISSECTION": 0 switches dissection off
  std::string pchrepeatfile;      // "OligoSets": oligo count file to read
  std::string pchGenome;          // "GenomeInput": genome file to scan
  std::string pchMainClouds;      // "MaincloudsInfo"
  std::string pchMainAssign;      // "MaincloudsAssign"
  std::string pchAnnotationfile;  // "CloudAnnotation"
  std::string pchRegionfile;      // "RepeatRegion"
};

enum class ControlStatus {
  ok,
  cannot_open,  // the caller prints kOpenControlError
  invalid,      // `error` names the file and the line or key at fault
};

// Read the keys of one stage driver from the control file at `path` and check that every
// key a switched-on stage needs is present and sound. Keys of the other reader and lines
// without "#" are ignored.
ControlStatus ReadCountsControlfile(const std::string& path, CountsSettings& settings,
                                    std::string& error);
ControlStatus ReadOrvelsControlfile(const std::string& path, OrvelsSettings& settings,
                                    std::string& error);

// Prints the failure of a control file reader: kOpenControlError (and the reason) when the
// file cannot be opened, `error` when it is faulty. True when `status` is ok.
bool report_control_status(ControlStatus status, const std::string& path, const std::string& error);

// Decimal digits only (no sign, not empty) that fit the target; false otherwise.
bool stringtonumber(std::string_view text, int& value);
bool stringtolargenumber(std::string_view text, uint64_t& value);

// ---- Files -------------------------------------------------------------------------

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// fopen that leaves errno set when it fails.
FilePtr open_file(const std::string& path, const char* mode);

// Reads a text file line by line through a large buffer. Lines may be of any length; the
// last line is read also without a line feed.
class LineReader {
 public:
  // False when the file cannot be opened (errno tells why).
  bool open(const std::string& path);
  // The next line, without its line feed, valid until the next call. False at the end of
  // the file or when a read fails (then failed() is true).
  bool next(std::string_view& line);
  // Number of the line that next() returned last, from 1.
  size_t line_number() const { return line_number_; }
  // "<path>:<line number>: ", to begin a message about that line.
  std::string location() const { return path_ + ":" + std::to_string(line_number_) + ": "; }
  // Reports `what` is wrong with the line that next() returned last; returns false.
  bool fault(const std::string& what) const {
    report_error(location() + what);
    return false;
  }
  bool failed() const { return failed_; }

 private:
  bool refill();
  std::string path_;
  FilePtr file_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;
  std::string carry_;  // a line that runs over the end of the buffer
  bool eof_ = false, failed_ = false;
  size_t line_number_ = 0;
};

// Reads up to `length` bytes at the absolute 64-bit `offset` into `buffer` (no
// terminator) and stores the number read in `readcount`. Returns 2 when all `length`
// bytes were read, 1 when the read stopped at the end of the file, 0 when the seek or the
// read failed (a failed seek prints its position on standard output).
int readfromfile(FILE* file, char* buffer, int64_t offset, size_t length, size_t& readcount);

// Sizes `buffer` to `chunk` bytes; false after printing the failure.
bool allocate_chunk_buffer(std::vector<char>& buffer, int chunk);

// Reads the first `genome_size` bytes of `file` in chunks of buffer.size() bytes and calls
// f(data, size) for each, which returns false to stop (having printed why). Consecutive chunks
// overlap by k - 1 bytes, so every window of k bytes lies whole in exactly one chunk; no read goes
// past byte genome_size - 1, and a genome shorter than k gives no chunk at all. Returns false after
// printing a failed read.
template <class F>
bool for_each_chunk(FILE* file, const std::string& name, std::vector<char>& buffer, int k,
                    uint64_t genome_size, F&& f) {
  const uint64_t chunk = buffer.size();
  const uint64_t step = chunk - static_cast<uint64_t>(k) + 1;
  if (genome_size < static_cast<uint64_t>(k)) return true;
  const uint64_t last_start = genome_size - static_cast<uint64_t>(k);  // last window start
  int status = 2;
  for (uint64_t offset = 0; offset <= last_start && status == 2; offset += step) {
    const uint64_t length = std::min(chunk, genome_size - offset);
    size_t got = 0;
    status = readfromfile(file, buffer.data(), static_cast<int64_t>(offset), length, got);
    if (status == 0) {
      report_error("cannot read " + describe_file_error(name));
      return false;
    }
    if (!f(buffer.data(), got)) return false;
  }
  return true;
}

// An output file whose every failure (open, write, flush, close) is reported once on
// standard error, naming the file. Closing is part of writing: a file counts as written
// only when close() returns true.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool open(const std::string& path, const char* mode);
  bool write(const char* data, size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  bool close();
  const std::string& path() const { return path_; }
  // Bytes that the last write() got out, all of them unless it failed.
  size_t last_written() const { return last_written_; }

 private:
  bool fail(const std::string& what);
  FILE* file_ = nullptr;
  size_t last_written_ = 0;
  std::string path_;
  bool ok_ = true;
};

// An output file that appears under its name only when complete: it is written under a
// temporary name beside it and renamed into place by commit(). Until then an earlier file
// of that name is left as it was; an uncommitted temporary file is removed. A name that
// is not a regular file (a device such as /dev/null, a pipe) is written in place.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  bool open(const std::string& path);
  bool write(const char* data, size_t size) { return out_.write(data, size); }
  bool write(std::string_view text) { return out_.write(text); }
  size_t last_written() const { return out_.last_written(); }
  bool commit();

 private:
  OutputFile out_;
  std::string path_;
  std::string temp_path_;
  bool pending_ = false;
  bool direct_ = false;
};

// Name of the temporary file that ReplacingFile writes for `path`.
std::string temporary_name(const std::string& path);

// Bytes of memory the system can give without swapping (MemAvailable), or the largest
// value when that cannot be read.
uint64_t available_memory();

// True when the two names reach the same file (or are the same text).
bool same_file(const std::string& a, const std::string& b);

// Appends the decimal digits of `value` to `out`, returns the position after them.
char* append_decimal(char* out, uint64_t value);

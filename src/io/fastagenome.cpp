// Reading a FASTA genome, plain or gzip, into its packed form.
#include "io/fastagenome.h"

#include <fcntl.h>
#include <poll.h>
#include <htslib/hts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <type_traits>

#include "core/oligocode.h"
#include "io/gzipinput.h"

namespace {

constexpr size_t kReadBytes = size_t{4} << 20, kMinReadBytes = size_t{8} << 10;

// The bytes for which isgraph() holds (in the C locale): the positions of a sequence line.
constexpr std::array<bool, 256> kIsPosition = [] {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) t[c] = true;
  return t;
}();

bool is_space(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

// The name of a record as samtools takes it: the first word, after any blanks.
std::string first_word(const std::string& header) {
  size_t begin = 0;
  while (begin < header.size() && is_space(header[begin])) ++begin;
  size_t end = begin;
  while (end < header.size() && !is_space(header[end])) ++end;
  return header.substr(begin, end - begin);
}

// A named pipe opened without blocking, before any program has opened it for writing (as
// workflow managers start the reader first), would read as empty at once. poll() waits
// until there are letters to read, or until a writer that came has gone again: a pipe
// that no program ever writes waits, as it does for any reader of a pipe.
Status wait_for_writer(int fd, const std::string& path, const std::string& role) {
  pollfd waiting{fd, POLLIN, 0};
  errno = 0;
  while (poll(&waiting, 1, -1) < 0)
    if (errno != EINTR) return Status::failure("cannot wait for the writer of " + role + " " +
                                               describe_file_error(path));
  return {};
}

// One line, as every failure of mask: no fixed message of the control-file run.
Status out_of_memory(const std::string& path, const std::string& role) {
  return Status::out_of_memory("out of memory reading " + role + " '" + path + "'");
}

// The failure that reading the text met, naming the file.
Status text_input_status(const TextInputResult& read, const std::string& path,
                         const std::string& role) {
  switch (read.fault) {
    case TextInputFault::none:
      return {};
    case TextInputFault::out_of_memory:
      return out_of_memory(path, role);
    case TextInputFault::read_error:
      errno = read.error_number;
      return Status::failure("cannot read " + role + " " + describe_file_error(path));
    case TextInputFault::damaged:
      return Status::failure(role + " '" + path + "' is a damaged gzip file (" + read.why + ")");
  }
  return {};
}

struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() { ::close(fd); }
};

}  // namespace

void PackedGenome::push_letter(unsigned char c) {
  const uint32_t code = kLetterCode[c];
  const uint64_t position = letters_++;
  if (track_lower_ && c >= 'a' && c <= 'z') {
    if (!lower_runs_.empty() && lower_runs_.back().second == position)
      ++lower_runs_.back().second;
    else
      lower_runs_.push_back({position, position + 1});
  }
  const size_t word = static_cast<size_t>(position >> 5);
  if (word == words_.size()) words_.push_back(0);
  if (code == kNotNucleotide) {
    ++other_letters_;
    others_.add(position, static_cast<char>(c));
    return;
  }
  ++base_counts_[code];
  words_[word] |= uint64_t{code} << (62 - 2 * (position & 31));
}

size_t PackedGenome::pack_bases(const char* data, size_t i, size_t size) {
  uint64_t position = letters_;
  const unsigned char lowest_other = track_lower_ ? 'a' : 0xFF;
  for (; i < size; ++i, ++position) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    const uint32_t code = kLetterCode[c];
    if (code == kNotNucleotide || c >= lowest_other) break;
    const size_t word = static_cast<size_t>(position >> 5);
    if (word == words_.size()) words_.push_back(0);
    words_[word] |= uint64_t{code} << (62 - 2 * (position & 31));
    ++base_counts_[code];
  }
  letters_ = position;
  return i;
}

void PackedGenome::append(const char* data, size_t size) {
  size_t i = 0;
  while (i < size && fault_ == Fault::none) {
    switch (where_) {
      case Where::start:
        i = skip_to_first_header(data, size, i);
        break;
      case Where::header:
        i = read_header(data, size, i);
        break;
      case Where::sequence:
        i = read_sequence(data, size, i);
        break;
    }
  }
}

size_t PackedGenome::skip_to_first_header(const char* data, size_t size, size_t i) {
  // Before the first header only blank lines may stand (a byte-order mark or NUL bytes
  // there tell a file in another encoding).
  for (; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') ++line_number_;
    if (is_space(c)) continue;
    if (c != '>') {
      fault_ = Fault::not_fasta;
      return size;
    }
    where_ = Where::header;
    return i + 1;
  }
  return size;
}

size_t PackedGenome::read_header(const char* data, size_t size, size_t i) {
  for (; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      end_header();
      return i + 1;
    }
    // A carriage return that no line feed follows ends a line of an old Mac file, where
    // the whole file would be one header.
    if (carriage_return_) {
      fault_ = Fault::lone_carriage_return;
      return size;
    }
    carriage_return_ = c == '\r';
    line_.push_back(c);
  }
  return size;
}

void PackedGenome::end_header() {
  if (carriage_return_) line_.pop_back();
  GenomeRecord record;
  record.header = line_;
  record.name = first_word(line_);
  record.start = letters_;
  record.header_line = line_number_;
  records_.push_back(std::move(record));
  others_.close();  // no run spans two records
  line_.clear();
  carriage_return_ = false;
  where_ = Where::sequence;
  ++line_number_;
  line_start_ = first_line_ = true;
  line_letters_ = 0;
}

size_t PackedGenome::read_sequence(const char* data, size_t size, size_t i) {
  for (; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\n') {
      if (first_line_ && line_letters_ > 0) {
        records_.back().line_width = line_letters_;
        first_line_ = false;
      }
      line_letters_ = 0;
      line_start_ = true;
      ++line_number_;
      continue;
    }
    if (kIsPosition[c]) {
      if (line_letters_ == 0) {
        // A header begins with ">" as its first byte; elsewhere ">" is a letter.
        if (c == '>' && line_start_) {
          where_ = Where::header;
          return i + 1;
        }
        if (c == ';') {
          fault_ = Fault::comment;
          return size;
        }
      }
      // The line's run of plain bases packed at once; any other letter one at a time.
      const size_t end = pack_bases(data, i, size);
      if (end > i) {
        line_letters_ += end - i;
        line_start_ = false;
        i = end - 1;
        continue;
      }
      ++line_letters_;
      push_letter(c);
    }
    line_start_ = false;
  }
  return size;
}

Status PackedGenome::read(const std::string& path, WorkerPool* pool) {
  // Every allocation of reading (the packed letters, the runs, the records, the
  // decompression buffers) that fails ends here or in read_file, naming the genome.
  try {
    if (Status s = read_file(path, pool); !s.ok()) return s;
    return finish(path);
  } catch (const std::bad_alloc&) {
    return out_of_memory(path, role_);
  }
}

Status PackedGenome::read_file(const std::string& path, WorkerPool* pool) {
  errno = 0;
  // "-" is standard input. A pipe is read once, like a file, into the packed genome; a
  // directory or a device is refused (/dev/zero would never end).
  const int fd = path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                             : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::failure("cannot open " + role_ + " " + describe_file_error(path));
  // Closed on every way out, a failed allocation in the middle of the text included.
  const ClosedAtEnd closing{fd};
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  const bool regular = known && S_ISREG(st.st_mode);
  if (!regular && !(known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))) {
    return Status::failure(role_ + " '" + path + "' is not a regular file or a pipe");
  }
  if (S_ISFIFO(st.st_mode))
    if (Status s = wait_for_writer(fd, path, role_); !s.ok()) return s;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (regular && st.st_size == 0) return Status::failure(role_ + " '" + path + "' is empty");
  // Pieces that fit the file: a small genome should not pay for large buffers. A pipe's size
  // is not known: it gets the large ones.
  const size_t file_bytes = regular ? static_cast<size_t>(st.st_size) : kReadBytes;
  if (regular) words_.reserve(file_bytes / 32 + 1);  // exact for plain files
  return parse_text(fd, std::clamp(file_bytes, kMinReadBytes, kReadBytes), path, pool);
}

Status PackedGenome::parse_text(int fd, size_t piece_bytes, const std::string& path,
                                WorkerPool* pool) {
  uint64_t total = 0;
  const std::unique_ptr<hts_md5_context, void (*)(hts_md5_context*)> md5(hts_md5_init(),
                                                                          hts_md5_destroy);
  if (!md5) return out_of_memory(path, role_);
  // The MD5 takes about as long as the parsing: with a second thread, both at once.
  const bool beside = pool != nullptr && pool->threads() > 1;
  const TextInputResult read = read_text(fd, piece_bytes, [&](const char* text, size_t n) {
    total += n;
    auto digest = [&] { hts_md5_update(md5.get(), text, static_cast<unsigned long>(n)); };
    if (beside) {
      pool->run(2, [&](size_t task) {
        if (task == 0) {
          digest();
        } else {
          append(text, n);
        }
      });
    } else {
      digest();
      append(text, n);
    }
    return fault_ == Fault::none;
  });
  unsigned char digest[16];
  hts_md5_final(digest, md5.get());
  char hex[33];
  hts_md5_hex(hex, digest);
  text_bytes_ = total;
  text_md5_ = hex;
  if (Status s = text_input_status(read, path, role_); !s.ok()) return s;
  if (total == 0) return Status::failure(role_ + " '" + path + "' is empty");
  return {};
}

Status lone_carriage_return_failure(const std::string& genome, uint64_t line) {
  return Status::failure(genome + " uses carriage returns alone as line ends (line " +
                         std::to_string(line) +
                         "): convert them to line feeds first, for example with tr '\\r' "
                         "'\\n' < old.fa > new.fa");
}

Status PackedGenome::finish(const std::string& path) {
  if (where_ == Where::header && fault_ == Fault::none) end_header();  // no line feed after it
  others_.close();
  others_.shrink_to_fit();
  const std::string genome = role_ + " '" + path + "'";
  const std::string line = std::to_string(line_number_);
  switch (fault_) {
    case Fault::none:
      break;
    case Fault::not_fasta:
      return Status::failure(genome + " is not FASTA: its first line does not begin with \">\"");
    case Fault::lone_carriage_return:
      return lone_carriage_return_failure(genome, line_number_);
    case Fault::comment:
      return Status::failure(genome + ", line " + line +
                             ": a sequence line begins with \";\"; comment lines are not read "
                             "(samtools faidx would count their bytes as letters): remove them");
  }
  if (records_.empty())
    return Status::failure(genome + " is not FASTA: its first line does not begin with \">\"");
  std::map<std::string, uint64_t> names;  // the line of each name's header
  for (size_t r = 0; r < records_.size(); ++r) {
    GenomeRecord& record = records_[r];
    record.length = (r + 1 < records_.size() ? records_[r + 1].start : letters_) - record.start;
    if (record.line_width == 0) record.line_width = std::max<uint64_t>(record.length, 1);
    if (record.name.empty())
      return Status::failure(genome + ", line " + std::to_string(record.header_line) +
                             ": record " + std::to_string(r + 1) + " has no name (nothing right after \">\")");
    if (const auto [first, added] = names.emplace(record.name, record.header_line); !added)
      return Status::failure(genome + " has two records named '" + record.name +
                             "'; record names must differ (lines " +
                             std::to_string(first->second) + " and " +
                             std::to_string(record.header_line) + ")");
  }
  return {};
}

namespace {

// The codes of every byte of the words, four letters each, the first in its top bits: the
// counterpart of kQuadLetters for copy_codes.
constexpr uint8_t kSingleCodes[4] = {0, 1, 2, 3};
constexpr auto kQuadCodes = [] {
  std::array<std::array<uint8_t, 4>, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned p = 0; p < 4; ++p) t[v][p] = static_cast<uint8_t>((v >> (2 * (3 - p))) & 3u);
  return t;
}();

// Positions [from, from + n) of the packed `words` into out, each letter as `single` has
// its code and four at once as `quad` has a byte of the words: whole bytes where the
// positions allow, single letters at the edges; then the other letters of `others` over
// their packed stand-ins, as `other(run)` writes them.
template <class Byte, class Other>
void unpack(const uint64_t* words, const OtherRuns& others, uint64_t from, size_t n, Byte* out,
            const Byte (&single)[4], const std::array<std::array<Byte, 4>, 256>& quad,
            Other&& other) {
  uint64_t p = from;
  Byte* o = out;
  const uint64_t end = from + n;
  auto one = [&](uint64_t q) { return single[(words[q >> 5] >> (62 - 2 * (q & 31))) & 3u]; };
  for (; p < end && (p & 3) != 0; ++p) *o++ = one(p);
  for (; p + 4 <= end; p += 4, o += 4) {
    const unsigned byte = static_cast<unsigned>((words[p >> 5] >> (56 - 2 * (p & 31))) & 255u);
    std::memcpy(o, quad[byte].data(), 4);
  }
  for (; p < end; ++p) *o++ = one(p);
  others.for_each(from, end, [&](const OtherRun& run) {
    const uint64_t a = std::max(run.start, from), b = std::min(run.start + run.length, end);
    std::memset(out + (a - from), other(run), static_cast<size_t>(b - a));
  });
}

}  // namespace

void PackedGenome::copy_letters(uint64_t from, size_t n, char* out) const {
  unpack(words_.data(), others_, from, n, out, kCodeLetter, kQuadLetters,
         [](const OtherRun& run) { return run.letter; });
}

void PackedGenome::copy_codes(uint64_t from, size_t n, uint8_t* out) const {
  unpack(words_.data(), others_, from, n, out, kSingleCodes, kQuadCodes,
         [](const OtherRun&) { return kNotNucleotide; });
}

uint64_t PackedGenome::memory_bytes() const {
  uint64_t bytes = words_.capacity() * sizeof(uint64_t) + others_.memory_bytes() +
                   lower_runs_.capacity() * sizeof(lower_runs_[0]);
  for (const GenomeRecord& r : records_) bytes += sizeof(r) + r.header.size() + r.name.size();
  return bytes;
}

// Reading a FASTA genome, plain or gzip, into its packed form.
#include "io/fastagenome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "core/oligocode.h"

namespace {

constexpr size_t kReadBytes = size_t{4} << 20, kMinReadBytes = size_t{8} << 10;

std::string first_word(const std::string& header) {
  const size_t end = header.find_first_of(" \t");
  return header.substr(0, end);
}

}  // namespace

void PackedGenome::push_letter(unsigned char c) {
  const uint32_t code = kLetterCode[c];
  const uint64_t position = letters_++;
  const size_t word = static_cast<size_t>(position >> 5);
  if (word == words_.size()) words_.push_back(0);
  if (code == kNotNucleotide) {
    ++other_letters_;
    if (!others_.empty() && others_.back().letter == static_cast<char>(c) &&
        others_.back().start + others_.back().length == position)
      ++others_.back().length;
    else
      others_.push_back({position, 1, static_cast<char>(c)});
    return;
  }
  ++base_counts_[code];
  words_[word] |= uint64_t{code} << (62 - 2 * (position & 31));
}

void PackedGenome::append(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (where_ == Where::header) {
      if (c == '\n') {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        GenomeRecord record;
        record.header = line_;
        record.name = first_word(line_);
        record.start = letters_;
        records_.push_back(std::move(record));
        line_.clear();
        where_ = Where::sequence;
        line_letters_ = 0;
        first_line_ = true;
      } else {
        line_.push_back(static_cast<char>(c));
      }
      continue;
    }
    if (c == '\n') {
      if (where_ == Where::sequence && first_line_ && line_letters_ > 0) {
        records_.back().line_width = static_cast<uint32_t>(line_letters_);
        first_line_ = false;
      }
      line_letters_ = 0;
      continue;
    }
    if (c == '\r') continue;
    if (line_letters_ == 0 && c == '>') {
      where_ = Where::header;
      continue;
    }
    if (where_ == Where::start) {
      // Before the first header only blank lines may stand.
      if (c == ' ' || c == '\t') continue;
      not_fasta_ = true;
      return;
    }
    ++line_letters_;
    push_letter(c);
  }
}

Status PackedGenome::read(const std::string& path) {
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::failure("cannot open the genome " + describe_file_error(path));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::failure("the genome '" + path + "' is not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (st.st_size == 0) {
    ::close(fd);
    return Status::failure("the genome '" + path + "' is empty");
  }
  gzFile in = gzdopen(fd, "rb");
  if (in == nullptr) {
    ::close(fd);
    return Status::failure("cannot read the genome '" + path + "'");
  }
  // Buffers that fit the file: a small genome should not pay for large ones.
  const size_t file_bytes = static_cast<size_t>(st.st_size);
  gzbuffer(in, static_cast<unsigned>(std::clamp<size_t>(file_bytes, kMinReadBytes, size_t{1} << 20)));
  words_.reserve(file_bytes / 32 + 1);  // exact for plain files
  const size_t read_bytes = std::clamp(file_bytes, kMinReadBytes, kReadBytes);
  std::unique_ptr<char[]> buffer(new char[read_bytes]);
  int got = 0;
  while ((got = gzread(in, buffer.get(), static_cast<unsigned>(read_bytes))) > 0) {
    append(buffer.get(), static_cast<size_t>(got));
    if (not_fasta_) break;
  }
  int error = Z_OK;
  const char* why = gzerror(in, &error);
  const std::string reason = why != nullptr ? why : "";
  gzclose_r(in);
  if (got < 0 || (error != Z_OK && error != Z_STREAM_END))
    return Status::failure("the genome '" + path + "' is a damaged gzip file (" + reason + ")");
  if (where_ == Where::header) append("\n", 1);  // a last header without a line feed
  if (not_fasta_ || records_.empty())
    return Status::failure("the genome '" + path +
                           "' is not FASTA: its first line does not begin with \">\"");
  std::set<std::string> names;
  for (size_t r = 0; r < records_.size(); ++r) {
    GenomeRecord& record = records_[r];
    record.length = (r + 1 < records_.size() ? records_[r + 1].start : letters_) - record.start;
    if (record.line_width == 0) record.line_width = static_cast<uint32_t>(std::max<uint64_t>(record.length, 1));
    if (record.name.empty())
      return Status::failure("the genome '" + path + "': record " + std::to_string(r + 1) +
                             " has no name (nothing right after \">\")");
    if (!names.insert(record.name).second)
      return Status::failure("the genome '" + path + "' has two records named '" + record.name +
                             "'; record names must differ");
  }
  return {};
}

void PackedGenome::copy_letters(uint64_t from, size_t n, char* out) const {
  // Whole bytes of four letters where the positions allow, single letters at the edges.
  uint64_t p = from;
  char* o = out;
  const uint64_t end = from + n;
  for (; p < end && (p & 3) != 0; ++p)
    *o++ = kCodeLetter[(words_[p >> 5] >> (62 - 2 * (p & 31))) & 3u];
  for (; p + 4 <= end; p += 4, o += 4) {
    const unsigned byte = static_cast<unsigned>((words_[p >> 5] >> (56 - 2 * (p & 31))) & 255u);
    std::memcpy(o, kQuadLetters[byte].data(), 4);
  }
  for (; p < end; ++p) *o++ = kCodeLetter[(words_[p >> 5] >> (62 - 2 * (p & 31))) & 3u];
  // The other letters over the packed stand-ins.
  auto run = std::upper_bound(others_.begin(), others_.end(), from,
                              [](uint64_t x, const OtherRun& r) { return x < r.start; });
  if (run != others_.begin()) --run;
  for (; run != others_.end() && run->start < end; ++run) {
    const uint64_t a = std::max(run->start, from), b = std::min(run->start + run->length, end);
    if (a < b) std::memset(out + (a - from), run->letter, static_cast<size_t>(b - a));
  }
}

uint64_t PackedGenome::memory_bytes() const {
  uint64_t bytes = words_.capacity() * sizeof(uint64_t) + others_.capacity() * sizeof(OtherRun);
  for (const GenomeRecord& r : records_) bytes += sizeof(r) + r.header.size() + r.name.size();
  return bytes;
}

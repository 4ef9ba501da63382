// The FASTA reader of mask on any bytes, plain and gzip-compressed: both forms must give
// the same result, and a genome read must match a plain line-by-line reading of the
// input: records, names, lengths, line widths and letters.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "io/fastagenome.h"

namespace {

struct Expected {
  bool fasta = true;
  struct Record {
    std::string header, name;
    std::string letters;
    uint64_t width = 0;
  };
  std::vector<Record> records;
};

// The rules, one line at a time: carriage returns are dropped from sequence lines; before
// the first header only blank lines may stand; a line that starts with ">" is a header
// (one trailing carriage return dropped), the name its first word.
Expected read_plainly(const std::string& text) {
  Expected e;
  size_t pos = 0;
  bool started = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::string stripped;
    for (char c : line)
      if (c != '\r') stripped += c;
    if (!started) {
      const size_t first = stripped.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      if (stripped[first] != '>') {
        e.fasta = false;
        return e;
      }
      stripped = stripped.substr(first);
    }
    if (!stripped.empty() && stripped[0] == '>') {
      started = true;
      std::string header = line.substr(line.find('>') + 1);
      if (!header.empty() && header.back() == '\r') header.pop_back();
      e.records.push_back({header, header.substr(0, header.find_first_of(" \t")), "", 0});
      continue;
    }
    Expected::Record& r = e.records.back();
    if (r.width == 0 && terminated) r.width = stripped.size();
    r.letters += stripped;
  }
  for (Expected::Record& r : e.records)
    if (r.width == 0) r.width = r.letters.empty() ? 1 : r.letters.size();
  return e;
}

// One compressor for the whole run, reset for each input: setting one up costs more than
// compressing a small input.
std::string gzip(const uint8_t* data, size_t size) {
  static z_stream z = [] {
    z_stream s{};
    if (deflateInit2(&s, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    return s;
  }();
  if (deflateReset(&z) != Z_OK) std::abort();
  std::string out(deflateBound(&z, size) + 64, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  return out;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile plain("plain"), compressed("compressed");
  plain.write(data, size);
  const std::string packed = gzip(data, size);
  compressed.write(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
  PackedGenome a, b;
  const Status read_plain = a.read(plain.path()), read_gzip = b.read(compressed.path());
  // Bytes that start like a gzip stream are read as one.
  const bool gzip_magic = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  if (!gzip_magic) check(read_plain.ok() == read_gzip.ok());
  if (!read_gzip.ok()) return 0;

  const Expected e = read_plainly(std::string(reinterpret_cast<const char*>(data), size));
  check(e.fasta && !e.records.empty());
  std::set<std::string> names;
  for (const auto& r : e.records) check(!r.name.empty() && names.insert(r.name).second);
  check(b.records().size() == e.records.size());
  std::string letters(b.letters(), '\0');
  b.copy_letters(0, letters.size(), letters.data());
  uint64_t acgt = 0;
  for (size_t r = 0; r < e.records.size(); ++r) {
    const GenomeRecord& got = b.records()[r];
    check(got.header == e.records[r].header && got.name == e.records[r].name);
    check(got.line_width == e.records[r].width);
    std::string want = e.records[r].letters;
    for (char& c : want)
      if (std::strchr("acgt", c) != nullptr && c != '\0') c = static_cast<char>(c - 'a' + 'A');
    check(got.length == want.size() && letters.compare(got.start, got.length, want) == 0);
    for (char c : want) acgt += std::strchr("ACGT", c) != nullptr && c != '\0';
  }
  check(b.nucleotides() == acgt);
  if (!gzip_magic) {
    std::string again(a.letters(), '\0');
    a.copy_letters(0, again.size(), again.data());
    check(again == letters);
  }
  return 0;
}

// The FASTA reader of mask on any bytes, plain and gzip-compressed: both forms must give
// the same result, and the reader must agree with a reading written here from the rules
// samtools faidx (htslib) follows, line by line, sharing no code with it: whether the
// input is refused, and the records, names, headers, lengths, line widths and letters.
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
  bool refused = false;
  struct Record {
    std::string header, name;
    std::string letters;  // as copy_letters gives them: a, c, g, t in upper case
    uint64_t width = 0;
  };
  std::vector<Record> records;
};

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// isgraph() in the C locale.
bool graph(char c) { return c > ' ' && c < 0x7F; }

// The rules: a line that begins with ">" is a header, its name the first word after any
// white space; in other lines the graph bytes are the letters, everything else is no
// position. Before the first header only white space may stand (and may precede its
// ">"). Refused besides what samtools refuses: carriage returns alone as line ends (a
// header holding a carriage return other than its last byte), a sequence line whose first
// letter is ";", a record without a name, two records of one name, no record at all.
Expected read_by_the_rules(const std::string& text) {
  Expected e;
  std::set<std::string> names;
  size_t pos = 0;
  while (pos < text.size() && !e.refused) {
    size_t end = text.find('\n', pos);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (e.records.empty()) {
      size_t first = 0;
      while (first < line.size() && white(line[first])) ++first;
      if (first == line.size()) continue;
      if (line[first] != '>') return e.refused = true, e;
      line.erase(0, first);
    }
    if (!line.empty() && line[0] == '>') {
      std::string header = line.substr(1);
      if (!header.empty() && header.back() == '\r') header.pop_back();
      size_t a = 0;
      while (a < header.size() && white(header[a])) ++a;
      size_t b = a;
      while (b < header.size() && !white(header[b])) ++b;
      const std::string name = header.substr(a, b - a);
      e.refused = header.find('\r') != std::string::npos || name.empty() || !names.insert(name).second;
      e.records.push_back({header, name, "", 0});
      continue;
    }
    std::string letters;
    for (char c : line)
      if (graph(c)) letters += std::strchr("acgt", c) != nullptr ? static_cast<char>(c - 'a' + 'A') : c;
    if (!letters.empty() && letters[0] == ';') return e.refused = true, e;
    Expected::Record& r = e.records.back();
    if (r.width == 0 && terminated) r.width = letters.size();
    r.letters += letters;
  }
  if (e.records.empty()) e.refused = true;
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

  const Expected e = read_by_the_rules(std::string(reinterpret_cast<const char*>(data), size));
  check(read_gzip.ok() == !e.refused);
  if (!read_gzip.ok()) return 0;
  check(b.records().size() == e.records.size());
  std::string letters(b.letters(), '\0');
  b.copy_letters(0, letters.size(), letters.data());
  uint64_t start = 0, acgt = 0;
  for (size_t r = 0; r < e.records.size(); ++r) {
    const GenomeRecord& got = b.records()[r];
    const Expected::Record& want = e.records[r];
    check(got.header == want.header && got.name == want.name);
    check(got.line_width == want.width && got.start == start);
    check(got.length == want.letters.size() && letters.compare(got.start, got.length, want.letters) == 0);
    start += got.length;
    for (char c : want.letters) acgt += c == 'A' || c == 'C' || c == 'G' || c == 'T';
  }
  check(b.letters() == start && b.nucleotides() == acgt);
  if (!gzip_magic) {
    std::string again(a.letters(), '\0');
    a.copy_letters(0, again.size(), again.data());
    check(again == letters);
  }
  return 0;
}

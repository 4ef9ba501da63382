/*
 * Gives the tests their inputs, a way to run the program and slow reference results to compare
 * with. Genomes come from seeded generators, so the same seed and the same order of calls give the
 * same letters; an added or dropped draw changes everything after it. Commands pass through
 * run_in, which captures both output streams in files and reads them back. For expected counts,
 * naive_normalise strips a FASTA text, naive_counts counts its oligos and count_file_text prints
 * them. The file helpers throw when they cannot read or write.
 */
#include "test_util.h"

#include <edlib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testutil {

// 64-bit FNV-1a: each byte is xored in before the multiplication, and unsigned overflow wraps.
// Digests already recorded in the golden table hold only while this stays as it is.
std::string digest(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // Sixteen hex digits, zero-padded, and the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// A differing line is reported and the comparison goes on; a missing line ends it. ASSERT_TRUE
// returns from this function only, so the caller continues.
void expect_same_lines(const std::string& recorded, const std::string& actual) {
  std::istringstream want(recorded), got(actual);
  std::string w, g;
  while (std::getline(want, w)) {
    ASSERT_TRUE(std::getline(got, g)) << "missing output: " << w;
    EXPECT_EQ(g, w);
  }
  EXPECT_FALSE(std::getline(got, g)) << "unexpected output: " << g;
}

void write_gzip(const std::filesystem::path& path, const std::string& content) {
  gzFile out = gzopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot create " + path.string());
  // gzwrite returns 0 on an error, so empty content skips the call. The casts limit content to
  // what an int can hold.
  const bool written =
      content.empty() ||
      gzwrite(out, content.data(), static_cast<unsigned>(content.size())) ==
          static_cast<int>(content.size());
  // gzclose stands first so that the file is closed even after a failed write; it also writes out
  // what is still buffered, so its own result counts.
  if (gzclose(out) != Z_OK || !written) throw std::runtime_error("cannot write " + path.string());
}

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // Inserting an empty file sets the fail bit of s, but str() still returns the empty string.
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushed here because the destructor would drop a write error silently. A file that could not
  // be opened ends here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "oligocloud-test-XXXXXX").string();
  // mkdtemp replaces the X letters in place, so it needs the writable buffer of pattern.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // The directory iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// dir must be absolute, since the redirections are resolved after the cd, and must hold no single
// quote. The parentheses make the redirections cover the whole command, even several joined ones.
RunResult run_in(const fs::path& dir, const std::string& command) {
  const fs::path out = dir / ".stdout", err = dir / ".stderr";
  const std::string full = "cd '" + dir.string() + "' && ( " + command + " ) > '" + out.string() +
                           "' 2> '" + err.string() + "'";
  const int raw = std::system(full.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  // Removed so that TempDir::files() does not list them among the outputs of the run.
  fs::remove(out);
  fs::remove(err);
  return r;
}

// Counts each place where the program's prefix appears without "warning: " after it; 21 is the
// length of the prefix with that word.
size_t failure_lines(const std::string& err) {
  size_t lines = 0;
  for (size_t at = 0; (at = err.find("oligocloud: ", at)) != std::string::npos; ++at)
    lines += err.compare(at, 21, "oligocloud: warning: ") != 0;
  return lines;
}

// Six exact copies on one strand, each after 400 random letters: 6 * (400 + 300) = 4200 letters,
// with copies starting at 400, 1100, 1800 and so on.
std::string six_copies_genome(const std::string& header) {
  std::mt19937_64 rng(99);
  std::string element(300, 'A'), seq;
  for (char& c : element) c = "ACGT"[rng() % 4];
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 400; ++j) seq += "ACGT"[rng() % 4];
    seq += element;
  }
  std::string fasta = ">" + header + "\n";
  for (size_t p = 0; p < seq.size(); p += 60) fasta += seq.substr(p, 60) + "\n";
  return fasta;
}

// Flattens the JSON into path and value, such as "a.b[0]". Strings become "s:" and hex, so that
// tabs or line ends in them cannot break the line format and the string "1" (s:31) differs from
// the number 1. A key named twice in one object makes the script fail.
std::map<std::string, std::string> json_values(const fs::path& path) {
  // The quoted 'EOF' keeps the shell from expanding the script, and the line end after the closing
  // EOF is needed because run_in appends its parenthesis there.
  const RunResult r = run_in(path.parent_path(), "python3 - '" + path.string() + R"(' <<'EOF'
import json, sys
def members(pairs):
    keys = [k for k, _ in pairs]
    twice = sorted({k for k in keys if keys.count(k) > 1})
    if twice: sys.exit("named twice in one object: " + ", ".join(twice))
    return dict(pairs)
def walk(path, v):
    if isinstance(v, dict):
        if not v: print(path + "\t{}")
        for k, x in v.items(): walk((path + "." if path else "") + k, x)
    elif isinstance(v, list):
        if not v: print(path + "\t[]")
        for i, x in enumerate(v): walk("%s[%d]" % (path, i), x)
    elif isinstance(v, str):
        print(path + "\ts:" + v.encode("utf-8").hex())
    else:
        print(path + "\t" + json.dumps(v))
walk("", json.load(open(sys.argv[1], encoding="utf-8"), object_pairs_hook=members))
EOF
)");
  std::map<std::string, std::string> values;
  EXPECT_EQ(r.status, 0) << "python3 cannot read " << path << " as JSON: " << r.err;
  if (r.status != 0) return values;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    values[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return values;
}

RunResult run_oligocloud(const fs::path& dir, const std::string& args) {
  return run_in(dir, std::string("'") + OLIGOCLOUD_BIN + "' " + args);
}

// Settings keep their order and any duplicates: {"OligoSize", "16"} becomes "#OligoSize > 16".
std::string controlfile(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string text = "A control file written by the tests\n";
  for (const auto& [key, value] : settings) text += "#" + key + " > " + value + "\n";
  return text;
}

RunSettings counting_settings(const std::string& genome, const std::string& count_file, int k,
                              int chunk, uint64_t genome_bytes, size_t batch_limit) {
  RunSettings s;
  s.run_counting = true;
  s.k = k;
  s.chunk_bytes = chunk;
  s.genome_bytes = genome_bytes;
  s.count_genome = genome;
  s.count_file = count_file;
  s.batch_limit = batch_limit;
  return s;
}

// The result is upper case, and any other letter becomes N: "aCx" gives "NGT".
std::string reverse_complement(const std::string& text) {
  std::string r;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    switch (*it) {
      case 'A':
      case 'a':
        r += 'T';
        break;
      case 'C':
      case 'c':
        r += 'G';
        break;
      case 'G':
      case 'g':
        r += 'C';
        break;
      case 'T':
      case 't':
        r += 'A';
        break;
      default:
        r += 'N';
    }
  }
  return r;
}

// True for an empty text as well.
bool is_acgt(const std::string& text) {
  return text.find_first_not_of("ACGTacgt") == std::string::npos;
}

bool is_period_repeat(const std::string& text, size_t period) {
  // Adding on the left avoids an unsigned underflow when text is shorter than period; such a text
  // passes. A partial last unit is fine: "ACACA" has period 2.
  for (size_t p = 0; p + period < text.size(); ++p)
    if (text[p] != text[p + period]) return false;
  return true;
}

// Returns the number of lines if every one has the expected form with a whole number of seconds,
// else 0. An empty log gives 0 too.
size_t timing_lines(const std::string& log, int k) {
  const std::string head = "Retrieving time Taken Size " + std::to_string(k) + ": ";
  const std::string tail = " seconds";
  std::istringstream lines(log);
  size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    // With <= at least one character must remain between head and tail.
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
      return 0;
    const std::string seconds = line.substr(head.size(), line.size() - head.size() - tail.size());
    if (seconds.find_first_not_of("0123456789") != std::string::npos) return 0;
  }
  return log.empty() || log.back() == '\n' ? n : 0;
}

// Records are joined with nothing between them, so oligos can span two records: ">a\nAC\n>b\nGT"
// gives "ACGT". A '>' opens a header anywhere in a line, and a carriage return outside a header
// stays in the sequence.
std::string naive_normalise(const std::string& fasta, bool upper) {
  std::string seq;
  bool header = false;
  for (char c : fasta) {
    if (c == '>') {
      header = true;
    } else if (c == '\n') {
      header = false;
    } else if (!header) {
      const unsigned char u = static_cast<unsigned char>(c);
      seq.push_back(upper && u >= 0x61 && u <= 0x7F ? static_cast<char>(u - 0x20) : c);
    }
  }
  return seq;
}

// Windows overlap, case is ignored and strands are not merged. For "ACGTNAC" and k 2: AC 2, CG 1,
// GT 1; the windows with N are left out.
std::map<std::string, uint64_t> naive_counts(const std::string& sequence, int k) {
  std::map<std::string, uint64_t> counts;
  const size_t n = static_cast<size_t>(k);
  for (size_t p = 0; p + n <= sequence.size(); ++p) {
    std::string w = sequence.substr(p, n);
    bool valid = true;
    for (char& c : w) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      valid = valid && (c == 'A' || c == 'C' || c == 'G' || c == 'T');
    }
    if (valid) ++counts[w];
  }
  return counts;
}

// Oligos seen once are left out; the map supplies the alphabetical order.
std::string count_file_text(const std::map<std::string, uint64_t>& counts) {
  std::string text;
  for (const auto& [oligo, count] : counts)
    if (count >= 2) text += oligo + " " + std::to_string(count) + "\n";
  return text;
}

std::string random_letters(std::mt19937_64& rng, size_t n) {
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[rng() % 4];
  return s;
}

// No stop codon in the frame of the first letter; the other frames may hold some.
std::string open_frame(std::mt19937_64& rng, size_t codons) {
  std::string out;
  while (out.size() < 3 * codons) {
    const std::string codon = random_letters(rng, 3);
    if (codon != "TAA" && codon != "TAG" && codon != "TGA") out += codon;
  }
  return out;
}

// The new letter may equal the old one, so about three quarters of rate really change: 0.2 gives
// some 15%.
std::string with_substitutions(std::mt19937_64& rng, const std::string& unit, double rate) {
  std::string copy = unit;
  for (char& c : copy)
    if (std::uniform_real_distribution<double>(0, 1)(rng) < rate) c = "ACGT"[rng() % 4];
  return copy;
}

// Edlib's default is a global alignment, so both texts count from end to end. INT_MAX comes back
// if neither alignment succeeds.
int edits_either_strand(const std::string& a, const std::string& b) {
  int best = INT_MAX;
  for (const std::string& x : {a, reverse_complement(a)}) {
    EdlibAlignResult r = edlibAlign(x.data(), static_cast<int>(x.size()), b.data(),
                                    static_cast<int>(b.size()), edlibDefaultAlignConfig());
    if (r.status == EDLIB_STATUS_OK) best = std::min(best, r.editDistance);
    edlibFreeAlignResult(r);
  }
  return best;
}

bool read_one_record(const TempDir& dir, const std::string& letters, PackedGenome& genome) {
  write_file(dir / "g.fa", ">r\n" + letters + "\n");
  return genome.read(dir / "g.fa").ok();
}

// Writes exactly bases letters, N included, in records of at least one letter, so the loop ends.
std::string random_fasta(std::mt19937_64& rng, size_t bases, bool crlf) {
  static const char kLetters[] = "ACGTacgt";
  const std::string eol = crlf ? "\r\n" : "\n";
  std::string fasta;
  size_t written = 0;
  int record = 0;
  while (written < bases) {
    fasta += ">record" + std::to_string(++record) + " some description" + eol;
    const size_t width = 5 + rng() % 70;
    const size_t length = std::min(bases - written, 1 + rng() % (bases / 2 + 1));
    std::string seq;
    while (seq.size() < length) {
      if (rng() % 50 == 0) {
        seq.append(std::min<size_t>(1 + rng() % 15, length - seq.size()), 'N');
      } else if (rng() % 4 == 0 && seq.size() >= 8) {
        // Repeats 8 letters starting at most 39 before the last possible start. With 20 letters so
        // far, the start lies between 0 and 12.
        seq += seq.substr(seq.size() - 8 - rng() % std::min<size_t>(seq.size() - 7, 40), 8);
      } else {
        seq.push_back(kLetters[rng() % 8]);
      }
    }
    // The 8-letter copy may overshoot the length by up to 7.
    seq.resize(length);
    for (size_t p = 0; p < seq.size(); p += width) fasta += seq.substr(p, width) + eol;
    written += length;
  }
  return fasta;
}

}  // namespace testutil

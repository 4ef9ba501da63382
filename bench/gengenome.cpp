// Deterministic synthetic genome with planted repeats, for the demo and the benchmarks.
// The same arguments always give the same bytes on every platform: the generator uses its
// own PRNG and its own integer draws, never <random>'s distributions (and the human model
// uses integer arithmetic only).
//
// Usage: gengenome --out GENOME.fa [--size BASES] [--truth TRUTH.tsv] [--seed N]
//                  [--model simple|human] [--records N] [--families N]
//                  [--repeat-fraction F] [--line N] [--background uniform|biased]
//                  [--gene-families] [--segmental-duplications] [--families-seed N]
//
// --model simple (the default): background sequence, interrupted by copies of --families
// repeat families (each copy a whole or partial consensus, on either strand, with its
// family's rate of base substitutions) and a few runs of N, in --records records of equal
// size. The background is of independent uniform bases, or with --background biased as a
// real genome's is: stretches of 50 to 300 kb of their own GC content (33% to 55%, 41% on
// average), CpG depleted to a fifth of its expectation, and short AT-rich low-complexity
// stretches. Only the planted copies are repeats.
//
// --model human: the repeat landscape of the human genome, about 45% of the bases by
// default (--repeat-fraction), in the class shares of human (of the genome: short
// interspersed 10%, long interspersed 18.5%, LTR 8%, DNA transposons 3%, old 2.5%,
// microsatellites 1%, satellites 2%), each class made of families as human's are:
// - short interspersed: an Alu-like tree of 26 GC-rich dimeric subfamilies with poly-A
//   tails (old 12% to 16% diverged, middle-aged 6% to 10% with the most copies, young 2%
//   to 5% with few) and four MIR-like families of about 260 bases, 25% to 30%;
// - long interspersed: an L1-like tree of 26 subfamilies of 6.0 to 6.4 kb (5' UTR, two
//   reading frames, 3' UTR; 2% to 30% diverged, each a 2% to 3% step from its parent, the
//   5' UTR replaced every few), whose copies are mostly 5'-truncated (about 1 kb on
//   average), some with an inverted 5' part, the old ones broken up; seven L2-like
//   subfamilies of 3.3 kb and three CR1-like of 4.5 kb, 20% to 35%;
// - LTR: three MaLR-like lineages of eight subfamilies (internal regions of 1.5 to 2 kb)
//   and 76 ERV-like families, 40 of them with internal regions of 4 to 9 kb; most copies
//   solo LTRs;
// - DNA transposons: 15 autonomous families of 2.4 to 3.0 kb with terminal inverted
//   repeats of 20 to 200 bases, each with one to three MITE-like families made of its
//   ends, and non-autonomous families up to 60, mostly 15% to 25% diverged;
// - thousands of old families of a few tens of copies, 20% to 30% diverged, and tandem
//   repeats (satellite arrays of 10 to 100 kb, most around the centromeres, and
//   microsatellites).
// Copies carry substitutions (transitions twice as often as transversions, CpG sites ten
// times as fast) and small indels, each followed by the duplicated target site of its
// insertion; young short interspersed copies sit inside older copies. The background is
// always the biased one. By default 24 records of chromosome-like sizes, with N runs at
// their ends (telomeres), at a centromere and a few elsewhere.
//
// Two opt-in additions to the human model, for measuring what a masker does with repeated
// sequence that is not a transposon (without them the model's bytes are what they were):
// - --gene-families: host multi-copy gene families, about 0.7% of the genome in coding
//   bases (one family at least; about 45 at 200 Mb), each of 5 to 50 paralogs on a tree
//   (two to four clades), 2% to 20% diverged from the family's ancestral gene, most
//   substitutions at third codon positions, now and then a codon gained or lost; the
//   coding sequence a long open reading frame (ATG, no stop in frame, a stop codon; 900 to
//   3,000 coding bases), open in every copy but a few pseudogenes with one premature stop.
//   Olfactory-receptor-like families have one exon of about 950 bases; HLA-like ones four
//   to eight exons of 100 to 600 bases; zinc-finger-like ones two or three short exons and
//   a last one of 8 to 16 diverged 84-base finger units (longer than 600 bases, as real
//   ones are). Introns (GT ... AG) of a few hundred to a few thousand bases are each
//   copy's own: background with interspersed copies, as the rest of the genome. Copies lie
//   in one to three clusters per family (more where a record has no room left), 3 to 30 kb
//   apart, either strand; no target-site duplication, terminal repeat or poly-A tail.
// - --segmental-duplications: about 4% of the genome in blocks of 10 to 100 kb (median
//   about 27 kb) present 2 to 7 times (mostly 2), the duplicates 0.5% to 10% diverged from
//   the first copy (most under 5%; substitutions and small indels), a third of them
//   inverted; each copy but one within 200 kb or 3 Mb of another on its record half the
//   time, else anywhere. The first in the genome's order is made as the genome is
//   (background and the interspersed copies planted in it), the others copy it.
// Both are planned before any base is made, like the satellite arrays, from a draw stream
// of their own.
//
// --families-seed N: a related assembly of the genome of --seed N, as a new assembly of a
// known species is to the reference: the same families (consensi, classes, subfamily
// tree, the divergence range of their copies), drawn from N, and everything else (where
// the copies go, how they are truncated and diverged, the unique sequence between them)
// from --seed. The families are those of --seed N at the same --size, --repeat-fraction
// and, under the simple model, --families (the human model sizes its old families to the
// genome). Not with --gene-families: a gene family's ancestral gene is drawn together with
// its copies. A --families-seed equal to --seed gives the genome of that seed.
//
// The genome is written as it is made, through one buffer, so memory stays small whatever
// the size. The truth file lists every planted copy: family, copy number, its first and
// last base as offsets in the joined sequence (headers and line feeds left out) and as byte
// offsets in the FASTA file. A copy split by a record boundary or by an insertion is listed
// once per piece under one copy number. Under the human model, comment lines after the
// header name every family (by class and lineage: sineA1, lineB3, ltrE7, dna4m2, old12,
// sat1, micro), its class, its consensus and the divergence of its copies.
//
// A gene family (class Gene, gene1, gene2, ...) is listed by its exons: each exon of a copy
// is a piece of that copy (introns are not listed; the interspersed copies in them are, as
// copies of their families). With --consensus its entry is the ancestral coding sequence,
// spliced (ATG to stop). A segmental duplication (class Segmental_duplication, sd1, ...)
// is listed as one whole range per copy, the first (the block as made) included, and so
// overlaps the copies inside it: those are listed as copies of their own families where
// they were first planted, and again, with new copy numbers, in each duplicate (pieces of
// one copy keep one number). Segmental duplications have no consensus entry.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Rng {  // xoshiro256**, seeded through splitmix64
  uint64_t s[4];
  explicit Rng(uint64_t seed) {
    for (uint64_t& x : s) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      x = z ^ (z >> 31);
    }
  }
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t next() {
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }
  // Uniform in [0, n) by multiply-shift (n > 0).
  uint64_t below(uint64_t n) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
  }
  // Uniform in [0, 1) with 53 bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

constexpr char kBases[4] = {'A', 'C', 'G', 'T'};

char complement(char c) {
  switch (c) {
    case 'A':
      return 'T';
    case 'C':
      return 'G';
    case 'G':
      return 'C';
    default:
      return 'A';
  }
}

// Reverse complement of s[from, to) in place.
void reverse_complement(std::string& s, size_t from, size_t to) {
  std::reverse(s.begin() + static_cast<std::ptrdiff_t>(from),
               s.begin() + static_cast<std::ptrdiff_t>(to));
  for (size_t i = from; i < to; ++i) s[i] = complement(s[i]);
}

struct Options {
  uint64_t size = 10000000;
  uint64_t seed = 20261215;
  int records = 4;
  int families = 40;
  double repeat_fraction = 0.2;
  int line = 60;
  bool biased = false;
  bool human = false;
  bool genes = false,
       duplications = false;  // human model: --gene-families, --segmental-duplications
  bool records_given = false, families_given = false, fraction_given = false;
  uint64_t families_seed = 0;  // --families-seed: the seed the families are drawn from
  bool families_seed_given = false;
  std::string out, truth, consensus;
};

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: gengenome --out GENOME.fa [--size BASES] [--truth TRUTH.tsv] [--seed N]\n"
               "                 [--consensus FAMILIES.fa]\n"
               "                 [--model simple|human] [--records N] [--families N]\n"
               "                 [--repeat-fraction F] [--line N] [--background uniform|biased]\n"
               "                 [--gene-families] [--segmental-duplications]   (--model human)\n"
               "                 [--families-seed N]\n");
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "gengenome: %s\n", why);
  print_usage(stderr);
  std::exit(2);
}

// --help: what the program makes, its options and their defaults, on standard output.
[[noreturn]] void help() {
  std::fputs(
      "gengenome: writes a random genome with planted repeat families (the same bytes\n"
      "for the same arguments), and with --truth and --consensus where the copies\n"
      "are and the families' consensi.\n",
      stdout);
  print_usage(stdout);
  std::fputs(
      "defaults: --size 10000000 --seed 20261215 --model simple --records 4\n"
      "          --families 40 --repeat-fraction 0.2 (human: 24 records, 0.45) --line 60\n"
      "--families-seed N: a related assembly of the genome of --seed N at the same\n"
      "          --size: its families, with other copies and other unique sequence\n",
      stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "gengenome: cannot write the help to standard output\n");
    std::exit(1);
  }
  std::exit(0);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") help();
    if (a == "--gene-families" || a == "--segmental-duplications") {
      (a == "--gene-families" ? o.genes : o.duplications) = true;
      continue;
    }
    if (i + 1 >= argc) usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    char* end = nullptr;
    errno = 0;
    if (a == "--out")
      o.out = v;
    else if (a == "--truth")
      o.truth = v;
    else if (a == "--consensus")
      o.consensus = v;
    else if (a == "--size")
      o.size = std::strtoull(v, &end, 10);
    else if (a == "--seed")
      o.seed = std::strtoull(v, &end, 10);
    else if (a == "--families-seed") {
      o.families_seed = std::strtoull(v, &end, 10);
      o.families_seed_given = true;
    } else if (a == "--records") {
      o.records = static_cast<int>(std::strtol(v, &end, 10));
      o.records_given = true;
    } else if (a == "--families") {
      o.families = static_cast<int>(std::strtol(v, &end, 10));
      o.families_given = true;
    } else if (a == "--repeat-fraction") {
      o.repeat_fraction = std::strtod(v, &end);
      o.fraction_given = true;
    } else if (a == "--line")
      o.line = static_cast<int>(std::strtol(v, &end, 10));
    else if (a == "--background" && (std::strcmp(v, "uniform") == 0 || std::strcmp(v, "biased") == 0))
      o.biased = std::strcmp(v, "biased") == 0;
    else if (a == "--model" && (std::strcmp(v, "simple") == 0 || std::strcmp(v, "human") == 0))
      o.human = std::strcmp(v, "human") == 0;
    else
      usage(("unknown option " + a).c_str());
    if (end != nullptr && (*end != '\0' || errno != 0)) usage(("bad value for " + a).c_str());
  }
  if (o.out.empty()) usage("--out is required");
  if (o.human && o.families_given)
    usage("--families applies to --model simple (the human model sizes its own families)");
  if (!o.human && (o.genes || o.duplications))
    usage("--gene-families and --segmental-duplications apply to --model human");
  if (o.families_seed_given && o.genes)
    usage(
        "--families-seed does not apply with --gene-families (their genes are drawn with "
        "their copies)");
  if (o.human && !o.records_given) o.records = 24;
  if (o.human && !o.fraction_given) o.repeat_fraction = 0.45;
  if (o.size == 0 || o.records < 1 || o.families < 1 || o.line < 1 || o.repeat_fraction < 0 ||
      o.repeat_fraction >= 1)
    usage("a value is out of range");
  return o;
}

// ------------------------------------------------------------------------------ output

std::string header_of(int r) {
  return ">chr" + std::to_string(r + 1) + " synthetic\n";
}

// Maps sequence offsets to FASTA byte offsets for the record layout the writer follows.
struct Layout {
  std::vector<uint64_t> record_start;  // sequence offset of each record's first base
  std::vector<uint64_t> file_start;    // file offset of each record's first base
  uint64_t size = 0;
  int line = 60;
  uint64_t file_offset(uint64_t p, size_t& record) const {
    record = static_cast<size_t>(std::upper_bound(record_start.begin(), record_start.end(), p) -
                                 record_start.begin()) -
             1;
    const uint64_t q = p - record_start[record];
    return file_start[record] + q + q / static_cast<uint64_t>(line);
  }
  uint64_t record_end(size_t r) const {
    return r + 1 < record_start.size() ? record_start[r + 1] : size;
  }
};

Layout make_layout(const std::vector<uint64_t>& starts, uint64_t size, int line) {
  Layout l;
  l.record_start = starts;
  l.size = size;
  l.line = line;
  uint64_t file = 0;
  for (size_t r = 0; r < starts.size(); ++r) {
    file += header_of(static_cast<int>(r)).size();
    l.file_start.push_back(file);
    const uint64_t n = l.record_end(r) - starts[r];
    file += n + (n + static_cast<uint64_t>(line) - 1) / static_cast<uint64_t>(line);
  }
  return l;
}

// Writes the FASTA file as the bases come, in the records and lines of the layout, through
// one buffer. The first failure is kept (with its errno) and the rest is dropped.
class FastaWriter {
 public:
  explicit FastaWriter(const Layout& layout) : layout_(layout), buf_(size_t{1} << 22) {}
  ~FastaWriter() {
    if (f_ != nullptr) std::fclose(f_);
  }
  FastaWriter(const FastaWriter&) = delete;
  FastaWriter& operator=(const FastaWriter&) = delete;

  bool open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (f_ == nullptr) {
      err_ = errno;
      return false;
    }
    std::setvbuf(f_, nullptr, _IONBF, 0);  // the buffer here is the only one needed
    return true;
  }

  void put(const char* s, size_t n) {
    if (n == 0) return;
    remember_tail(s, n);
    if (capture_ != nullptr) capture_->append(s, n);
    const uint64_t line = static_cast<uint64_t>(layout_.line);
    while (n > 0) {
      begin_records(false);
      uint64_t take = std::min<uint64_t>(n, line - col_);
      if (next_record_ < layout_.record_start.size())
        take = std::min(take, layout_.record_start[next_record_] - pos_);
      raw(s, static_cast<size_t>(take));
      s += take;
      n -= static_cast<size_t>(take);
      pos_ += take;
      col_ += take;
      if (col_ == line) {
        raw("\n", 1);
        col_ = 0;
      }
    }
  }
  void put(const std::string& s) { put(s.data(), s.size()); }
  void put_run(char c, uint64_t n) {
    char block[4096];
    std::memset(block, c, sizeof block);
    while (n > 0) {
      const size_t m = static_cast<size_t>(std::min<uint64_t>(n, sizeof block));
      put(block, m);
      n -= m;
    }
  }

  uint64_t pos() const { return pos_; }
  // Every base written from now on is also appended to s (until called with nullptr).
  void capture(std::string* s) { capture_ = s; }
  char last() const { return tail_[sizeof tail_ - 1]; }  // 0 before the first base
  // The last n (at most 32) bases written.
  const char* tail(size_t n) const { return tail_ + sizeof tail_ - n; }

  // Headers of records still to come, the last line feed, the flush and the close.
  bool close() {
    begin_records(true);
    if (col_ > 0) raw("\n", 1);
    flush();
    const int rc = std::fclose(f_);
    f_ = nullptr;
    if (rc != 0 && ok_) {
      ok_ = false;
      err_ = errno;
    }
    return ok_;
  }
  int error() const { return err_; }

 private:
  void begin_records(bool all) {
    while (next_record_ < layout_.record_start.size() &&
           (all || layout_.record_start[next_record_] <= pos_)) {
      if (col_ > 0) raw("\n", 1);
      col_ = 0;
      const std::string h = header_of(static_cast<int>(next_record_));
      raw(h.data(), h.size());
      ++next_record_;
    }
  }
  void raw(const char* s, size_t n) {
    if (used_ + n > buf_.size()) {
      flush();
      if (n > buf_.size()) {  // a line longer than the buffer goes straight out
        if (ok_ && std::fwrite(s, 1, n, f_) != n) fail();
        return;
      }
    }
    std::memcpy(buf_.data() + used_, s, n);
    used_ += n;
  }
  void flush() {
    if (ok_ && used_ > 0 && std::fwrite(buf_.data(), 1, used_, f_) != used_) fail();
    used_ = 0;
  }
  void fail() {
    ok_ = false;
    err_ = errno;
  }
  void remember_tail(const char* s, size_t n) {
    constexpr size_t k = sizeof tail_;
    if (n >= k) {
      std::memcpy(tail_, s + n - k, k);
    } else {
      std::memmove(tail_, tail_ + n, k - n);
      std::memcpy(tail_ + k - n, s, n);
    }
  }

  const Layout& layout_;
  std::vector<char> buf_;
  size_t used_ = 0;
  FILE* f_ = nullptr;
  bool ok_ = true;
  int err_ = 0;
  uint64_t pos_ = 0, col_ = 0;
  size_t next_record_ = 0;
  char tail_[32] = {};
  std::string* capture_ = nullptr;
};

// Writes the truth file line by line as copies are planted. Without a path it only drops
// them.
class TruthWriter {
 public:
  explicit TruthWriter(const Layout& layout) : layout_(layout) {}
  ~TruthWriter() {
    if (f_ != nullptr) std::fclose(f_);
  }
  TruthWriter(const TruthWriter&) = delete;
  TruthWriter& operator=(const TruthWriter&) = delete;

  bool open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (f_ == nullptr) {
      err_ = errno;
      return false;
    }
    std::setvbuf(f_, nullptr, _IOFBF, size_t{1} << 20);
    line("#family\tcopy\tseq_start\tseq_end\tfile_start\tfile_end\n");
    return true;
  }
  void line(const std::string& text) {
    if (f_ != nullptr && ok_ && std::fputs(text.c_str(), f_) < 0) fail();
  }
  // A copy (sequence offsets, end inclusive) that runs over a record boundary is listed
  // once per record.
  void add(int family, uint64_t copy, uint64_t first, uint64_t last) {
    if (f_ == nullptr || !ok_) return;
    uint64_t start = first;
    while (start <= last && ok_) {
      size_t record = 0;
      const uint64_t fs = layout_.file_offset(start, record);
      const uint64_t record_end = record + 1 < layout_.record_start.size()
                                      ? layout_.record_start[record + 1] - 1
                                      : UINT64_MAX;
      const uint64_t end = std::min(last, record_end);
      size_t same = 0;
      const uint64_t fe = layout_.file_offset(end, same);
      if (std::fprintf(f_, "%d\t%llu\t%llu\t%llu\t%llu\t%llu\n", family,
                       static_cast<unsigned long long>(copy), static_cast<unsigned long long>(start),
                       static_cast<unsigned long long>(end), static_cast<unsigned long long>(fs),
                       static_cast<unsigned long long>(fe)) < 0)
        fail();
      start = end + 1;
    }
  }
  bool close() {
    if (f_ == nullptr) return ok_;
    const int rc = std::fclose(f_);
    f_ = nullptr;
    if (rc != 0 && ok_) fail();
    return ok_;
  }
  int error() const { return err_; }

 private:
  void fail() {
    ok_ = false;
    err_ = errno;
  }
  const Layout& layout_;
  FILE* f_ = nullptr;
  bool ok_ = true;
  int err_ = 0;
};

constexpr size_t kChunk = 65536;  // bases made at a time before they go to the writer

// ------------------------------------------------------------------------ simple model
// Its draws must stay in the order they always had, so that every option combination of
// the simple model gives the bytes it always gave.

struct Family {
  std::string consensus;
  double divergence;  // substitutions per base of a copy
  double weight;
};

std::vector<Family> make_families(Rng& rng, int n) {
  std::vector<Family> families(static_cast<size_t>(n));
  for (int f = 0; f < n; ++f) {
    Family& fam = families[static_cast<size_t>(f)];
    // Lengths from 200 to 6,000 bases, short ones more often (only exact arithmetic, no
    // libm, so that every platform draws the same numbers).
    const double u = rng.unit();
    fam.consensus.resize(200 + static_cast<size_t>(u * u * 5800.0));
    for (char& c : fam.consensus) c = kBases[rng.below(4)];
    fam.divergence = 0.01 + 0.14 * rng.unit();
    fam.weight = 1.0 / (f + 1);  // a few large families, many small ones
  }
  return families;
}

int pick_family(Rng& rng, const std::vector<double>& cumulative) {
  const double x = rng.unit() * cumulative.back();
  return static_cast<int>(std::upper_bound(cumulative.begin(), cumulative.end(), x) -
                          cumulative.begin());
}

// Background of independent uniform bases, 32 from each draw; a call starts on a fresh
// draw (chunks are whole multiples of 32, so chunking draws nothing extra).
void append_uniform(Rng& rng, FastaWriter& out, uint64_t n) {
  static_assert(kChunk % 32 == 0);
  char chunk[kChunk];
  while (n > 0) {
    const size_t m = static_cast<size_t>(std::min<uint64_t>(n, kChunk));
    for (size_t i = 0; i < m;) {
      uint64_t bits = rng.next();
      for (int k = 0; k < 32 && i < m; ++k, ++i, bits >>= 2) chunk[i] = kBases[bits & 3];
    }
    out.put(chunk, m);
    n -= m;
  }
}

// Background with the composition of a real genome: the GC content of the current stretch,
// CpG depleted, and now and then a short AT-rich low-complexity stretch. Only exact
// arithmetic on doubles, so that every platform draws the same bases.
class BiasedBackground {
 public:
  void append(Rng& rng, FastaWriter& out, uint64_t n) {
    char chunk[kChunk];
    while (n > 0) {
      const size_t m = static_cast<size_t>(std::min<uint64_t>(n, kChunk));
      for (size_t i = 0; i < m; ++i) {
        if (left_in_stretch_ == 0) new_stretch(rng);
        --left_in_stretch_;
        if (low_complexity_left_ == 0 && rng.below(30000) == 0)
          low_complexity_left_ = 50 + rng.below(350);
        double at = 1.0 - gc_;
        if (low_complexity_left_ > 0) {
          --low_complexity_left_;
          at = 0.9;
        }
        // A, C, G, T; a G after a C is a fifth as likely as otherwise.
        double p[4] = {at / 2, (1 - at) / 2, (1 - at) / 2, at / 2};
        const char before = i > 0 ? chunk[i - 1] : out.last();
        if (before == 'C') p[2] *= 0.2;
        const double x = rng.unit() * (p[0] + p[1] + p[2] + p[3]);
        const int b = x < p[0] ? 0 : x < p[0] + p[1] ? 1 : x < p[0] + p[1] + p[2] ? 2 : 3;
        chunk[i] = kBases[b];
      }
      out.put(chunk, m);
      n -= m;
    }
  }

 private:
  void new_stretch(Rng& rng) {
    left_in_stretch_ = 50000 + rng.below(250000);
    // 33% to 55%, most near 41%: the mean of two uniform draws, shifted.
    gc_ = 0.33 + 0.11 * (rng.unit() + rng.unit()) - 0.02 * rng.unit();
  }
  uint64_t left_in_stretch_ = 0;
  uint64_t low_complexity_left_ = 0;
  double gc_ = 0.41;
};

void append_copy(Rng& rng, FastaWriter& out, const Family& fam, uint64_t room) {
  const uint64_t full = fam.consensus.size();
  uint64_t len = full, from = 0;
  if (rng.below(2) == 0) {  // a fragment of the consensus
    len = 100 + rng.below(full > 100 ? full - 100 : 1);
    from = rng.below(full - std::min(len, full) + 1);
  }
  len = std::min({len, full - from, room});
  std::string copy = fam.consensus.substr(from, len);
  if (rng.below(2) == 0) {
    std::reverse(copy.begin(), copy.end());
    for (char& c : copy) c = complement(c);
  }
  const uint64_t threshold = static_cast<uint64_t>(fam.divergence * 0x1.0p64);
  for (char& c : copy)
    if (rng.next() < threshold) {
      const char old = c;
      while (c == old) c = kBases[rng.below(4)];
    }
  out.put(copy);
}

struct Planted {
  uint64_t copies = 0, bases = 0;
};

std::vector<uint64_t> even_starts(uint64_t size, int records) {
  std::vector<uint64_t> starts;
  for (int r = 0; r < records; ++r)
    starts.push_back(size * static_cast<uint64_t>(r) / static_cast<uint64_t>(records));
  return starts;
}

Planted make_simple(Rng& rng, const Options& o, const std::vector<Family>& families,
                    FastaWriter& out, TruthWriter& truth) {
  std::vector<double> cumulative;
  double total = 0, mean_len = 0;
  for (const Family& f : families) {
    total += f.weight;
    cumulative.push_back(total);
    mean_len += f.weight * 0.75 * static_cast<double>(f.consensus.size());
  }
  mean_len /= total;
  // Background gaps long enough that copies cover about repeat_fraction of the genome.
  const double mean_gap =
      o.repeat_fraction > 0 ? mean_len * (1 - o.repeat_fraction) / o.repeat_fraction : 1e18;
  const uint64_t n_every = 2000000;  // one run of N per 2 Mb
  uint64_t next_n = n_every / 2;
  BiasedBackground biased;
  Planted planted;
  while (out.pos() < o.size) {
    const uint64_t gap = rng.below(static_cast<uint64_t>(2 * mean_gap) + 1);
    const uint64_t n = std::min<uint64_t>(gap, o.size - out.pos());
    if (o.biased)
      biased.append(rng, out, n);
    else
      append_uniform(rng, out, n);
    if (out.pos() >= next_n && out.pos() < o.size) {
      out.put_run('N', std::min<uint64_t>(100 + rng.below(4900), o.size - out.pos()));
      next_n += n_every;
    }
    if (out.pos() >= o.size || o.repeat_fraction == 0) continue;
    const int f = pick_family(rng, cumulative);
    const uint64_t start = out.pos();
    append_copy(rng, out, families[static_cast<size_t>(f)], o.size - out.pos());
    if (out.pos() > start) {
      truth.add(f + 1, ++planted.copies, start, out.pos() - 1);
      planted.bases += out.pos() - start;
    }
  }
  return planted;
}

// ------------------------------------------------------------------------- human model

// Gene families and segmental duplications (opt-in) come last: they are not transposons
// and take no part in the classes' shares or the choice of what to plant between copies.
enum Class { kSine, kLine, kLtr, kDna, kOld, kMicro, kSat, kGene, kSd, kClassCount };
constexpr const char* kClassName[kClassCount] = {
    "SINE", "LINE", "LTR", "DNA", "old", "micro", "satellite", "Gene", "Segmental_duplication"};
// Share of the genome of each class at the default 45% of repeats, in parts per million;
// scaled with --repeat-fraction.
constexpr uint64_t kClassShare[kClassCount] = {100000, 185000, 80000, 30000, 25000,
                                               10000,  20000,  0,     0};
// Starting guesses of the mean copy length, until planted copies tell.
constexpr uint64_t kPriorLength[kClassCount] = {300, 1000, 700, 600, 600, 70, 0, 0, 0};

using Composition = std::array<uint32_t, 4>;  // relative weights of A, C, G, T

// With cpg_poor, a G after a C is a sixth as likely: most transposons are CpG poor
// already in their consensus (methylated, they lose CpGs between bursts of activity), the
// GC-rich short interspersed elements and the 5' ends of long ones excepted.
std::string random_seq(Rng& rng, size_t n, const Composition& w, bool cpg_poor = false) {
  std::string s(n, 'A');
  for (size_t i = 0; i < n; ++i) {
    Composition v = w;
    if (cpg_poor && i > 0 && s[i - 1] == 'C') v[2] = std::max<uint32_t>(1, v[2] / 6);
    uint64_t x = rng.below(v[0] + v[1] + v[2] + v[3]);
    size_t b = 0;
    while (x >= v[b]) x -= v[b++];
    s[i] = kBases[b];
  }
  return s;
}

// Per mille of the positions that are the C or the G of a CpG.
uint32_t cpg_per_mille(const std::string& s) {
  uint64_t n = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == 'C' && s[i + 1] == 'G') n += 2;
  return s.empty() ? 0 : static_cast<uint32_t>(n * 1000 / s.size());
}

// Per-base event thresholds out of 65536.
struct Rates {
  uint32_t sub = 0, cpg = 0, indel = 0;
};

// Rates for d per mille substitutions per base on a sequence with cpg per mille of its
// positions at CpG sites: those mutate ten times as fast (deamination of methylated C),
// so the other sites get less and the total stays d. Indels are a tenth of substitutions.
Rates rates_for(uint32_t d, uint32_t cpg) {
  Rates r;
  r.sub = static_cast<uint32_t>(uint64_t{d} * 65536 / (1000 + 9 * uint64_t{cpg}));
  r.cpg = std::min<uint32_t>(10 * r.sub, 52000);
  r.indel = r.sub / 10;
  return r;
}

char transition(char c) {
  switch (c) {
    case 'A':
      return 'G';
    case 'G':
      return 'A';
    case 'C':
      return 'T';
    default:
      return 'C';
  }
}

char transversion(char c, bool second) {
  if (c == 'A' || c == 'G') return second ? 'T' : 'C';
  return second ? 'G' : 'A';
}

// Appends a diverged copy of src[0, n) to out: substitutions (two in three transitions;
// at CpG sites only C to T and G to A) and 1 to 3 base insertions and deletions. One
// 16-bit slice of a draw decides per base, so most bases cost a quarter of a draw.
void mutate(Rng& rng, const char* src, size_t n, const Rates& r, std::string& out) {
  uint64_t bits = 0;
  int avail = 0;
  for (size_t i = 0; i < n; ++i) {
    if (avail == 0) {
      bits = rng.next();
      avail = 4;
    }
    const uint32_t x = static_cast<uint32_t>(bits & 0xFFFF);
    bits >>= 16;
    --avail;
    const char c = src[i];
    const bool cpg = (c == 'C' && i + 1 < n && src[i + 1] == 'G') ||
                     (c == 'G' && i > 0 && src[i - 1] == 'C');
    const uint32_t t = cpg ? r.cpg : r.sub;
    if (x >= t + r.indel) {
      out.push_back(c);
    } else if (x < t) {
      const uint64_t y = rng.next();
      out.push_back(cpg || y % 3 != 0 ? transition(c) : transversion(c, (y >> 32) & 1));
    } else {
      const uint64_t y = rng.next();
      const size_t len = (y & 7) < 4 ? 1 : (y & 7) < 6 ? 2 : 3;
      if ((y >> 3) & 1) {
        i += len - 1;  // this base and the next len - 1 are lost
      } else {
        for (size_t k = 0; k < len; ++k) out.push_back(kBases[(y >> (8 + 2 * k)) & 3]);
        out.push_back(c);
      }
    }
  }
}

void mutate(Rng& rng, const std::string& src, const Rates& r, std::string& out) {
  mutate(rng, src.data(), src.size(), r, out);
}

std::string derive(Rng& rng, const std::string& src, uint32_t d) {
  std::string out;
  mutate(rng, src, rates_for(d, cpg_per_mille(src)), out);
  return out;
}

struct HFamily {
  int cls = kSine;
  std::string name;
  std::string seq;       // consensus (of LTR families, the terminal repeat)
  std::string internal;  // LTR families: the internal region between the two LTRs
  std::string note;      // how the consensus is made up, for the truth file
  uint32_t dlo = 0, dhi = 0;  // per mille divergence of copies from the consensus
  uint32_t cpg = 0;           // per mille of the consensus at CpG sites
  uint64_t weight = 1;        // relative copy number within the class
  uint32_t whole = 0;         // long interspersed: per mille of copies not 5'-truncated
  uint32_t broken = 0;        // interspersed: per mille of copies broken up since
  bool tail = false;          // copies end in a poly-A tail
  bool hor = false;           // satellite arrays of higher-order units of monomers
  size_t plan = 0;            // gene families, segmental duplications: the index of its plan
};

// Copy number of an old family: a few tens.
constexpr uint64_t kOldCopies = 30;

HFamily& add_family(std::vector<HFamily>& fams, int cls, std::string name, std::string seq,
                    uint32_t dlo, uint32_t dhi, uint64_t weight) {
  HFamily& f = fams.emplace_back();
  f.cls = cls;
  f.name = std::move(name);
  f.seq = std::move(seq);
  f.dlo = dlo;
  f.dhi = dhi;
  f.weight = weight;
  return f;
}

// One row of a lineage: a subfamily grown from an earlier row (or, at -1, from the
// lineage's root sequence) by step per mille of changes, whose copies are dlo to dhi per
// mille diverged from it, with a relative copy number. Real subfamilies are such trees:
// each was the active source for a while, then one of its descendants took over, so
// neighbours in the tree share most of their sequence and differ in age.
struct Subfamily {
  int parent;
  uint32_t step, dlo, dhi, weight;
};

// s with d per mille of its bases changed, exactly (one change in eleven an insertion or
// deletion of 1 to 3 bases, two substitutions in three transitions): a subfamily's
// distance from its parent is then the table's however short the element, where drawing
// each base's fate, as copies do, would scatter it widely over a few hundred bases.
std::string step_from(Rng& rng, std::string s, uint32_t d) {
  const uint64_t changes = (s.size() * d + 500) / 1000;
  for (uint64_t k = 0; k < changes && s.size() > 3; ++k) {
    const size_t at = static_cast<size_t>(rng.below(s.size()));
    const uint64_t y = rng.next();
    const size_t len = 1 + static_cast<size_t>((y >> 8) % 3);
    if (y % 11 != 0)
      s[at] = (y >> 16) % 3 != 0 ? transition(s[at]) : transversion(s[at], (y >> 20) & 1);
    else if ((y >> 24) & 1)
      s.erase(at, len);
    else
      s.insert(at, random_seq(rng, len, Composition{1, 1, 1, 1}));
  }
  return s;
}

// The consensus of every row of a lineage, in the table's order (parents come first).
std::vector<std::string> grow(Rng& rng, const std::string& root, std::span<const Subfamily> rows) {
  std::vector<std::string> seqs;
  for (const Subfamily& r : rows) {
    const std::string& parent = r.parent < 0 ? root : seqs[static_cast<size_t>(r.parent)];
    seqs.push_back(step_from(rng, parent, r.step));
  }
  return seqs;
}

// Short interspersed elements. Most are Alu-like: a GC-rich dimer of two related monomers
// joined by an A-rich linker, with a poly-A tail, in a tree of subfamilies of three ages
// as in primates: old (J-like, 12% to 16% diverged), middle-aged (S-like, 6% to 10%, the
// most copies) and young (Y-like, 2% to 5%, one large subfamily and several small ones).
// The rest are MIR-like: an ancient tRNA-derived element of about 260 bases, without a
// poly-A tail, whose 3' end came from a long interspersed element of the L2-like lineage;
// its copies are 25% to 30% diverged and mostly broken up.
void add_sines(Rng& rng, std::vector<HFamily>& fams, const std::string& l2_root) {
  const Composition gc_rich{20, 30, 30, 20}, linker{70, 5, 10, 15};
  const std::string left = random_seq(rng, 118, gc_rich);
  std::string right = derive(rng, left, 150);
  right.insert(std::min<size_t>(60, right.size()), random_seq(rng, 31, gc_rich));
  const std::string master = left + std::string(5, 'A') + random_seq(rng, 14, linker) + right;
  constexpr Subfamily kAlu[] = {
      // old
      {-1, 20, 140, 160, 60}, {0, 20, 130, 160, 55}, {0, 20, 125, 155, 50}, {2, 15, 120, 150, 35},
      // middle-aged, from the second old one
      {1, 25, 85, 100, 100}, {4, 15, 80, 100, 90}, {4, 15, 85, 100, 40}, {4, 20, 80, 95, 70},
      {7, 15, 75, 95, 40}, {7, 20, 70, 90, 60}, {9, 15, 70, 85, 20}, {5, 20, 70, 90, 40},
      {11, 15, 65, 85, 45}, {11, 15, 65, 80, 15}, {12, 20, 60, 80, 50}, {12, 20, 60, 75, 35},
      {15, 15, 60, 75, 8}, {15, 15, 60, 75, 25},
      // young, from a middle-aged one
      {9, 20, 40, 50, 110}, {18, 15, 30, 45, 12}, {18, 15, 30, 45, 6}, {18, 15, 30, 40, 3},
      {18, 15, 25, 40, 4}, {22, 15, 20, 30, 3}, {18, 15, 25, 40, 3}, {24, 15, 20, 30, 2}};
  const std::vector<std::string> alu = grow(rng, master, kAlu);
  for (size_t k = 0; k < alu.size(); ++k) {
    HFamily& f = add_family(fams, kSine, "sineA" + std::to_string(k + 1), alu[k], kAlu[k].dlo,
                            kAlu[k].dhi, kAlu[k].weight);
    f.tail = true;
    f.note = f.dlo >= 120  ? "Alu-like, old"
             : f.dlo >= 60 ? "Alu-like, middle-aged"
                           : "Alu-like, young";
  }

  // A tRNA-like head, a core, and a 3' end some 15% from the last 120 bases of the L2-like
  // root. About a third as many copies as the Alu-like ones, as in human.
  const std::string mir = random_seq(rng, 72, Composition{22, 28, 30, 20}) +
                          random_seq(rng, 68, Composition{26, 25, 25, 24}, true) +
                          derive(rng, l2_root.substr(l2_root.size() - 120), 150);
  constexpr Subfamily kMir[] = {
      {-1, 0, 250, 300, 110}, {0, 60, 260, 300, 120}, {0, 60, 250, 290, 70}, {0, 90, 270, 300, 30}};
  const std::vector<std::string> mirs = grow(rng, mir, kMir);
  for (size_t k = 0; k < mirs.size(); ++k) {
    HFamily& f = add_family(fams, kSine, "sineB" + std::to_string(k + 1), mirs[k], kMir[k].dlo,
                            kMir[k].dhi, kMir[k].weight);
    f.broken = 750;
    f.note = "MIR-like";
  }
}

// Long interspersed elements, three lineages as in human.
//
// L1-like: a 5' UTR of 850 to 1,250 bases, a body of two open reading frames (about 4.9 kb,
// A-rich on the coding strand) and a 3' UTR of 200, 6.0 to 6.4 kb in all, with a poly-A
// tail. Its 26 subfamilies form a tree of five ages, from the oldest (L1ME-like, 22% to
// 30% diverged) through L1MC/MD-, L1MA/MB- and L1PB/older L1PA-like ones to the young
// L1PA-like ones (2% to 8%). Each is a step of 2% to 3% from its parent in the body; every
// few subfamilies one takes up a new, unrelated 5' UTR, as real L1 lineages did, while the
// others carry their parent's a step further. Middle-aged subfamilies have the most
// copies, the young ones the fewest. Most copies are 5'-truncated: a few are whole (8% of
// the young ones, 2% of the others), older ones have since been broken up.
//
// L2-like: about 3.3 kb, no poly-A tail, seven subfamilies mostly 25% to 35% diverged,
// about a third of the long interspersed copies, short (truncated and broken up). CR1-like:
// three families of about 4.5 kb, 20% to 30% diverged, few copies.
void add_lines(Rng& rng, std::vector<HFamily>& fams, const std::string& l2_root) {
  struct L1Subfamily {
    int parent;
    uint32_t step;
    bool new_utr;
    uint32_t dlo, dhi, weight;
  };
  constexpr L1Subfamily kL1[] = {
      // oldest
      {-1, 0, true, 260, 300, 36}, {0, 30, false, 250, 290, 34}, {0, 30, true, 240, 285, 30},
      {2, 25, false, 225, 275, 28},
      // old
      {0, 30, false, 200, 250, 48}, {4, 25, false, 190, 240, 46}, {4, 25, true, 180, 230, 44},
      {6, 30, true, 170, 220, 42}, {6, 25, false, 160, 210, 40},
      // middle-aged
      {6, 25, false, 150, 180, 44}, {9, 30, false, 145, 180, 46}, {9, 25, true, 135, 170, 48},
      {11, 30, true, 130, 170, 50}, {11, 30, false, 125, 165, 50}, {11, 25, false, 120, 160, 48},
      // younger
      {14, 25, true, 100, 120, 40}, {15, 30, false, 95, 120, 38}, {15, 25, false, 90, 115, 36},
      {17, 30, true, 85, 115, 34}, {17, 25, false, 80, 110, 30},
      // young
      {19, 20, true, 60, 80, 28}, {20, 20, false, 50, 70, 24}, {21, 20, false, 40, 60, 20},
      {21, 25, true, 35, 55, 16}, {22, 20, true, 25, 40, 12}, {24, 20, false, 20, 30, 8}};
  const Composition body_mix{36, 16, 22, 26}, utr3_mix{30, 15, 33, 22}, utr_mix{24, 26, 28, 22};
  std::vector<std::string> utrs, bodies;
  for (const L1Subfamily& r : kL1) {
    if (r.parent < 0) {
      bodies.push_back(random_seq(rng, 4911, body_mix, true) +
                       random_seq(rng, 200, utr3_mix, true));
    } else {
      bodies.push_back(step_from(rng, bodies[static_cast<size_t>(r.parent)], r.step));
    }
    if (r.new_utr)
      utrs.push_back(random_seq(rng, 850 + rng.below(401), utr_mix));
    else
      utrs.push_back(step_from(rng, utrs[static_cast<size_t>(r.parent)], r.step));
    HFamily& f = add_family(fams, kLine, "lineA" + std::to_string(utrs.size()),
                            utrs.back() + bodies.back(), r.dlo, r.dhi, r.weight);
    f.tail = true;
    f.whole = r.dhi <= 80 ? 80 : 20;
    f.broken = 2 * f.dlo;
    f.note = "L1-like, 5' UTR " + std::to_string(utrs.back().size()) + " bases";
  }

  constexpr Subfamily kL2[] = {{-1, 0, 290, 340, 55}, {0, 50, 270, 320, 70}, {0, 50, 280, 330, 65},
                               {1, 40, 250, 300, 70}, {3, 40, 230, 280, 55}, {2, 50, 300, 350, 45},
                               {4, 40, 200, 260, 40}};
  constexpr Subfamily kCr1[] = {
      {-1, 0, 240, 300, 25}, {0, 50, 220, 280, 20}, {0, 50, 200, 260, 15}};
  const std::string cr1_root = random_seq(rng, 4500, Composition{28, 22, 24, 26}, true);
  for (const auto& [letter, note, root, rows] :
       {std::tuple{'B', "L2-like", &l2_root, std::span<const Subfamily>(kL2)},
        std::tuple{'C', "CR1-like", &cr1_root, std::span<const Subfamily>(kCr1)}}) {
    const std::vector<std::string> seqs = grow(rng, *root, rows);
    for (size_t k = 0; k < seqs.size(); ++k) {
      HFamily& f = add_family(fams, kLine, std::string("line") + letter + std::to_string(k + 1),
                              seqs[k], rows[k].dlo, rows[k].dhi, rows[k].weight);
      f.whole = 20;
      f.broken = 2 * f.dlo;
      f.note = note;
    }
  }
}

// LTR elements: terminal repeats (TG...CA) around an internal region; most copies are solo
// LTRs, left by recombination between the two. A hundred families:
//
// MaLR-like (THE1-, MST- and MLT1-like lineages, 8% to 16%, 12% to 20% and 18% to 28%
// diverged): eight subfamilies each in a tree, the root oldest, each a step of 5% to 8%
// from its parent in both the LTR of 330 to 480 bases and the internal region of 1.5 to
// 2 kb; half of them (alternate rows) are planted with their internal region, the others
// only as solo LTRs, as many real MaLR subfamilies are known only by their LTRs.
//
// ERV-like: 76 unrelated families with LTRs of 300 to 1,500 bases, 3% to 26% diverged,
// 40 of them (two in five of all families) with an internal region of 4 to 9 kb.
//
// Copy numbers fall off as the reciprocal of a rank drawn for each family, the MaLR-like
// ones among the larger.
void add_ltrs(Rng& rng, std::vector<HFamily>& fams) {
  const Composition ltr_mix{27, 23, 23, 27}, int_mix{27, 23, 24, 26};
  auto tg_ca = [](std::string s) {
    s[0] = 'T';
    s[1] = 'G';
    s[s.size() - 2] = 'C';
    s[s.size() - 1] = 'A';
    return s;
  };
  constexpr int kParent[8] = {-1, 0, 0, 1, 1, 2, 3, 4}, kDepth[8] = {0, 1, 1, 2, 2, 2, 3, 3};
  constexpr uint32_t kAge[3][2] = {{80, 160}, {120, 200}, {180, 280}};
  for (int l = 0; l < 3; ++l) {
    std::vector<std::string> ltrs, internals;
    const uint32_t lo = kAge[l][0], hi = kAge[l][1];
    for (int k = 0; k < 8; ++k) {
      if (kParent[k] < 0) {
        ltrs.push_back(random_seq(rng, 330 + rng.below(151), ltr_mix, true));
        internals.push_back(random_seq(rng, 1500 + rng.below(501), int_mix, true));
      } else {
        const size_t p = static_cast<size_t>(kParent[k]);
        ltrs.push_back(step_from(rng, ltrs[p], static_cast<uint32_t>(50 + rng.below(31))));
        internals.push_back(
            step_from(rng, internals[p], static_cast<uint32_t>(50 + rng.below(31))));
      }
      const uint32_t d = hi - 40 - static_cast<uint32_t>(kDepth[k]) * (hi - lo - 40) / 3;
      HFamily& f = add_family(fams, kLtr, std::string("ltr") + static_cast<char>('A' + l) +
                                              std::to_string(k + 1),
                              tg_ca(ltrs.back()), d, d + 40, 1000000 / (8 + rng.below(30)));
      if (k % 2 == 0) f.internal = internals.back();
      f.note = "MaLR-like";
    }
  }
  constexpr uint64_t kErv = 76, kErvWithInternal = 40;
  for (uint64_t i = 0, with = 0; i < kErv; ++i) {
    const uint32_t d = static_cast<uint32_t>(30 + rng.below(191));
    HFamily& f = add_family(fams, kLtr, "ltrE" + std::to_string(i + 1),
                            tg_ca(random_seq(rng, 300 + rng.below(1201), ltr_mix, true)), d,
                            d + 40, 1000000 / (8 + rng.below(100)));
    f.note = "ERV-like";
    if (rng.below(kErv - i) < kErvWithInternal - with) {
      f.internal = random_seq(rng, 4000 + rng.below(5001), int_mix, true);
      ++with;
    }
  }
}

// DNA transposons, all extinct in human. Fifteen autonomous families like Charlie and
// Tigger: a transposase gene between terminal inverted repeats of 20 to 200 bases (short
// ones more often), 2.4 to 3.0 kb in all. Each left one to three MITE-like families:
// internally deleted versions that keep 50 to 250 bases of each end, inverted repeats
// whole, and at times up to a hundred bases of their own between them, 150 to 600 bases,
// that went on to spread as families of their own with more copies than their parent, a
// step of 2% to 6% from it. The rest, to sixty, are non-autonomous families whose partner
// is not planted (most human DNA families are such), 150 to 1,200 bases. Copies are
// mostly 15% to 25% diverged; one lineage in five is younger, 8% to 15%. Copy numbers
// spread over a factor of three within each kind, so that at 200 Mb most families have
// between a few tens and a few hundred copies.
void add_dna(Rng& rng, std::vector<HFamily>& fams) {
  constexpr int kAutonomous = 15;
  constexpr size_t kFamilies = 60;
  const Composition at_rich{30, 20, 20, 30};
  auto spread = [&](uint64_t weight) { return weight * (50 + rng.below(101)) / 100; };
  auto with_tirs = [&](size_t len, size_t tir_len) {
    std::string tir = random_seq(rng, tir_len, at_rich, true), end = tir;
    reverse_complement(end, 0, end.size());
    return tir + random_seq(rng, len - 2 * tir_len, at_rich, true) + end;
  };
  const size_t first = fams.size();
  for (int a = 1; a <= kAutonomous; ++a) {
    const uint32_t d =
        static_cast<uint32_t>(rng.below(5) == 0 ? 80 + rng.below(31) : 150 + rng.below(61));
    const uint64_t u = rng.below(1001);
    const size_t tir_len = 20 + static_cast<size_t>(180 * u * u / 1000000);
    const std::string seq = with_tirs(2400 + rng.below(601), tir_len);
    const std::string name = "dna" + std::to_string(a);
    add_family(fams, kDna, name, seq, d, d + 40, spread(1000)).note =
        "autonomous, terminal inverted repeats of " + std::to_string(tir_len) + " bases";
    const uint64_t mites = 1 + rng.below(3);
    for (uint64_t m = 1; m <= mites; ++m) {
      const size_t least = std::max<size_t>(50, tir_len);
      const size_t left = least + static_cast<size_t>(rng.below(251 - least));
      const size_t right = least + static_cast<size_t>(rng.below(251 - least));
      const size_t own = std::max<size_t>(static_cast<size_t>(rng.below(101)),
                                          left + right < 150 ? 150 - left - right : 0);
      const std::string mite =
          step_from(rng, seq.substr(0, left) + random_seq(rng, own, at_rich, true) +
                             seq.substr(seq.size() - right),
                    static_cast<uint32_t>(20 + rng.below(41)));
      const uint32_t md = std::max<uint32_t>(80, d + static_cast<uint32_t>(rng.below(41)) - 20);
      add_family(fams, kDna, name + "m" + std::to_string(m), mite, md, md + 40, spread(2500))
          .note = "MITE-like, the ends of " + name;
    }
  }
  for (int n = kAutonomous + 1; fams.size() - first < kFamilies; ++n) {
    const uint64_t u = rng.below(1001);
    const size_t len = 150 + static_cast<size_t>(1050 * u * u / 1000000);
    const uint32_t d = static_cast<uint32_t>(150 + rng.below(61));
    add_family(fams, kDna, "dna" + std::to_string(n),
               with_tirs(len, std::min<size_t>(12 + rng.below(29), len / 4)), d, d + 40,
               spread(2000))
        .note = "non-autonomous";
  }
}

// Old families, each with a few tens of copies 20% to 30% diverged.
void add_old(Rng& rng, std::vector<HFamily>& fams, uint64_t old_families) {
  for (uint64_t i = 0; i < old_families; ++i) {
    const uint64_t u = rng.below(1001);
    const uint32_t d = static_cast<uint32_t>(200 + rng.below(61));
    add_family(fams, kOld, "old" + std::to_string(i + 1),
               random_seq(rng, 150 + static_cast<size_t>(2850 * u * u / 1000000),
                          Composition{29, 21, 21, 29}, true),
               d, d + 40, 300 + rng.below(1401));
  }
}

// Satellites: an AT-rich 171-base monomer arranged in higher-order units, and monomers of
// 20 to 200 bases; then the microsatellites, one family.
void add_tandem(Rng& rng, std::vector<HFamily>& fams) {
  add_family(fams, kSat, "sat1", random_seq(rng, 171, Composition{32, 18, 18, 32}, true), 20, 100,
             1)
      .hor = true;
  for (int i = 0; i < 7; ++i)
    add_family(fams, kSat, "sat" + std::to_string(i + 2),
               random_seq(rng, 20 + rng.below(181), Composition{28, 22, 22, 28}, true), 20, 100, 1);
  add_family(fams, kMicro, "micro", "", 0, 80, 1);
}

std::vector<HFamily> make_human_families(Rng& rng, uint64_t old_families) {
  std::vector<HFamily> fams;
  // The L2-like root first: the MIR-like short elements take their 3' end from it.
  const std::string l2_root = random_seq(rng, 3300, Composition{27, 23, 25, 25}, true);
  add_sines(rng, fams, l2_root);
  add_lines(rng, fams, l2_root);
  add_ltrs(rng, fams);
  add_dna(rng, fams);
  add_old(rng, fams, old_families);
  add_tandem(rng, fams);
  for (HFamily& f : fams) f.cpg = cpg_per_mille(f.seq + f.internal);
  return fams;
}

// ----------------------------------------------------- gene families (--gene-families)

bool is_stop(const char* c) {
  return c[0] == 'T' &&
         ((c[1] == 'A' && (c[2] == 'A' || c[2] == 'G')) || (c[1] == 'G' && c[2] == 'A'));
}

constexpr const char* kStops[3] = {"TAA", "TAG", "TGA"};

// n random sense codons (no stop codon among them).
std::string sense_codons(Rng& rng, size_t n) {
  std::string s;
  while (s.size() < 3 * n) {
    const std::string c = random_seq(rng, 3, Composition{27, 24, 26, 23});
    if (!is_stop(c.data())) s += c;
  }
  return s;
}

// A coding sequence in its reading frame from base 0, and where each exon ends in it.
struct Coding {
  std::string seq;
  std::vector<size_t> ends;
};

// d per mille of the bases of c changed, exactly (as step_from does), all in the codons
// from `first` to the `keep`-th before the end (the start and stop codons stay): seven
// changes in ten at third codon positions, two at first and one at second positions, two
// in three transitions; a change that would make a stop codon is drawn again, so the
// reading frame stays open. With indels, one change in forty is a codon lost or a sense
// codon gained instead, the exon ends moved with it.
void evolve_coding(Rng& rng, Coding& c, size_t first, size_t keep, uint32_t d, bool indels) {
  const uint64_t changes = (c.seq.size() * d + 500) / 1000;
  for (uint64_t k = 0, tries = 0; k < changes && tries < 20 * changes + 20; ++tries) {
    const size_t codons = c.seq.size() / 3;
    if (codons < first + keep + 2) return;
    const size_t at = 3 * (first + static_cast<size_t>(rng.below(codons - first - keep)));
    const uint64_t y = rng.next();
    if (indels && y % 40 == 0) {
      if ((y >> 6) & 1) {
        c.seq.erase(at, 3);
        for (size_t& e : c.ends)
          if (e > at) e = std::max(at, e - 3);
      } else {
        c.seq.insert(at, sense_codons(rng, 1));
        for (size_t& e : c.ends)
          if (e > at) e += 3;
      }
      ++k;
      continue;
    }
    const uint64_t w = (y >> 8) % 10;
    const size_t pos = at + (w < 7 ? 2 : w < 9 ? 0 : 1);
    const char old = c.seq[pos];
    c.seq[pos] = (y >> 16) % 3 != 0 ? transition(old) : transversion(old, (y >> 20) & 1);
    if (is_stop(c.seq.data() + at)) {
      c.seq[pos] = old;
      continue;
    }
    ++k;
  }
}

enum GeneKind { kOlfactory, kHla, kZincFinger };

// The ancestral gene of a family: an olfactory-receptor-like one of one exon of 930 to
// 990 bases; an HLA-like one of 900 to 3,000 coding bases in four to eight exons of 100 to
// 600; or a zinc-finger-like one of two or three exons of 100 to 200 bases (KRAB-like) and
// a last exon of a short lead and 8 to 16 finger units of 84 bases (each a fifth or so
// from one unit of the family), 900 to 2,100 coding bases. ATG, sense codons, a stop.
Coding ancestral_gene(Rng& rng, int kind, size_t& fingers) {
  Coding c;
  fingers = 0;
  const std::string stop = kStops[rng.below(3)];
  if (kind == kOlfactory) {
    c.seq = "ATG" + sense_codons(rng, 308 + static_cast<size_t>(rng.below(21))) + stop;
    c.ends = {c.seq.size()};
  } else if (kind == kHla) {
    const size_t total = 3 * (300 + static_cast<size_t>(rng.below(701)));
    const size_t least = std::max<size_t>(4, (total + 599) / 600);
    const size_t n = least + static_cast<size_t>(rng.below(9 - least));
    std::vector<size_t> len(n, 100);
    for (size_t rest = total - 100 * n; rest > 0;) {
      const size_t i = static_cast<size_t>(rng.below(n));
      const size_t add = std::min({rest, 1 + static_cast<size_t>(rng.below(60)), 600 - len[i]});
      len[i] += add;
      rest -= add;
    }
    c.seq = "ATG" + sense_codons(rng, total / 3 - 2) + stop;
    for (size_t i = 0, at = 0; i < n; ++i) c.ends.push_back(at += len[i]);
  } else {
    const size_t n = 2 + static_cast<size_t>(rng.below(2));
    size_t lead = 0;
    for (size_t i = 0; i < n; ++i) c.ends.push_back(lead += 100 + rng.below(101));
    lead = (lead + 30 + rng.below(61) + 2) / 3 * 3;
    c.seq = "ATG" + sense_codons(rng, lead / 3 - 1);
    Coding unit{sense_codons(rng, 28), {84}};
    fingers = 8 + static_cast<size_t>(rng.below(9));
    for (size_t k = 0; k < fingers; ++k) {
      Coding f = unit;
      evolve_coding(rng, f, 0, 0, static_cast<uint32_t>(150 + rng.below(101)), false);
      c.seq += f.seq;
    }
    c.seq += stop;
    c.ends.push_back(c.seq.size());
  }
  return c;
}

// The biased background again, made fast: the base composition of a stretch is a table of
// 256 entries, one for after a C (CpG depleted to a fifth) and one otherwise, looked up by
// one byte of a draw, so eight bases cost one draw.
class FastBackground {
 public:
  FastBackground() { fill(low_, 100); }
  void emit(Rng& rng, FastaWriter& out, uint64_t n) {
    char chunk[kChunk];
    unsigned after_c = out.last() == 'C';
    while (n > 0) {
      if (stretch_left_ == 0) new_stretch(rng);
      if (low_left_ == 0 && to_low_ == 0) {
        low_left_ = 50 + rng.below(350);
        to_low_ = 1 + rng.below(60000);
      }
      const uint8_t* table = low_left_ > 0 ? low_[0] : table_[0];
      uint64_t& counter = low_left_ > 0 ? low_left_ : to_low_;
      const size_t m = static_cast<size_t>(
          std::min({n, stretch_left_, counter, static_cast<uint64_t>(kChunk)}));
      for (size_t i = 0; i < m; ++i) {
        if (avail_ == 0) {
          bits_ = rng.next();
          avail_ = 8;
        }
        const uint8_t b = table[after_c * 256 + (bits_ & 255)];
        bits_ >>= 8;
        --avail_;
        after_c = b == 1;
        chunk[i] = kBases[b];
      }
      out.put(chunk, m);
      n -= m;
      stretch_left_ -= m;
      counter -= m;
    }
  }
  uint32_t gc() const { return gc_; }  // per mille, of the current stretch

 private:
  void new_stretch(Rng& rng) {
    stretch_left_ = 50000 + rng.below(250000);
    // 31% to 55%, most near 41%: the mean of two uniform draws, shifted.
    const int64_t a = static_cast<int64_t>(rng.below(1000)), b = static_cast<int64_t>(rng.below(1000)),
                  c = static_cast<int64_t>(rng.below(1000));
    gc_ = static_cast<uint32_t>(330 + (110 * (a + b) - 20 * c) / 1000);
    fill(table_, gc_);
  }
  // Quantises A, C, G, T at the given GC per mille to 256ths, a G after a C a fifth as
  // likely as otherwise.
  static void fill(uint8_t (*t)[256], uint32_t gc) {
    for (int after_c = 0; after_c < 2; ++after_c) {
      const uint64_t at = 1000 - gc;
      const uint64_t w[4] = {5 * at, 5 * gc, after_c ? gc : 5 * gc, 5 * at};
      const uint64_t sum = w[0] + w[1] + w[2] + w[3];
      uint64_t cum = 0, from = 0;
      for (int b = 0; b < 4; ++b) {
        cum += w[b];
        const uint64_t to = b == 3 ? 256 : (cum * 512 + sum) / (2 * sum);
        for (uint64_t k = from; k < to; ++k) t[after_c][k] = static_cast<uint8_t>(b);
        from = std::max(from, to);
      }
    }
  }
  uint8_t table_[2][256] = {}, low_[2][256] = {};
  uint64_t stretch_left_ = 0, low_left_ = 0, to_low_ = 30000;
  uint32_t gc_ = 410;
  uint64_t bits_ = 0;
  int avail_ = 0;
};

// Relative sizes of the default 24 records, the largest about 8% of the genome.
constexpr uint64_t kRecordWeights[24] = {248, 242, 198, 190, 181, 171, 159, 145,
                                         138, 134, 135, 133, 114, 107, 102, 90,
                                         83,  80,  59,  64,  47,  51,  156, 57};

std::vector<uint64_t> human_starts(uint64_t size, int records) {
  uint64_t total = 0;
  for (int r = 0; r < records; ++r) total += kRecordWeights[r % 24];
  std::vector<uint64_t> starts;
  uint64_t cum = 0;
  for (int r = 0; r < records; ++r) {
    starts.push_back(static_cast<uint64_t>(static_cast<unsigned __int128>(size) * cum / total));
    cum += kRecordWeights[r % 24];
  }
  return starts;
}

class HumanModel {
 public:
  // The families are drawn from family_rng, then everything else from rng (the same stream
  // for a genome of its own).
  HumanModel(Rng& family_rng, Rng& rng, const Options& o, const Layout& layout, FastaWriter& out,
             TruthWriter& truth)
      : rng_(rng),
        extra_(o.seed ^ 0x67656E6573534473ull),
        layout_(layout),
        out_(out),
        truth_(truth) {
    fraction_ = static_cast<uint64_t>(o.repeat_fraction * 1e6);
    for (int c = 0; c < kClassCount; ++c) share_[c] = kClassShare[c] * fraction_ / 450000;
    const uint64_t old_bases =
        static_cast<uint64_t>(static_cast<unsigned __int128>(layout.size) * share_[kOld] / 1000000);
    const uint64_t old_families =
        std::max<uint64_t>(1, old_bases / kPriorLength[kOld] / kOldCopies);
    fams_ = make_human_families(family_rng, old_families);
    for (size_t i = 0; i < fams_.size(); ++i) {
      const HFamily& f = fams_[i];
      members_[f.cls].push_back(i);
      cumulative_[f.cls].push_back(
          (cumulative_[f.cls].empty() ? 0 : cumulative_[f.cls].back()) + f.weight);
    }
    plan();
    // Gene families and segmental duplications, from their own draws: the default model
    // draws what it always drew.
    if (o.genes || o.duplications) {
      taken_.resize(plans_.size());
      for (size_t r = 0; r < plans_.size(); ++r) {
        const uint64_t len = layout_.record_end(r) - layout_.record_start[r];
        for (const Block& b : plans_[r].blocks) taken_[r].push_back({b.at, b.at + b.len});
        taken_[r].push_back({len - plans_[r].telomere, len});
      }
      if (o.genes) plan_genes();
      if (o.duplications) plan_duplications();
      for (RecordPlan& p : plans_)
        std::stable_sort(p.blocks.begin(), p.blocks.end(),
                         [](const Block& a, const Block& b) { return a.at < b.at; });
    }
    set_fill_fraction();
  }

  const std::vector<HFamily>& families() const { return fams_; }

  void describe_families() {
    for (size_t i = 0; i < fams_.size(); ++i) {
      const HFamily& f = fams_[i];
      char text[256];
      if (f.cls == kGene || f.cls == kSd) {
        truth_.line(describe_extra(i));
        continue;
      }
      if (f.cls == kMicro) {
        std::snprintf(text, sizeof text,
                      "# family %zu %s: microsatellites, units of 1 to 6 bases, 20 to 200 "
                      "bases long, up to %u%% impure\n",
                      i + 1, f.name.c_str(), f.dhi / 10);
      } else if (f.cls == kSat) {
        std::snprintf(text, sizeof text,
                      "# family %zu %s: satellite, %zu-base monomer%s, arrays of 10 to 100 kb, "
                      "%u%% to %u%% between repeat units\n",
                      i + 1, f.name.c_str(), f.seq.size(),
                      f.hor ? " in higher-order units" : "", f.dlo / 10, f.dhi / 10);
      } else {
        std::string shape = std::to_string(f.seq.size()) + " bases";
        std::string about = f.note;
        if (!f.internal.empty())
          about += (about.empty() ? "" : "; ") + std::string("terminal repeat; internal region ") +
                   std::to_string(f.internal.size()) + " bases";
        if (!about.empty()) shape += " (" + about + ")";
        std::snprintf(text, sizeof text,
                      "# family %zu %s: %s, consensus %s, copies %u.%u%% to %u.%u%% diverged\n",
                      i + 1, f.name.c_str(), kClassName[f.cls], shape.c_str(), f.dlo / 10,
                      f.dlo % 10, f.dhi / 10, f.dhi % 10);
      }
      truth_.line(text);
    }
  }

  void run() {
    for (size_t r = 0; r < plans_.size(); ++r) {
      const RecordPlan& p = plans_[r];
      record_start_ = layout_.record_start[r];
      const uint64_t limit = layout_.record_end(r) - p.telomere;
      for (const Block& b : p.blocks) {
        const uint64_t at = std::min(record_start_ + b.at, limit);
        if (at > out_.pos()) fill(at - out_.pos());
        if (b.family >= 0 && fams_[static_cast<size_t>(b.family)].cls == kGene) {
          gene_copy(b, limit);
          continue;
        }
        if (b.family >= 0 && fams_[static_cast<size_t>(b.family)].cls == kSd) {
          duplication(b, limit);
          continue;
        }
        const uint64_t len = std::min(b.len, limit - out_.pos());
        if (len == 0) continue;
        if (b.family < 0)
          gap(len);
        else
          satellite_array(fams_[static_cast<size_t>(b.family)], len);
      }
      fill(limit - out_.pos());
      gap(p.telomere);
    }
  }

  uint64_t copies() const { return copy_number_; }
  uint64_t class_bases(int c) const { return planted_[c]; }
  uint64_t n_bases() const { return n_bases_; }

  // What the gene families and segmental duplications came to, for the summary.
  std::string extras_summary() const {
    std::string s;
    char text[512];
    if (!genes_.empty()) {
      uint64_t planned = 0, pseudo = 0;
      for (const GeneFamily& g : genes_) {
        planned += g.copies.size();
        for (const GeneCopy& c : g.copies) pseudo += c.pseudo;
      }
      std::snprintf(
          text, sizeof text,
          "gengenome: gene families: %zu, %llu copies made of %llu planned (%llu with "
          "a premature stop), %llu coding bases (%.2f%%), %.2f%% with their introns\n",
          genes_.size(), static_cast<unsigned long long>(gene_copies_),
          static_cast<unsigned long long>(planned), static_cast<unsigned long long>(pseudo),
          static_cast<unsigned long long>(planted_[kGene]),
          100.0 * static_cast<double>(planted_[kGene]) / static_cast<double>(layout_.size),
          100.0 * static_cast<double>(gene_span_) / static_cast<double>(layout_.size));
      s += text;
    }
    if (!sds_.empty()) {
      uint64_t planned = 0;
      for (const Duplication& d : sds_) planned += d.d.size() + 1;
      std::snprintf(
          text, sizeof text,
          "gengenome: segmental duplications: %zu, %llu copies made of %llu planned, "
          "%llu bases (%.2f%%), of them %llu in the duplicates (%.2f%%)\n",
          sds_.size(), static_cast<unsigned long long>(sd_copies_),
          static_cast<unsigned long long>(planned), static_cast<unsigned long long>(planted_[kSd]),
          100.0 * static_cast<double>(planted_[kSd]) / static_cast<double>(layout_.size),
          static_cast<unsigned long long>(sd_duplicated_),
          100.0 * static_cast<double>(sd_duplicated_) / static_cast<double>(layout_.size));
      s += text;
    }
    return s;
  }

 private:
  struct Block {
    uint64_t at = 0;   // wanted offset in the record (later if an earlier block runs over)
    uint64_t len = 0;
    int family = -1;  // a satellite family, or -1 for a run of N; or a gene family, or a
                      // segmental duplication
    size_t item = 0;  // gene families: the copy; duplications: 0 for the first, k the k-th
  };

  // A copy of a gene family: its exons (coding strand), the introns between them (bases),
  // its strand; its span with the introns.
  struct GeneCopy {
    std::vector<std::string> exons;
    std::vector<uint64_t> introns;
    bool reverse = false, pseudo = false;
    uint64_t span = 0;
  };
  struct GeneFamily {
    int kind = kOlfactory;
    size_t exons = 1, fingers = 0, clusters = 0;
    uint64_t intron_lo = 0, intron_hi = 0;
    std::vector<GeneCopy> copies;  // the planned ones, in the order of the clusters
  };
  // A copy planted inside the first copy of a segmental duplication, offsets in the block.
  struct Inner {
    int cls, family;
    uint64_t copy, start, len;
  };
  struct Duplication {
    uint64_t len = 0;           // of the block
    std::vector<uint32_t> d;    // per mille, each duplicate's divergence from the block
    std::vector<bool> reverse;  // each duplicate's strand
    size_t records = 0;         // records its copies lie on
    std::string block;          // the first copy as made, kept until the last is made
    std::vector<Inner> inner;
    bool made = false;
    size_t left = 0;     // duplicates still to make
    uint64_t start = 0;  // where the first copy began
    uint32_t cpg = 0;
  };

  // Is [p, p + len) of record r clear of the N runs, the satellite arrays and the copies
  // placed so far, with a margin?
  bool clear(size_t r, uint64_t p, uint64_t len) const {
    constexpr uint64_t margin = 2000;
    const uint64_t rlen = layout_.record_end(r) - layout_.record_start[r];
    if (p < plans_[r].telomere + margin || p + len + margin > rlen) return false;
    for (const auto& [a, b] : taken_[r])
      if (p < b + margin && a < p + len + margin) return false;
    return true;
  }

  // A record and an offset in it, records by their length.
  std::pair<size_t, uint64_t> somewhere() {
    const uint64_t g = extra_.below(layout_.size);
    const size_t r = static_cast<size_t>(std::upper_bound(layout_.record_start.begin(),
                                                          layout_.record_start.end(), g) -
                                         layout_.record_start.begin()) -
                     1;
    return {r, g - layout_.record_start[r]};
  }

  void place(size_t r, uint64_t p, uint64_t len, size_t family, size_t item) {
    plans_[r].blocks.push_back({p, len, static_cast<int>(family), item});
    taken_[r].push_back({p, p + len});
  }

  // Gene families until their coding bases reach 0.7% of the genome (one at least).
  void plan_genes() {
    const uint64_t target = layout_.size * 7 / 1000;
    uint64_t coding = 0;
    for (size_t n = 1; coding < target || genes_.empty(); ++n) {
      GeneFamily g;
      const uint64_t x = extra_.below(10);
      g.kind = x < 4 ? kOlfactory : x < 7 ? kHla : kZincFinger;
      const Coding root = ancestral_gene(extra_, g.kind, g.fingers);
      g.exons = root.ends.size();
      const uint64_t copies = g.kind == kOlfactory ? 10 + extra_.below(41)
                              : g.kind == kHla     ? 5 + extra_.below(21)
                                                   : 5 + extra_.below(31);
      const uint32_t dlo = static_cast<uint32_t>(20 + extra_.below(81));
      const uint32_t dhi =
          std::min<uint32_t>(200, dlo + 30 + static_cast<uint32_t>(extra_.below(101)));
      // Intron lengths of the family (each copy's within 30% of them), a few hundred to a
      // few thousand bases.
      std::vector<uint64_t> intron;
      for (size_t k = 1; k < g.exons; ++k) {
        const uint64_t u = extra_.below(1001);
        intron.push_back(200 + 2800 * u * u / 1000000);
      }
      // The tree: two to four clades (one or two in small families), each a step from the
      // root, each copy a further step from its clade's ancestor.
      const size_t clades = copies >= 8 ? 2 + static_cast<size_t>(extra_.below(3))
                                        : 1 + static_cast<size_t>(extra_.below(2));
      std::vector<Coding> clade;
      std::vector<uint32_t> step;
      for (size_t k = 0; k < clades; ++k) {
        step.push_back(dlo * static_cast<uint32_t>(30 + extra_.below(61)) / 100);
        clade.push_back(root);
        evolve_coding(extra_, clade.back(), 1, 1, step.back(), true);
      }
      for (uint64_t k = 0; k < copies; ++k) {
        const size_t c = static_cast<size_t>(k * clades / copies);
        const uint32_t d = dlo + static_cast<uint32_t>(extra_.below(dhi - dlo + 1));
        Coding cds = clade[c];
        evolve_coding(extra_, cds, 1, 1, d - step[c], true);
        GeneCopy cp;
        // Old paralogs now and then a pseudogene: one premature stop codon.
        if (d >= 80 && extra_.below(100) < 8) {
          const size_t codons = cds.seq.size() / 3;
          const size_t at = 3 * (codons / 10 + static_cast<size_t>(extra_.below(codons * 8 / 10)));
          cds.seq.replace(at, 3, kStops[extra_.below(3)]);
          cp.pseudo = true;
        }
        for (size_t e = 0, from = 0; e < cds.ends.size(); from = cds.ends[e++]) {
          cp.exons.push_back(cds.seq.substr(from, cds.ends[e] - from));
          cp.span += cp.exons.back().size();
        }
        for (const uint64_t len : intron) {
          cp.introns.push_back(std::max<uint64_t>(60, len * (70 + extra_.below(61)) / 100));
          cp.span += cp.introns.back();
          g.intron_lo =
              g.intron_lo == 0 ? cp.introns.back() : std::min(g.intron_lo, cp.introns.back());
          g.intron_hi = std::max(g.intron_hi, cp.introns.back());
        }
        cp.reverse = extra_.below(2) == 0;
        g.copies.push_back(std::move(cp));
      }
      // One to three clusters (one or two but for the olfactory-like), the copies 3 to
      // 30 kb apart; a copy that finds no room in its cluster starts a new one.
      const size_t family = fams_.size();
      const uint64_t wanted = std::min<uint64_t>(
          copies, g.kind == kOlfactory ? 1 + extra_.below(3) : 1 + extra_.below(2));
      std::vector<GeneCopy> placed;
      size_t r = 0;
      uint64_t next = 0;
      for (uint64_t k = 0; k < copies; ++k) {
        GeneCopy& cp = g.copies[static_cast<size_t>(k)];
        const bool new_cluster =
            k * wanted / copies != (k == 0 ? wanted : (k - 1) * wanted / copies);
        bool ok = !new_cluster && clear(r, next, cp.span);
        for (int t = 0; !ok && t < 100; ++t) {
          std::tie(r, next) = somewhere();
          ok = clear(r, next, cp.span);
          if (ok) ++g.clusters;
        }
        if (!ok) continue;
        place(r, next, cp.span, family, placed.size());
        next += cp.span + 3000 + extra_.below(27001);
        for (const std::string& e : cp.exons) coding += e.size();
        placed.push_back(std::move(cp));
      }
      g.copies = std::move(placed);
      const std::string note = g.kind == kOlfactory ? "olfactory-receptor-like, one exon"
                               : g.kind == kHla
                                   ? "HLA-like, " + std::to_string(g.exons) + " exons"
                                   : "zinc-finger-like, " + std::to_string(g.exons) +
                                         " exons, the last with " + std::to_string(g.fingers) +
                                         " finger units of 84 bases";
      HFamily& f = add_family(fams_, kGene, "gene" + std::to_string(n), root.seq, dlo, dhi, 1);
      f.note = note;
      f.plan = genes_.size();
      genes_.push_back(std::move(g));
      if (genes_.back().copies.empty() && n > 1000) break;  // a genome too small for them
    }
  }

  // Segmental duplications until their copies reach 4% of the genome: blocks of 10 to
  // 100 kb (the product of two uniform draws, median about 27 kb), 2 copies in 70%, 3 in
  // 15%, 4 to 7 in the rest; a duplicate near the first copy (within 200 kb, or 3 Mb) on
  // its record half the time, else anywhere; the first copy in the genome's order is the
  // block as made. Divergence: a family's rate 0.5% to 5% (four in five) or 5% to 10%, each
  // duplicate within 30% of it.
  void plan_duplications() {
    const uint64_t target = layout_.size * 4 / 100;
    uint64_t planned = 0;
    for (size_t n = 1, failed = 0; planned < target && failed < 200;) {
      const uint64_t a = extra_.below(1001), b = extra_.below(1001);
      const uint64_t len = 10000 + 90000 * a * b / 1000000;
      const uint64_t x = extra_.below(100);
      const uint64_t copies = x < 70 ? 2 : x < 85 ? 3 : 4 + extra_.below(4);
      if (planned + copies * len > target && extra_.below(copies * len) >= target - planned) break;
      std::vector<std::pair<size_t, uint64_t>> at;
      for (int t = 0; at.empty() && t < 100; ++t) {
        const auto [r, p] = somewhere();
        if (clear(r, p, len)) {
          at.push_back({r, p});
          taken_[r].push_back({p, p + len});
        }
      }
      for (uint64_t k = 1; !at.empty() && k < copies; ++k) {
        for (int t = 0; t < 100; ++t) {
          size_t r = 0;
          uint64_t p = 0;
          if (extra_.below(2) == 0) {
            r = at[0].first;
            const uint64_t off =
                len + (extra_.below(10) < 6 ? extra_.below(200000) : extra_.below(3000000));
            if (extra_.below(2) == 0)
              p = at[0].second + off;
            else if (at[0].second >= off)
              p = at[0].second - off;
            else
              continue;
          } else {
            std::tie(r, p) = somewhere();
          }
          if (clear(r, p, len)) {
            at.push_back({r, p});
            taken_[r].push_back({p, p + len});
            break;
          }
        }
      }
      if (at.size() < 2) {
        for (const auto& [r, p] : at) taken_[r].pop_back();
        ++failed;
        continue;
      }
      failed = 0;
      std::sort(at.begin(), at.end());
      Duplication dup;
      dup.len = len;
      const uint32_t rate =
          static_cast<uint32_t>(extra_.below(5) < 4 ? 5 + extra_.below(46) : 50 + extra_.below(51));
      for (size_t k = 1; k < at.size(); ++k) {
        dup.d.push_back(std::clamp<uint32_t>(
            rate * static_cast<uint32_t>(70 + extra_.below(61)) / 100, 5, 100));
        dup.reverse.push_back(extra_.below(3) == 0);
      }
      dup.records = 1;
      for (size_t k = 1; k < at.size(); ++k) dup.records += at[k].first != at[k - 1].first;
      const size_t family = fams_.size();
      for (size_t k = 0; k < at.size(); ++k) {
        plans_[at[k].first].blocks.push_back({at[k].second, len, static_cast<int>(family), k});
      }
      HFamily& f = add_family(fams_, kSd, "sd" + std::to_string(n++), "",
                              *std::min_element(dup.d.begin(), dup.d.end()),
                              *std::max_element(dup.d.begin(), dup.d.end()), 1);
      f.plan = sds_.size();
      sds_.push_back(std::move(dup));
      planned += at.size() * len;
    }
  }

  std::string describe_extra(size_t i) const {
    const HFamily& f = fams_[i];
    std::string s = "# family " + std::to_string(i + 1) + " " + f.name + ": " + kClassName[f.cls];
    auto percent = [](uint32_t d) {
      return std::to_string(d / 10) + "." + std::to_string(d % 10) + "%";
    };
    if (f.cls == kGene) {
      const GeneFamily& g = genes_[f.plan];
      size_t pseudo = 0;
      for (const GeneCopy& c : g.copies) pseudo += c.pseudo;
      s += ", consensus " + std::to_string(f.seq.size()) + " bases (" + f.note +
           "; the ancestral coding sequence, spliced, ATG to stop";
      if (g.exons > 1)
        s += "; introns of each copy its own, " + std::to_string(g.intron_lo) + " to " +
             std::to_string(g.intron_hi) + " bases";
      s += "; " + std::to_string(g.copies.size()) + " copies in " + std::to_string(g.clusters) +
           (g.clusters == 1 ? " cluster" : " clusters") + ", " + std::to_string(pseudo) +
           " with a premature stop)";
    } else {
      const Duplication& d = sds_[f.plan];
      size_t inverted = 0;
      for (const bool r : d.reverse) inverted += r;
      s += ", block " + std::to_string(d.len) + " bases (genome as made; the copies in it listed " +
           "again in each duplicate; " + std::to_string(d.d.size() + 1) + " copies on " +
           std::to_string(d.records) + (d.records == 1 ? " record" : " records") + ", " +
           std::to_string(inverted) + " inverted)";
    }
    return s + ", copies " + percent(f.dlo) + " to " + percent(f.dhi) + " diverged" +
           (f.cls == kSd ? " from the first\n" : "\n");
  }

  // A copy of a gene family: its exons, on its strand, each listed as a piece of the copy,
  // and between them its introns: GT, background and interspersed copies, AG.
  void gene_copy(const Block& b, uint64_t limit) {
    const size_t family = static_cast<size_t>(b.family);
    const GeneCopy& c = genes_[fams_[family].plan].copies[b.item];
    if (c.span > limit - out_.pos()) return;  // pushed out of its record by an earlier block
    const uint64_t number = ++copy_number_, first = out_.pos();
    const size_t n = c.exons.size();
    for (size_t k = 0; k < n; ++k) {
      const size_t e = c.reverse ? n - 1 - k : k;
      exon_ = c.exons[e];
      if (c.reverse) reverse_complement(exon_, 0, exon_.size());
      const uint64_t start = out_.pos();
      out_.put(exon_);
      record(kGene, b.family, number, start, exon_.size());
      if (k + 1 == n) break;
      out_.put(c.reverse ? "CT" : "GT", 2);
      fill(c.introns[c.reverse ? e - 1 : e] - 4);
      out_.put(c.reverse ? "AC" : "AG", 2);
    }
    ++gene_copies_;
    gene_span_ += out_.pos() - first;
  }

  // A copy of a segmental duplication. The first is made as the genome is (background and
  // interspersed copies), kept with the copies planted in it; each later one is that block
  // with the substitutions and small indels of its divergence, on its strand, the copies in
  // it listed again where they now lie, as copies of their families with numbers of their
  // own.
  void duplication(const Block& b, uint64_t limit) {
    const size_t family = static_cast<size_t>(b.family);
    Duplication& s = sds_[fams_[family].plan];
    if (b.item == 0) {
      if (s.len > limit - out_.pos()) return;
      s.start = out_.pos();
      capture_ = &s;
      out_.capture(&s.block);
      fill(s.len);
      out_.capture(nullptr);
      capture_ = nullptr;
      record(kSd, b.family, ++copy_number_, s.start, s.len);
      ++sd_copies_;
      s.made = true;
      s.left = s.d.size();
      s.cpg = cpg_per_mille(s.block);
      return;
    }
    if (!s.made) return;
    std::vector<uint64_t> cuts = {0, s.len};
    for (const Inner& e : s.inner) {
      cuts.push_back(e.start);
      cuts.push_back(e.start + e.len);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<uint64_t> now(cuts.size());
    dup_.clear();
    const Rates r = rates_for(s.d[b.item - 1], s.cpg);
    for (size_t i = 0; i < cuts.size(); ++i) {
      now[i] = dup_.size();
      if (i + 1 < cuts.size())
        mutate(extra_, s.block.data() + cuts[i], static_cast<size_t>(cuts[i + 1] - cuts[i]), r,
               dup_);
    }
    const bool reverse = s.reverse[b.item - 1];
    if (reverse) reverse_complement(dup_, 0, dup_.size());
    const uint64_t total = dup_.size();
    if (total <= limit - out_.pos()) {
      const uint64_t start = out_.pos();
      out_.put(dup_);
      record(kSd, b.family, ++copy_number_, start, total);
      ++sd_copies_;
      sd_duplicated_ += total;
      std::map<uint64_t, uint64_t> number;  // copy numbers in the block, here
      for (const Inner& e : s.inner) {
        auto at = [&](uint64_t p) {
          return now[static_cast<size_t>(std::lower_bound(cuts.begin(), cuts.end(), p) -
                                         cuts.begin())];
        };
        uint64_t from = at(e.start), to = at(e.start + e.len);
        if (to == from) continue;
        if (reverse) std::tie(from, to) = std::pair{total - to, total - from};
        auto [it, fresh] = number.try_emplace(e.copy, 0);
        if (fresh) it->second = ++copy_number_;
        record(e.cls, e.family, it->second, start + from, to - from);
      }
    }
    if (--s.left == 0) {
      std::string().swap(s.block);
      std::vector<Inner>().swap(s.inner);
    }
  }
  struct RecordPlan {
    uint64_t telomere = 0;  // N at each end
    std::vector<Block> blocks;
  };

  // Lays out every record before any base is made: the N runs (telomeres, a centromere,
  // a few gaps) and the satellite arrays (most flanking the centromere). What is left is
  // filled with background and interspersed repeats, planted densely enough that the
  // whole genome reaches the repeat fraction.
  void plan() {
    uint64_t fixed = 0, satellite = 0;
    for (size_t r = 0; r < layout_.record_start.size(); ++r) {
      const uint64_t len = layout_.record_end(r) - layout_.record_start[r];
      RecordPlan p;
      p.telomere = len >= 1000000 ? 10000 : len / 100;
      const uint64_t inner = len - 2 * p.telomere;
      p.blocks.push_back({0, p.telomere, -1});
      if (inner > 0) {
        const uint64_t centre = p.telomere + inner * (15 + rng_.below(36)) / 100;
        const uint64_t centre_gap = std::min<uint64_t>(len / 100, 3000000);
        const uint64_t array_cap = std::max<uint64_t>(len / 20, 200);
        const uint64_t budget =
            static_cast<uint64_t>(static_cast<unsigned __int128>(len) * share_[kSat] / 1000000);
        // Around the centromere, mostly higher-order arrays, with short spaces between them.
        std::vector<Block> left, right;
        for (const uint64_t a : array_lengths(budget * 6 / 10, array_cap)) {
          const int f = rng_.below(10) < 7 ? satellite_family(true) : satellite_family(false);
          (rng_.below(2) == 0 ? left : right).push_back({0, a, f});
        }
        uint64_t at = centre;
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
          at -= std::min(at, it->len + rng_.below(3000));
          it->at = at;
        }
        p.blocks.insert(p.blocks.end(), left.begin(), left.end());
        p.blocks.push_back({centre, centre_gap, -1});
        at = centre + centre_gap;
        for (Block& b : right) {
          at += rng_.below(3000);
          b.at = at;
          at += b.len;
        }
        p.blocks.insert(p.blocks.end(), right.begin(), right.end());
        // Elsewhere: the rest of the arrays and a few gaps of 10 to 50 kb.
        for (const uint64_t a : array_lengths(budget - budget * 6 / 10, array_cap)) {
          const int f = rng_.below(10) < 3 ? satellite_family(true) : satellite_family(false);
          p.blocks.push_back({p.telomere + rng_.below(inner), a, f});
        }
        const uint64_t gaps = std::min<uint64_t>(2 + rng_.below(3), len / 1000000);
        for (uint64_t g = 0; g < gaps; ++g)
          p.blocks.push_back({p.telomere + rng_.below(inner), 10000 + rng_.below(40001), -1});
        std::stable_sort(p.blocks.begin(), p.blocks.end(),
                         [](const Block& a, const Block& b) { return a.at < b.at; });
      }
      for (const Block& b : p.blocks) (b.family < 0 ? fixed : satellite) += b.len;
      fixed += p.telomere;
      plans_.push_back(std::move(p));
    }
    fixed_ = fixed;
    satellite_ = satellite;
  }

  // The share of the rest that interspersed repeats must cover. The exons of gene copies
  // are not part of the rest; their introns, and the duplicates of segmental duplications
  // (made of the rest), are.
  void set_fill_fraction() {
    uint64_t exons = 0;
    for (const GeneFamily& g : genes_)
      for (const GeneCopy& c : g.copies)
        for (const std::string& e : c.exons) exons += e.size();
    const uint64_t wanted = static_cast<uint64_t>(
        static_cast<unsigned __int128>(layout_.size) * fraction_ / 1000000);
    const uint64_t rest = layout_.size - std::min(layout_.size, fixed_ + satellite_ + exons);
    fill_fraction_ = rest == 0 || wanted <= satellite_
                         ? 0
                         : std::min<uint64_t>(950000, (wanted - satellite_) * 1000000 / rest);
  }

  // Lengths of 10 to 100 kb (at most cap) that add up to about budget: the last one is
  // kept with the probability that makes the expected total the budget.
  std::vector<uint64_t> array_lengths(uint64_t budget, uint64_t cap) {
    std::vector<uint64_t> out;
    while (budget > 0) {
      const uint64_t a = std::min<uint64_t>(10000 + rng_.below(90001), cap);
      if (a > budget && rng_.below(a) >= budget) break;
      out.push_back(a);
      budget -= std::min(a, budget);
    }
    return out;
  }

  int satellite_family(bool hor) {
    const std::vector<size_t>& m = members_[kSat];
    if (hor) return static_cast<int>(m[0]);
    return static_cast<int>(m[1 + rng_.below(m.size() - 1)]);
  }

  void gap(uint64_t len) {
    out_.put_run('N', len);
    n_bases_ += len;
  }

  // An array of copies of a repeat unit, each unit diverged from it by the array's rate:
  // one planted copy. Made and written a piece at a time.
  void satellite_array(const HFamily& f, uint64_t len) {
    unit_.clear();
    if (f.hor) {
      // Monomers 12% to 20% apart, the unit a run of 1 to 12 of them: each array its own.
      const uint64_t h = 1 + rng_.below(12);
      for (uint64_t k = 0; k < h; ++k)
        mutate(rng_, f.seq, rates_for(static_cast<uint32_t>(120 + rng_.below(81)), f.cpg), unit_);
    } else {
      mutate(rng_, f.seq, rates_for(static_cast<uint32_t>(rng_.below(31)), f.cpg), unit_);
    }
    if (unit_.empty()) unit_ = f.seq;
    if (rng_.below(2) == 0) reverse_complement(unit_, 0, unit_.size());
    const Rates r = rates_for(f.dlo + static_cast<uint32_t>(rng_.below(f.dhi - f.dlo + 1)),
                              cpg_per_mille(unit_));
    const uint64_t start = out_.pos();
    uint64_t written = 0;
    while (written < len) {
      piece_.clear();
      while (piece_.size() < kChunk && written + piece_.size() < len) mutate(rng_, unit_, r, piece_);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece_.size(), len - written));
      out_.put(piece_.data(), n);
      written += n;
    }
    record(kSat, static_cast<int>(&f - fams_.data()), ++copy_number_, start, len);
  }

  // n bases of background and interspersed repeats.
  void fill(uint64_t n) {
    const uint64_t end = out_.pos() + n;
    while (out_.pos() < end) {
      const uint64_t background = std::min(next_gap(), end - out_.pos());
      background_.emit(rng_, out_, background);
      filled_ += background;
      if (out_.pos() < end) plant(end - out_.pos());
    }
  }

  // Mean copy length of a class so far, in sixteenths of a base; the prior counts as
  // eight copies.
  uint64_t mean_length16(int c) const {
    return (planted_fill_[c] + 8 * kPriorLength[c]) * 16 / (copies_[c] + 8);
  }

  // Background before the next copy: a staircase approximation of the exponential (the
  // number of leading zeros of a draw plus a uniform fraction), with the mean that makes
  // copies cover the fill fraction, nudged by how far the genome so far is from it.
  uint64_t next_gap() {
    if (fill_fraction_ == 0) return UINT64_MAX;
    uint64_t weights = 0, share = 0;
    for (int c = 0; c < kSat; ++c) {
      weights += share_[c] * (uint64_t{1} << 24) / mean_length16(c);
      share += share_[c];
    }
    if (weights == 0) return UINT64_MAX;
    const uint64_t mean16 = (share << 24) / weights;  // mean copy length, sixteenths
    unsigned __int128 mean = static_cast<unsigned __int128>(mean16) *
                             (1000000 - fill_fraction_) / (16 * fill_fraction_);
    if (filled_ > 1000000) {
      uint64_t planted = 0;
      for (int c = 0; c < kSat; ++c) planted += planted_fill_[c];
      const uint64_t now = planted * 1000000 / filled_;  // fraction so far, ppm
      mean = mean * std::clamp<uint64_t>(now, fill_fraction_ / 2, fill_fraction_ * 2) /
             fill_fraction_;
    }
    const uint64_t x = (static_cast<uint64_t>(std::countl_zero(rng_.next())) << 32) |
                       (rng_.next() >> 32);
    return static_cast<uint64_t>(mean * x * 2 / (uint64_t{3} << 32));
  }

  // Picks a class with probability proportional to its share over its mean copy length;
  // short interspersed copies gain where GC is high, long ones where it is low, as in real
  // genomes.
  int pick_class(bool allow_sine) {
    uint64_t w[kSat] = {}, total = 0;
    for (int c = 0; c < kSat; ++c) {
      if (c == kSine && !allow_sine) continue;
      w[c] = share_[c] * (uint64_t{1} << 24) / mean_length16(c);
      if (c == kSine) w[c] = w[c] * background_.gc() / 410;
      if (c == kLine) w[c] = w[c] * (1000 - background_.gc()) / 590;
      total += w[c];
    }
    uint64_t x = rng_.below(total);
    int c = 0;
    while (x >= w[c]) x -= w[c++];
    return c;
  }

  size_t pick_member(int c) {
    const std::vector<uint64_t>& cum = cumulative_[c];
    const uint64_t x = rng_.below(cum.back());
    return members_[c][static_cast<size_t>(std::upper_bound(cum.begin(), cum.end(), x) -
                                           cum.begin())];
  }

  uint32_t copy_divergence(const HFamily& f) {
    return f.dlo + static_cast<uint32_t>(rng_.below(f.dhi - f.dlo + 1));
  }

  // Keeps a random part of s, 50 bases or more.
  void fragment(std::string& s) {
    if (s.size() <= 100) return;
    const size_t len = 50 + static_cast<size_t>(rng_.below(s.size() - 49));
    const size_t from = static_cast<size_t>(rng_.below(s.size() - len + 1));
    s.erase(from + len);
    s.erase(0, from);
  }

  // One diverged copy of a family, on either strand, into cp.
  void build_copy(const HFamily& f, uint32_t d, std::string& cp) {
    src_.clear();
    const std::string& s = f.seq;
    switch (f.cls) {
      case kSine: {  // a tenth 5'-truncated; the MIR-like ones mostly broken up since
        const size_t from = rng_.below(10) == 0 ? static_cast<size_t>(rng_.below(s.size() / 2)) : 0;
        src_.append(s, from);
        if (f.tail) src_.append(8 + rng_.below(33), 'A');
        if (f.broken > 0 && rng_.below(1000) < f.broken) fragment(src_);
        break;
      }
      case kLine: {
        // Reverse transcription starts at the 3' end and mostly stops early: a few copies
        // are whole, the rest keep a 3' part, most often short (the full length times two
        // uniform draws and the larger of two more, a sixth of it on average: about 1 kb of
        // 6 kb, as in human).
        const uint64_t full = s.size();
        uint64_t len = full;
        if (rng_.below(1000) >= f.whole) {
          const uint64_t x = rng_.next();
          const uint64_t larger = std::max((x >> 20) & 1023, (x >> 30) & 1023);
          len = full * (x & 1023) * ((x >> 10) & 1023) * larger >> 30;
          len = std::clamp<uint64_t>(len, 60, full);
        }
        src_.append(s, static_cast<size_t>(full - len), static_cast<size_t>(len));
        if (f.tail) src_.append(5 + rng_.below(26), 'A');
        // Old copies have since been broken up by deletions.
        if (rng_.below(1000) < f.broken) fragment(src_);
        break;
      }
      case kLtr:
        src_ = s;  // mostly solo LTRs, left by recombination between the two
        if (!f.internal.empty() && rng_.below(100) < 13) {
          src_ += f.internal;
          src_ += s;
        }
        if (rng_.below(100) < 40) fragment(src_);
        break;
      case kDna: {
        src_ = s;
        const uint64_t r = rng_.below(100);
        if (r < 25) {  // internally deleted: both ends with their inverted repeats
          const size_t n = s.size();
          const size_t a = static_cast<size_t>(20 + rng_.below(n / 3));
          const size_t b = static_cast<size_t>(20 + rng_.below(n / 3));
          if (a + b < n) src_.erase(a, n - a - b);
        } else if (r < 55) {
          fragment(src_);
        }
        break;
      }
      default:  // old
        src_ = s;
        if (rng_.below(100) < 70) fragment(src_);
        break;
    }
    cp.clear();
    mutate(rng_, src_, rates_for(d, f.cpg), cp);
    // Some long interspersed copies have their 5' part inverted (twin priming).
    if (f.cls == kLine && cp.size() > 1000 && rng_.below(100) < 20)
      reverse_complement(cp, 0, cp.size() * (10 + rng_.below(31)) / 100);
    if (rng_.below(2) == 0) reverse_complement(cp, 0, cp.size());
  }

  // A microsatellite of 20 to 200 bases (short ones more often), units of 1 to 6 bases;
  // single-base ones are nearly all A (or T, on the other strand), as in real genomes.
  void build_micro(const HFamily& f, std::string& cp) {
    constexpr uint64_t kUnitWeights[6] = {25, 30, 10, 20, 8, 7};
    uint64_t x = rng_.below(100);
    size_t k = 1;
    while (x >= kUnitWeights[k - 1]) x -= kUnitWeights[k++ - 1];
    std::string unit = random_seq(rng_, k, Composition{25, 25, 25, 25});
    if (k == 1) unit[0] = rng_.below(20) == 0 ? 'C' : 'A';
    const uint64_t u = rng_.below(1001);
    const size_t len = 20 + static_cast<size_t>(180 * u * u / 1000000);
    src_.clear();
    while (src_.size() < len) src_ += unit;
    src_.resize(len);
    cp.clear();
    mutate(rng_, src_, rates_for(copy_divergence(f), 0), cp);
    if (rng_.below(2) == 0) reverse_complement(cp, 0, cp.size());
  }

  void record(int cls, int family, uint64_t copy, uint64_t start, uint64_t len) {
    if (len == 0) return;
    if (capture_ != nullptr)
      capture_->inner.push_back({cls, family, copy, start - capture_->start, len});
    truth_.add(family + 1, copy, start, start + len - 1);
    planted_[cls] += len;
  }

  // One interspersed copy in at most room bases: now and then with a young short copy
  // inserted into it, and followed by the duplicated target site of its insertion.
  void plant(uint64_t room) {
    int c = pick_class(true);
    // Short interspersed copies planted inside other copies stand for some of the draws.
    if (c == kSine && nested_credit_ > 0) {
      --nested_credit_;
      c = pick_class(false);
    }
    const size_t fi = pick_member(c);
    const HFamily& f = fams_[fi];
    const uint32_t d = copy_divergence(f);
    if (c == kMicro)
      build_micro(f, copy_);
    else
      build_copy(f, d, copy_);
    if (copy_.size() > room) copy_.resize(static_cast<size_t>(room));

    // Target site duplication: the bases just before the insertion, again after it (the
    // least length and the number of lengths, by class).
    static constexpr uint64_t kTsd[kClassCount][2] = {{7, 14}, {7, 14}, {4, 3}, {2, 7}, {0, 1},
                                                      {0, 1},  {0, 1},  {0, 1}, {0, 1}};
    size_t tsd = static_cast<size_t>(kTsd[c][0] + rng_.below(kTsd[c][1]));
    tsd_.clear();
    if (tsd > 0 && copy_.size() + tsd <= room && out_.pos() - record_start_ >= 32 &&
        std::memchr(out_.tail(tsd), 'N', tsd) == nullptr)
      mutate(rng_, out_.tail(tsd), tsd, rates_for(d, 0), tsd_);
    if (copy_.size() + tsd_.size() > room) tsd_.clear();

    // A young short copy inside an older one, splitting it in two.
    size_t split = 0;
    nested_.clear();
    int nested_family = -1;
    if (c != kSine && c != kMicro && copy_.size() >= 400 && rng_.below(100) < 12) {
      uint64_t total = 0;
      for (size_t m : members_[kSine])
        if (fams_[m].dhi < d) total += fams_[m].weight;
      if (total > 0) {
        uint64_t x = rng_.below(total);
        for (size_t m : members_[kSine]) {
          if (fams_[m].dhi >= d) continue;
          if (x < fams_[m].weight) {
            nested_family = static_cast<int>(m);
            break;
          }
          x -= fams_[m].weight;
        }
        const HFamily& s = fams_[static_cast<size_t>(nested_family)];
        build_copy(s, copy_divergence(s), nested_);
        if (copy_.size() + nested_.size() + tsd_.size() <= room) {
          split = 100 + static_cast<size_t>(rng_.below(copy_.size() - 199));
        } else {
          nested_.clear();
        }
      }
    }

    const uint64_t number = ++copy_number_, start = out_.pos();
    const int family = static_cast<int>(fi);
    if (split > 0) {
      out_.put(copy_.data(), split);
      record(c, family, number, start, split);
      const uint64_t inner = out_.pos();
      out_.put(nested_);
      record(kSine, nested_family, ++copy_number_, inner, nested_.size());
      ++copies_[kSine];
      planted_fill_[kSine] += nested_.size();
      ++nested_credit_;
      const uint64_t rest = out_.pos();
      out_.put(copy_.data() + split, copy_.size() - split);
      record(c, family, number, rest, copy_.size() - split);
    } else {
      out_.put(copy_);
      record(c, family, number, start, copy_.size());
    }
    ++copies_[c];
    planted_fill_[c] += copy_.size();
    out_.put(tsd_);
    filled_ += copy_.size() + nested_.size() + tsd_.size();
  }

  Rng& rng_;
  Rng extra_;  // gene families and segmental duplications only
  const Layout& layout_;
  FastaWriter& out_;
  TruthWriter& truth_;
  std::vector<HFamily> fams_;
  std::vector<size_t> members_[kClassCount];
  std::vector<uint64_t> cumulative_[kClassCount];
  std::vector<RecordPlan> plans_;
  FastBackground background_;
  uint64_t fraction_ = 0;                 // of the genome in repeats, ppm
  uint64_t share_[kClassCount] = {};      // of the genome per class, ppm
  uint64_t fill_fraction_ = 0;            // of the filled stretches in repeats, ppm
  uint64_t filled_ = 0;                   // bases made by fill()
  uint64_t planted_fill_[kClassCount] = {};  // of those, in copies of each class
  uint64_t copies_[kClassCount] = {};
  uint64_t planted_[kClassCount] = {};    // every planted base, by class
  uint64_t copy_number_ = 0, n_bases_ = 0, nested_credit_ = 0;
  uint64_t record_start_ = 0;
  std::string src_, copy_, nested_, tsd_, unit_, piece_;
  uint64_t fixed_ = 0, satellite_ = 0;  // planned bases of N runs and of satellite arrays
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> taken_;  // per record, [from, to)
  std::vector<GeneFamily> genes_;
  std::vector<Duplication> sds_;
  Duplication* capture_ = nullptr;  // the block being made, whose copies are kept
  uint64_t gene_copies_ = 0, gene_span_ = 0, sd_copies_ = 0, sd_duplicated_ = 0;
  std::string exon_, dup_;
};

int report_failure(const std::string& path, int err) {
  std::fprintf(stderr, "gengenome: cannot write '%s': %s\n", path.c_str(), std::strerror(err));
  return 1;
}

}  // namespace

// The consensus of every family as FASTA, named as the truth file names the family: its
// number and, under the human model, its name and class (LTR families: the terminal
// repeat, and the internal region as "<name>_int"; microsatellites have none).
bool write_consensus(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = true;
  for (const auto& [header, seq] : entries) {
    ok = ok && std::fprintf(f, ">%s\n", header.c_str()) >= 0;
    for (size_t p = 0; ok && p < seq.size(); p += 60)
      ok = std::fprintf(f, "%s\n", seq.substr(p, 60).c_str()) >= 0;
  }
  return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Rng rng(o.seed);
  // A related assembly draws its families from a stream of their own; a genome of its own
  // draws them first from the one stream, as it always did.
  Rng related(o.families_seed);
  Rng& family_rng = o.families_seed_given && o.families_seed != o.seed ? related : rng;
  const Layout layout =
      make_layout(o.human ? human_starts(o.size, o.records) : even_starts(o.size, o.records),
                  o.size, o.line);
  FastaWriter out(layout);
  TruthWriter truth(layout);
  if (!out.open(o.out)) return report_failure(o.out, out.error());
  if (!o.truth.empty() && !truth.open(o.truth)) return report_failure(o.truth, truth.error());

  if (!o.human) {
    const std::vector<Family> families = make_families(family_rng, o.families);
    if (!o.consensus.empty()) {
      std::vector<std::pair<std::string, std::string>> entries;
      for (size_t i = 0; i < families.size(); ++i)
        entries.push_back({std::to_string(i + 1), families[i].consensus});
      if (!write_consensus(o.consensus, entries)) return report_failure(o.consensus, errno);
    }
    const Planted planted = make_simple(rng, o, families, out, truth);
    const bool fasta_ok = out.close();
    const bool truth_ok = truth.close();
    if (!fasta_ok) return report_failure(o.out, out.error());
    if (!truth_ok) return report_failure(o.truth, truth.error());
    std::printf(
        "gengenome: %llu bases in %d records, %llu planted copies of %d families "
        "(%.1f%% of the bases)\n",
        static_cast<unsigned long long>(o.size), o.records,
        static_cast<unsigned long long>(planted.copies), o.families,
        100.0 * static_cast<double>(planted.bases) / static_cast<double>(o.size));
    return 0;
  }

  HumanModel model(family_rng, rng, o, layout, out, truth);
  model.describe_families();
  if (!o.consensus.empty()) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < model.families().size(); ++i) {
      const HFamily& f = model.families()[i];
      if (f.seq.empty() || f.cls == kMicro) continue;
      const std::string name = std::to_string(i + 1) + " " + f.name + " " + kClassName[f.cls];
      entries.push_back({name, f.seq});
      if (!f.internal.empty())
        entries.push_back(
            {std::to_string(i + 1) + " " + f.name + "_int " + kClassName[f.cls], f.internal});
    }
    if (!write_consensus(o.consensus, entries)) return report_failure(o.consensus, errno);
  }
  model.run();
  if (out.pos() != o.size) {
    std::fprintf(stderr, "gengenome: internal error: %llu bases made instead of %llu\n",
                 static_cast<unsigned long long>(out.pos()),
                 static_cast<unsigned long long>(o.size));
    return 1;
  }
  const bool fasta_ok = out.close();
  const bool truth_ok = truth.close();
  if (!fasta_ok) return report_failure(o.out, out.error());
  if (!truth_ok) return report_failure(o.truth, truth.error());
  uint64_t planted = 0;
  std::string classes;
  for (int c = 0; c < kGene; ++c) {
    planted += model.class_bases(c);
    char part[64];
    std::snprintf(part, sizeof part, "%s %.1f%%, ", kClassName[c],
                  100.0 * static_cast<double>(model.class_bases(c)) / static_cast<double>(o.size));
    classes += part;
  }
  std::printf(
      "gengenome: %llu bases in %d records, %llu planted copies of %zu families "
      "(%.1f%% of the bases)\n"
      "gengenome: %sN %.1f%%\n",
      static_cast<unsigned long long>(o.size), o.records,
      static_cast<unsigned long long>(model.copies()), model.families().size(),
      100.0 * static_cast<double>(planted) / static_cast<double>(o.size), classes.c_str(),
      100.0 * static_cast<double>(model.n_bases()) / static_cast<double>(o.size));
  std::fputs(model.extras_summary().c_str(), stdout);
  return 0;
}

// Deterministic synthetic genome with planted repeat families, for the demo and the
// benchmarks. The same arguments always give the same bytes on every platform: the
// generator uses its own PRNG and its own integer draws, never <random>'s distributions.
//
// Usage: gengenome --size BASES --out GENOME.fa [--truth TRUTH.tsv] [--seed N]
//                  [--records N] [--families N] [--repeat-fraction F] [--line N]
//                  [--background uniform|biased]
//
// The genome is background sequence, interrupted by copies of repeat families (each copy
// a whole or partial consensus, on either strand, with its family's rate of base
// substitutions) and a few runs of N. The background is of independent uniform bases, or
// with --background biased as a real genome's is: stretches of 50 to 300 kb of their own
// GC content (33% to 55%, 41% on average), CpG depleted to a fifth of its expectation,
// and short AT-rich low-complexity stretches. Only the planted copies are repeats. The truth file lists every
// planted copy: family, copy number, its first and last base as offsets in the joined
// sequence (headers and line feeds left out) and as byte offsets in the FASTA file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

struct Family {
  std::string consensus;
  double divergence;  // substitutions per base of a copy
  double weight;
};

struct Copy {
  int family;
  uint64_t start, end;  // sequence offsets, end inclusive
};

struct Options {
  uint64_t size = 10000000;
  uint64_t seed = 20261215;
  int records = 4;
  int families = 40;
  double repeat_fraction = 0.2;
  int line = 60;
  bool biased = false;
  std::string out, truth;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "gengenome: %s\n", why);
  std::fprintf(stderr,
               "usage: gengenome --size BASES --out GENOME.fa [--truth TRUTH.tsv] [--seed N]\n"
               "                 [--records N] [--families N] [--repeat-fraction F] [--line N]\n"
               "                 [--background uniform|biased]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    char* end = nullptr;
    errno = 0;
    if (a == "--out")
      o.out = v;
    else if (a == "--truth")
      o.truth = v;
    else if (a == "--size")
      o.size = std::strtoull(v, &end, 10);
    else if (a == "--seed")
      o.seed = std::strtoull(v, &end, 10);
    else if (a == "--records")
      o.records = static_cast<int>(std::strtol(v, &end, 10));
    else if (a == "--families")
      o.families = static_cast<int>(std::strtol(v, &end, 10));
    else if (a == "--repeat-fraction")
      o.repeat_fraction = std::strtod(v, &end);
    else if (a == "--line")
      o.line = static_cast<int>(std::strtol(v, &end, 10));
    else if (a == "--background" && (std::strcmp(v, "uniform") == 0 || std::strcmp(v, "biased") == 0))
      o.biased = std::strcmp(v, "biased") == 0;
    else
      usage(("unknown option " + a).c_str());
    if (end != nullptr && (*end != '\0' || errno != 0)) usage(("bad value for " + a).c_str());
  }
  if (o.out.empty()) usage("--out is required");
  if (o.size == 0 || o.records < 1 || o.families < 1 || o.line < 1 || o.repeat_fraction < 0 ||
      o.repeat_fraction >= 1)
    usage("a value is out of range");
  return o;
}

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

// Background of independent uniform bases.
void append_uniform(Rng& rng, std::string& seq, uint64_t n) {
  while (n > 0) {
    uint64_t bits = rng.next();
    for (int i = 0; i < 32 && n > 0; ++i, --n, bits >>= 2) seq.push_back(kBases[bits & 3]);
  }
}

// Background with the composition of a real genome: the GC content of the current stretch,
// CpG depleted, and now and then a short AT-rich low-complexity stretch. Only exact
// arithmetic on doubles, so that every platform draws the same bases.
class BiasedBackground {
 public:
  void append(Rng& rng, std::string& seq, uint64_t n) {
    for (; n > 0; --n) {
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
      if (!seq.empty() && seq.back() == 'C') p[2] *= 0.2;
      const double x = rng.unit() * (p[0] + p[1] + p[2] + p[3]);
      const int b = x < p[0] ? 0 : x < p[0] + p[1] ? 1 : x < p[0] + p[1] + p[2] ? 2 : 3;
      seq.push_back(kBases[b]);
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

void append_background(Rng& rng, std::string& seq, uint64_t n, BiasedBackground* biased) {
  if (biased != nullptr)
    biased->append(rng, seq, n);
  else
    append_uniform(rng, seq, n);
}

void append_copy(Rng& rng, std::string& seq, const Family& fam, uint64_t room) {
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
  seq += copy;
}

std::string make_sequence(Rng& rng, const Options& o, const std::vector<Family>& families,
                          std::vector<Copy>& copies) {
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
  std::string seq;
  seq.reserve(o.size);
  uint64_t next_n = n_every / 2;
  BiasedBackground biased;
  while (seq.size() < o.size) {
    const uint64_t gap = rng.below(static_cast<uint64_t>(2 * mean_gap) + 1);
    append_background(rng, seq, std::min<uint64_t>(gap, o.size - seq.size()),
                      o.biased ? &biased : nullptr);
    if (seq.size() >= next_n && seq.size() < o.size) {
      const uint64_t run = std::min<uint64_t>(100 + rng.below(4900), o.size - seq.size());
      seq.append(run, 'N');
      next_n += n_every;
    }
    if (seq.size() >= o.size || o.repeat_fraction == 0) continue;
    const int f = pick_family(rng, cumulative);
    const uint64_t start = seq.size();
    append_copy(rng, seq, families[static_cast<size_t>(f)], o.size - seq.size());
    if (seq.size() > start) copies.push_back({f, start, seq.size() - 1});
  }
  return seq;
}

std::string header_of(int r) {
  return ">chr" + std::to_string(r + 1) + " synthetic\n";
}

// Maps sequence offsets to FASTA byte offsets for the record layout written below.
struct Layout {
  std::vector<uint64_t> record_start;  // sequence offset of each record's first base
  std::vector<uint64_t> file_start;    // file offset of each record's first base
  int line;
  uint64_t file_offset(uint64_t p, size_t& record) const {
    record = static_cast<size_t>(std::upper_bound(record_start.begin(), record_start.end(), p) -
                                 record_start.begin()) -
             1;
    const uint64_t q = p - record_start[record];
    return file_start[record] + q + q / static_cast<uint64_t>(line);
  }
};

Layout make_layout(uint64_t size, int records, int line) {
  Layout l;
  l.line = line;
  uint64_t file = 0;
  for (int r = 0; r < records; ++r) {
    const uint64_t begin = size * static_cast<uint64_t>(r) / static_cast<uint64_t>(records);
    const uint64_t end = size * static_cast<uint64_t>(r + 1) / static_cast<uint64_t>(records);
    l.record_start.push_back(begin);
    file += header_of(r).size();
    l.file_start.push_back(file);
    const uint64_t n = end - begin;
    file += n + (n + static_cast<uint64_t>(line) - 1) / static_cast<uint64_t>(line);
  }
  return l;
}

bool write_fasta(const std::string& path, const std::string& seq, const Layout& layout) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::string buf;
  buf.reserve(1 << 22);
  bool ok = true;
  const size_t records = layout.record_start.size();
  for (size_t r = 0; r < records && ok; ++r) {
    buf += header_of(static_cast<int>(r));
    const uint64_t begin = layout.record_start[r];
    const uint64_t end = r + 1 < records ? layout.record_start[r + 1] : seq.size();
    for (uint64_t p = begin; p < end; p += static_cast<uint64_t>(layout.line)) {
      const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(layout.line), end - p);
      buf.append(seq, p, n);
      buf.push_back('\n');
      if (buf.size() >= (1u << 22)) {
        ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
        buf.clear();
      }
    }
  }
  ok = ok && std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  return std::fclose(f) == 0 && ok;
}

bool write_truth(const std::string& path, const std::vector<Copy>& copies, const Layout& layout) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fprintf(f, "#family\tcopy\tseq_start\tseq_end\tfile_start\tfile_end\n") > 0;
  for (size_t c = 0; c < copies.size() && ok; ++c) {
    // A copy that runs over a record boundary is listed once per record.
    uint64_t start = copies[c].start;
    while (start <= copies[c].end && ok) {
      size_t record = 0;
      const uint64_t fs = layout.file_offset(start, record);
      const uint64_t record_end = record + 1 < layout.record_start.size()
                                      ? layout.record_start[record + 1] - 1
                                      : UINT64_MAX;
      const uint64_t end = std::min(copies[c].end, record_end);
      size_t same = 0;
      const uint64_t fe = layout.file_offset(end, same);
      ok = std::fprintf(f, "%d\t%zu\t%llu\t%llu\t%llu\t%llu\n", copies[c].family + 1, c + 1,
                        static_cast<unsigned long long>(start),
                        static_cast<unsigned long long>(end), static_cast<unsigned long long>(fs),
                        static_cast<unsigned long long>(fe)) > 0;
      start = end + 1;
    }
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Rng rng(o.seed);
  const std::vector<Family> families = make_families(rng, o.families);
  std::vector<Copy> copies;
  const std::string seq = make_sequence(rng, o, families, copies);
  const Layout layout = make_layout(seq.size(), o.records, o.line);
  if (!write_fasta(o.out, seq, layout)) {
    std::fprintf(stderr, "gengenome: cannot write '%s': %s\n", o.out.c_str(), std::strerror(errno));
    return 1;
  }
  if (!o.truth.empty() && !write_truth(o.truth, copies, layout)) {
    std::fprintf(stderr, "gengenome: cannot write '%s': %s\n", o.truth.c_str(),
                 std::strerror(errno));
    return 1;
  }
  uint64_t planted = 0;
  for (const Copy& c : copies) planted += c.end - c.start + 1;
  std::printf(
      "gengenome: %llu bases in %d records, %zu planted copies of %d families "
      "(%.1f%% of the bases)\n",
      static_cast<unsigned long long>(seq.size()), o.records, copies.size(), o.families,
      100.0 * static_cast<double>(planted) / static_cast<double>(seq.size()));
  return 0;
}

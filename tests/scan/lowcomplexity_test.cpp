// Low-complexity stretches: what the DUST score finds and misses, the same stretches as
// dustmasker's, independent of pieces and threads, and added beside the repeat regions.
#include "scan/lowcomplexity.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using testutil::TempDir;

// Random letters without two alike in a row: chance holds homopolymers of seven letters,
// which score as low-complexity, and these flanks should hold nothing.
std::string letters_without_doubles(std::mt19937_64& rng, size_t n) {
  std::string s(n, 'A');
  for (size_t i = 0; i < n; ++i)
    do s[i] = "ACGT"[rng() % 4];
    while (i > 0 && s[i] == s[i - 1]);
  return s;
}

std::string repeat_unit(const std::string& unit, size_t n) {
  std::string s;
  while (s.size() < n) s += unit;
  return s.substr(0, n);
}

// "record start end" lines of the stretches found in `fasta`.
std::string stretches(const TempDir& dir, const std::string& fasta, unsigned threads = 1) {
  testutil::write_file(dir / "g.fa", fasta);
  PackedGenome genome;
  EXPECT_TRUE(genome.read(dir / "g.fa").ok());
  WorkerPool pool(threads);
  std::string out;
  for (const RepeatRegion& r : find_low_complexity(genome, pool)) {
    EXPECT_TRUE(r.low_complexity);
    out += genome.records()[r.record].name + " " + std::to_string(r.start) + " " +
           std::to_string(r.end) + "\n";
  }
  return out;
}

RepeatRegion region(uint32_t record, uint64_t start, uint64_t end, bool low = false) {
  RepeatRegion r;
  r.record = record;
  r.start = start;
  r.end = end;
  r.family = low ? 0 : 1;
  r.low_complexity = low;
  return r;
}

}  // namespace

TEST(LowComplexity, FindsSimpleStretchesAndNothingInRandomSequence) {
  TempDir dir;
  std::mt19937_64 rng(7);
  const std::string a = letters_without_doubles(rng, 3000), b = letters_without_doubles(rng, 3000);
  EXPECT_EQ(stretches(dir, ">r\n" + a + b + "\n"), "");
  struct Case {
    const char* what;
    std::string middle;
    uint64_t least, most;  // bases masked in the middle
  };
  const std::vector<Case> cases = {
      {"poly-A", std::string(80, 'A'), 80, 80},
      {"a dinucleotide microsatellite", repeat_unit("CA", 100), 100, 100},
      {"a hexanucleotide microsatellite", repeat_unit("GGAATC", 120), 118, 120},
      {"a degenerate purine tract", "AAGAAAAGGAAGAAAAAGAAGGAAAAGAAAGAAAAGGAAAAGAAGAAAAAGAAAGAAAAG", 50, 60},
      // The score needs repeated words: 20 letters of a tandem unit are not enough.
      {"a short tandem stretch", repeat_unit("AC", 8), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string found = stretches(dir, ">r\n" + a + c.middle + b + "\n");
    std::istringstream lines(found);
    std::string name;
    uint64_t start = 0, end = 0, masked = 0;
    while (lines >> name >> start >> end) {
      // Nothing far outside the planted stretch: at most a few flanking letters by chance.
      EXPECT_GE(start + 10, a.size());
      EXPECT_LE(end, a.size() + c.middle.size() + 10);
      masked += end - start;
    }
    EXPECT_GE(masked, c.least) << found;
    EXPECT_LE(masked, c.most + 20) << found;
  }
}

TEST(LowComplexity, ALetterOtherThanACGTEndsAStretch) {
  TempDir dir;
  std::mt19937_64 rng(8);
  const std::string a = letters_without_doubles(rng, 500);
  EXPECT_EQ(stretches(dir, ">r\n" + a + std::string(60, 'T') + "NN" + std::string(60, 'T') + a + "\n"),
            "r 500 560\nr 562 622\n");
  // Lower case is sequence like upper case.
  EXPECT_EQ(stretches(dir, ">r\n" + a + std::string(60, 't') + a + "\n"), "r 500 560\n");
}

// A stretch across the border of two pieces of the parallel work is one stretch.
TEST(LowComplexity, AStretchAcrossPiecesIsOne) {
  TempDir dir;
  std::mt19937_64 rng(9);
  const size_t border = size_t{1} << 20;
  const std::string fasta = ">r\n" + letters_without_doubles(rng, border - 40) + std::string(80, 'A') +
                            letters_without_doubles(rng, border) + "\n";
  const std::string one = stretches(dir, fasta, 1);
  const std::string across = "r " + std::to_string(border - 40) + " " + std::to_string(border + 40) + "\n";
  EXPECT_NE(one.find(across), std::string::npos) << one;
  EXPECT_EQ(stretches(dir, fasta, 2), one);
}

// The same stretches as dustmasker's at its defaults, where it is installed, on a genome
// of the generator's human-like model (microsatellites, poly-A tails, AT-rich stretches)
// with runs of N and three records, each longer than a piece of the parallel work.
TEST(LowComplexity, AgreesWithDustmasker) {
  TempDir dir;
  if (testutil::run_in(dir.path(), "command -v dustmasker").status != 0)
    GTEST_SKIP() << "dustmasker is not installed";
  const std::string gen = testutil::run_in(dir.path(), std::string("'") + GENGENOME_BIN +
                                                           "' --size 6000000 --model human "
                                                           "--seed 5 --records 3 --out g.fa")
                              .err;
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok()) << gen;
  std::string ours;
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::string found;
    for (const RepeatRegion& r : find_low_complexity(genome, pool))
      found += genome.records()[r.record].name + " " + std::to_string(r.start) + " " +
               std::to_string(r.end - 1) + "\n";
    if (threads == 1) ours = found;
    EXPECT_EQ(found, ours) << "with " << threads << " threads";
  }
  // dustmasker's intervals, inclusive, without those of letters other than A, C, G, T.
  const testutil::RunResult peer = testutil::run_in(
      dir.path(), "dustmasker -in g.fa -outfmt interval | awk '/^>/ { n = substr($1, 2); next } "
                  "{ print n, $1, $3 }'");
  ASSERT_EQ(peer.status, 0) << peer.err;
  std::istringstream lines(peer.out);
  std::string name, theirs;
  uint64_t start = 0, last = 0;
  while (lines >> name >> start >> last) {
    const GenomeRecord* record = nullptr;
    for (const GenomeRecord& r : genome.records())
      if (r.name == name) record = &r;
    ASSERT_NE(record, nullptr) << name;
    std::string letters(static_cast<size_t>(last - start + 1), ' ');
    genome.copy_letters(record->start + start, letters.size(), letters.data());
    if (letters.find_first_not_of("ACGT") == std::string::npos)
      theirs += name + " " + std::to_string(start) + " " + std::to_string(last) + "\n";
  }
  EXPECT_FALSE(theirs.empty());
  testutil::expect_same_lines(theirs, ours);
}

TEST(LowComplexity, AddsOnlyWhatNoRegionHolds) {
  struct Case {
    const char* what;
    std::vector<RepeatRegion> regions, low;
    std::vector<std::vector<uint64_t>> expected;  // record, start, end, low (0 or 1)
  };
  const std::vector<Case> cases = {
      {"apart", {region(0, 100, 200)}, {region(0, 10, 20, true), region(0, 300, 310, true)},
       {{0, 10, 20, 1}, {0, 100, 200, 0}, {0, 300, 310, 1}}},
      {"held whole", {region(0, 100, 200)}, {region(0, 120, 150, true)}, {{0, 100, 200, 0}}},
      {"overlapping either end", {region(0, 100, 200)}, {region(0, 90, 110, true), region(0, 190, 230, true)},
       {{0, 90, 100, 1}, {0, 100, 200, 0}, {0, 200, 230, 1}}},
      {"across two regions", {region(0, 100, 200), region(0, 220, 300)}, {region(0, 150, 260, true)},
       {{0, 100, 200, 0}, {0, 200, 220, 1}, {0, 220, 300, 0}}},
      {"a region reaching over two stretches", {region(0, 100, 200)},
       {region(0, 90, 120, true), region(0, 150, 210, true)},
       {{0, 90, 100, 1}, {0, 100, 200, 0}, {0, 200, 210, 1}}},
      {"other records", {region(0, 100, 200), region(2, 0, 50)},
       {region(1, 100, 150, true), region(2, 40, 60, true)},
       {{0, 100, 200, 0}, {1, 100, 150, 1}, {2, 0, 50, 0}, {2, 50, 60, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RepeatRegion> regions = c.regions;
    add_low_complexity(regions, c.low);
    std::vector<std::vector<uint64_t>> got;
    for (const RepeatRegion& r : regions) got.push_back({r.record, r.start, r.end, r.low_complexity});
    EXPECT_EQ(got, c.expected);
  }
}

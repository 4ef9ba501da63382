// Low-complexity stretches: what the DUST score finds and misses, the same stretches as
// dustmasker's, independent of pieces and threads, and added beside the repeat regions.
#include "scan/lowcomplexity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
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


// The stretches by their definition, found the slow way: every stretch of 2 to window - 2
// words within a run of A, C, G, T whose score exceeds level / 10 while no stretch inside
// it scores higher, the union of their letters, as "r start end" lines. Scores are
// compared as fractions (sum of c(c - 1) / 2 over words less one), never rounded.
std::string defined_stretches(const std::string& seq, const LowComplexityRule& rule = {}) {
  const auto code = [](char c) {
    return std::string_view("ACGT").find(static_cast<char>(std::toupper(c)));
  };
  struct Score {
    int64_t sum = 0, words = 0;  // words less one; 0: no stretch
    bool below(const Score& o) const { return o.words != 0 && sum * o.words < o.sum * words; }
  };
  const size_t longest = static_cast<size_t>(rule.window - 2);
  std::vector<bool> masked(seq.size(), false);
  for (size_t a = 0; a < seq.size();) {
    size_t b = a;
    while (b < seq.size() && code(seq[b]) != std::string_view::npos) ++b;
    std::vector<int> w;
    for (size_t k = a; k + 3 <= b; ++k)
      w.push_back(static_cast<int>(code(seq[k]) * 16 + code(seq[k + 1]) * 4 + code(seq[k + 2])));
    // best[i][len]: the highest-scoring stretch of at least 2 words inside words [i, i + len).
    std::vector<std::vector<Score>> best(w.size(), std::vector<Score>(longest + 1));
    for (size_t len = 2; len <= std::min(longest, w.size()); ++len)
      for (size_t i = 0; i + len <= w.size(); ++i) {
        std::array<int, 64> counts{};
        Score s{0, static_cast<int64_t>(len - 1)};
        for (size_t k = i; k < i + len; ++k) s.sum += counts[static_cast<size_t>(w[k])]++;
        Score inside = len > 2 ? best[i][len - 1] : Score{};
        if (len > 2 && inside.below(best[i + 1][len - 1])) inside = best[i + 1][len - 1];
        best[i][len] = inside.below(s) || inside.words == 0 ? s : inside;
        if (s.sum * 10 > rule.level * s.words && !s.below(inside))
          std::fill(masked.begin() + static_cast<std::ptrdiff_t>(a + i),
                    masked.begin() + static_cast<std::ptrdiff_t>(a + i + len + 2), true);
      }
    a = b + 1;
  }
  std::string out;
  for (size_t i = 0; i < seq.size();) {
    if (!masked[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < seq.size() && masked[j]) ++j;
    out += "r " + std::to_string(i) + " " + std::to_string(j) + "\n";
    i = j;
  }
  return out;
}

// Letters drawn with the given weights of A, C, G, T.
std::string drawn_letters(std::mt19937_64& rng, size_t n, std::array<double, 4> weights) {
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[pick(rng)];
  return s;
}

// A tandem array of `unit` with a share of its letters changed at random.
std::string mutated_array(std::mt19937_64& rng, const std::string& unit, size_t n, double share) {
  std::string s = repeat_unit(unit, n);
  std::bernoulli_distribution change(share);
  for (char& c : s)
    if (change(rng)) c = "ACGT"[rng() % 4];
  return s;
}


// Arrays of 10 to 70 letters of units of 1 to 7 letters, a few letters changed, between
// 20 to 80 random letters: many stretches, and their ends where scores are close.
std::string short_arrays(std::mt19937_64& rng, size_t n) {
  std::string s;
  while (s.size() < n) {
    s += drawn_letters(rng, 20 + rng() % 61, {1, 1, 1, 1});
    const std::string unit = drawn_letters(rng, 1 + rng() % 7, {1, 1, 1, 1});
    s += mutated_array(rng, unit, 10 + rng() % 61, 0.05);
  }
  return s;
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

// The fast scan finds exactly the stretches of the definition, on sequence of every kind
// that holds many overlapping candidates: long runs of one letter and of short units, where
// the list of stretches found within a window is longest, degenerate and AT-rich tracts,
// random sequence, and a mixture with runs of N and lower case.
TEST(LowComplexity, FindsTheStretchesOfTheDefinition) {
  TempDir dir;
  std::mt19937_64 rng(11);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"poly-A", std::string(3000, 'A')},
      {"a dinucleotide array", repeat_unit("CA", 3000)},
      {"a trinucleotide array", repeat_unit("CAG", 3000)},
      {"a seven-letter array", repeat_unit("GGAATCT", 3000)},
      {"a seven-letter array, 10% changed", mutated_array(rng, "GGAATCT", 3000, 0.1)},
      {"a seven-letter array, 30% changed", mutated_array(rng, "GGAATCT", 3000, 0.3)},
      {"a dinucleotide array, 40% changed", mutated_array(rng, "TG", 3000, 0.4)},
      {"a purine tract", drawn_letters(rng, 3000, {0.55, 0.05, 0.35, 0.05})},
      {"AT-rich sequence", drawn_letters(rng, 3000, {0.42, 0.08, 0.08, 0.42})},
      {"short arrays between random letters", short_arrays(rng, 6000)},
      {"random sequence", drawn_letters(rng, 6000, {1, 1, 1, 1})},
      {"a mixture", drawn_letters(rng, 500, {1, 1, 1, 1}) + std::string(200, 'T') + "NNN" +
                        repeat_unit("acacgt", 400) + drawn_letters(rng, 300, {0.5, 0, 0.5, 0}) +
                        "N" + mutated_array(rng, "AAAG", 500, 0.15) + "AC" + "N" +
                        drawn_letters(rng, 500, {1, 1, 1, 1})},
  };
  for (const auto& [what, seq] : cases) {
    SCOPED_TRACE(what);
    const std::string expected = defined_stretches(seq);
    EXPECT_EQ(stretches(dir, ">r\n" + seq + "\n"), expected);
  }
}

// The work stays in proportion to the letters on the sequence that holds the most stretches
// to try in a window: every stretch of a homopolymer or a short unit's array scores high,
// and the stretches found within a window must not pile up as the run goes on. A bound of
// a few steps per letter and word of the window holds whatever the run's length; a list of
// the found stretches that grew with it would pass it within a few thousand letters.
TEST(LowComplexity, WorkIsInProportionToTheLetters) {
  TempDir dir;
  std::mt19937_64 rng(12);
  const size_t n = 100000;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"poly-A", std::string(n, 'A')},
      {"a dinucleotide array", repeat_unit("CA", n)},
      {"a seven-letter array", repeat_unit("GGAATCT", n)},
      {"a seven-letter array, 10% changed", mutated_array(rng, "GGAATCT", n, 0.1)},
      {"random sequence", drawn_letters(rng, n, {1, 1, 1, 1})},
  };
  const LowComplexityRule rule;
  for (const auto& [what, seq] : cases) {
    SCOPED_TRACE(what);
    testutil::write_file(dir / "g.fa", ">r\n" + seq + "\n");
    PackedGenome genome;
    ASSERT_TRUE(genome.read(dir / "g.fa").ok());
    WorkerPool pool(1);
    LowComplexityWork work;
    find_low_complexity(genome, pool, rule, &work);
    EXPECT_EQ(work.letters, n);
    EXPECT_LE(work.steps, 3 * static_cast<uint64_t>(rule.window) * n);
    // Every letter of an array is in stretches that were tried.
    if (std::string(what) != "random sequence") {
      EXPECT_GE(work.steps, n);
    }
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

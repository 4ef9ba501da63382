/*
 * Checks the dissection stage against results worked by hand and against simpler reference
 * computations: repeat regions from flag sequences, the genome scan that writes the annotation and
 * region files, and the tables of oligos the scan consults. The table tests follow the order the
 * code needs: allocate or build the table, read the assignments, widen it by substitutions, then
 * look oligos up. The bit_vector has a bit for each strand of an oligo, while the bit_matrix keeps
 * one cell for a strand pair, so its lookups go through canonical_code. Random inputs use fixed
 * seeds, so a failure can be repeated.
 */
#include "dissection.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "oligocode.h"
#include "stringhandle.h"
#include "substitutions.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// The region file text for a sequence of flags ("0010..."), k and the window test.
std::string regions_of(const std::string& flags, int k, int window, int percent) {
  RegionTracker tracker(k, window, percent);
  std::string out;
  for (char f : flags) tracker.feed(f == '1', out);
  // Has to come last: the total that ends the text, and the end of a region still open, are known
  // only once all flags are in.
  tracker.finish(out);
  return out;
}

std::string flags_text(std::initializer_list<int> flags) {
  std::string s;
  for (int f : flags) s += f ? '1' : '0';
  return s;
}

// Flags are numbered from 1. In the first case flags 5 and 6 are set, and window 3 to 6 is the
// first with 2 of 4, so the region starts at 3. Window 6 to 9 holds one flag and closes it at the
// last flagged oligo, 6 + 3 - 2 = 7, which makes 5 positions.
TEST(RepeatRegions, WindowsOpenCloseAndMerge) {
  struct Case {
    const char* name;
    std::string flags;
    int k, window, percent;
    std::string regions;
  };
  // In the merge case the second run opens at 8, directly after the first end 7, so both become 3
  // to 12. Flags 22 and 23 open a region at 20 that stays apart, and the total is 10 + 5 = 15.
  // Four flags never fill a window of ten, which leaves the bare total 0.
  const Case cases[] = {
      {"one region", flags_text({0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}), 3, 4, 50, "3 7\n5"},
      {"merge, then a separate region", flags_text({0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}),
       3, 4, 50, "3 12\n20 24\n15"},
      {"no repeat window", flags_text({0, 1, 0, 0, 0, 0, 1, 0}), 3, 4, 50, "0"},
      {"window longer than the scan", "1111", 3, 10, 50, "0"},
      {"repeat from the first window", "11110000", 4, 4, 50, "1 6\n6"},
      // Still open at the end: closed at the last flagged oligo, 9, so at 9 + 5 - 2.
      {"open at the end", "000011111", 5, 4, 75, "4 12\n9"},
      // One flag reaches the cut-off: the closing window holds none, and the region ends
      // at the flag that has just left it.
      {"closing window without a flag", "0001000000", 3, 4, 25, "1 5\n5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(regions_of(c.flags, c.k, c.window, c.percent), c.regions);
  }
}

// The flags fill exactly one window, so a single comparison decides: 53 flags reach 53 percent and
// miss 54. The region is still open at the end and closes at 53 + 3 - 2 = 54.
TEST(RepeatRegions, PercentageIsExact) {
  std::string flags(53, '1');
  flags += std::string(47, '0');  // 53 of a window of 100
  EXPECT_EQ(regions_of(flags, 3, 100, 53), "1 54\n54");
  EXPECT_EQ(regions_of(flags, 3, 100, 54), "0");
  std::string fifty9(59, '1');
  fifty9 += std::string(41, '0');
  EXPECT_EQ(regions_of(fifty9, 3, 100, 59), "1 60\n60");
}

TEST(RepeatRegions, BatchesGiveTheRegionsOfOneFlagAtATime) {
  std::mt19937_64 rng(41);
  for (int round = 0; round < 40; ++round) {
    // Stretches of mostly flagged and mostly unflagged positions.
    std::vector<uint8_t> flags;
    // Stretch lengths lie on both sides of the window sizes, and the flag rates of 80 and 10
    // percent on both sides of the middle cut-offs, so that regions tend to open and close often.
    while (flags.size() < 20000) {
      const bool dense = rng() % 2 == 0;
      const size_t length = 1 + rng() % 800;
      for (size_t j = 0; j < length; ++j) flags.push_back(rng() % 10 < (dense ? 8u : 1u));
    }
    const int windows[] = {1, 4, 50, 100, 333};
    // At 0 percent a full window counts as a repeat window even without a flag; at 100 every oligo
    // in it must be flagged.
    const int percents[] = {0, 1, 30, 50, 75, 100};
    const int window = windows[rng() % 5], percent = percents[rng() % 6];
    SCOPED_TRACE("window " + std::to_string(window) + " percent " + std::to_string(percent));
    RegionTracker single(12, window, percent), batched(12, window, percent);
    std::string one, many;
    for (uint8_t f : flags) single.feed(f, one);
    single.finish(one);
    for (size_t i = 0; i < flags.size();) {
      // Batches of 1 to 5000 flags can end inside a window or span many windows, so the tracker
      // has to carry its state from call to call.
      const size_t n = std::min<size_t>(flags.size() - i, 1 + rng() % 5000);
      batched.feed(flags.data() + i, n, many);
      i += n;
    }
    batched.finish(many);
    ASSERT_EQ(many, one);
  }
}

// A genome, a table holding `oligos` (both strands), one scan; returns the two files.
struct Scan {
  bool ok = false;
  // The two file texts are filled only when the scan succeeds; after a failure they stay empty.
  std::string annotation, regions, out, err;
};

Scan scan_vector(const std::string& genome, const std::vector<std::string>& oligos, int k,
                 int window, int percent, int chunk, uint64_t genome_size) {
  TempDir dir;
  write_file(dir / "g.fa", genome);
  bit_vector table;
  EXPECT_TRUE(table.allocate(code_space(k)));
  for (const std::string& o : oligos) {
    // Entering both strands leaves the table in the state readmainclouds1 produces: for ACG the
    // bits of ACG and CGT.
    table.set(patterntoindex(o, k));
    table.set(reverse_complement_code(patterntoindex(o, k), k));
  }
  Scan s;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s.ok = GenomeScanAndIdentify1(dir / "g.fa", dir / "a.txt", dir / "r.txt", table, k, window,
                                percent, chunk, genome_size);
  // Both captures end straight after the scan, because googletest allows only one capture of a
  // stream at a time.
  s.out = testing::internal::GetCapturedStdout();
  s.err = testing::internal::GetCapturedStderr();
  if (s.ok) {
    s.annotation = read_file(dir / "a.txt");
    s.regions = read_file(dir / "r.txt");
  }
  return s;
}

TEST(GenomeScan, FlagsBothStrandsAndSkipsInvalidOligos) {
  // ACG is in the table, so is its reverse complement CGT; lower case counts alike; the
  // line feed and the N make their oligos invalid, but the positions count.
  const Scan s = scan_vector(">h\nACGTacgN\nCGT", {"ACG"}, 3, 4, 50, 100, 1000);
  ASSERT_TRUE(s.ok) << s.err;
  // Positions: >h\n h\nA \nAC ACG CGT GTa Tac acg cgN gN\n N\nC \nCG CGT
  EXPECT_EQ(s.annotation, "0 0 0 1 1 0 0 1 0 0 0 0 1 ");
  // Oligos 4, 5, 8 and 13 are flagged. Window 2 to 5 is the first with two of four; window 6 to 9
  // has only oligo 8, so the region ends at 8 + 3 - 2 = 9. Oligo 13 has no flagged partner within
  // its window and opens nothing.
  EXPECT_EQ(s.regions, "2 9\n8");
}

TEST(GenomeScan, AnnotationLineFeedsRestartWithEveryChunk) {
  std::mt19937_64 rng(5);
  std::string genome(400, 'A');
  for (char& c : genome) c = "ACGT"[rng() % 4];
  const Scan s = scan_vector(genome, {}, 5, 10, 50, 60, 400);
  ASSERT_TRUE(s.ok) << s.err;
  // Chunks of 60 bytes hold 56 positions; the last chunk ends the genome.
  std::vector<size_t> tokens_per_line;
  size_t tokens = 0;
  for (char c : s.annotation) {
    if (c == '\n') {
      tokens_per_line.push_back(tokens);
      tokens = 0;
    }
    // A position is written as a digit and a blank, so counting blanks counts positions.
    tokens += c == ' ';
  }
  // The last line has no line feed to record it in the loop. It holds the 6 positions left over
  // from the seventh chunk and the 4 of the eighth.
  tokens_per_line.push_back(tokens);
  ASSERT_GE(tokens_per_line.size(), 3u);
  // The first chunk breaks after 50 positions. Its other 6 share a line with the first 50 of the
  // next chunk, which gives 56 from then on.
  EXPECT_EQ(tokens_per_line[0], 50u);
  EXPECT_EQ(tokens_per_line[1], 56u);
  EXPECT_EQ(tokens_per_line[2], 56u);
  size_t total = 0;
  for (size_t t : tokens_per_line) total += t;
  EXPECT_EQ(total, 396u);  // every position once: 400 - 5 + 1
  EXPECT_EQ(s.annotation.back(), ' ');
  EXPECT_EQ(s.regions, "0");

  // A line feed is written only when a 51st position follows in the same chunk, so chunks of
  // exactly 50 produce none.
  const Scan small = scan_vector(genome, {}, 5, 10, 50, 54, 400);  // 50 positions a chunk
  EXPECT_EQ(small.annotation.find('\n'), std::string::npos);
}

TEST(GenomeScan, GenomeSizeLimitsTheScan) {
  const std::string genome = "ACGTTGCAACGTAAAC";
  const Scan whole = scan_vector(genome, {"ACGT"}, 4, 2, 50, 8, 1000);
  const Scan exact = scan_vector(genome, {"ACGT"}, 4, 2, 50, 8, genome.size());
  const Scan part = scan_vector(genome, {"ACGT"}, 4, 2, 50, 8, 6);
  ASSERT_TRUE(whole.ok && exact.ok && part.ok);
  EXPECT_EQ(whole.annotation, exact.annotation);
  // A limit of 6 bytes leaves 6 - 4 + 1 = 3 oligos: ACGT, CGTT and GTTG.
  EXPECT_EQ(part.annotation, "1 0 0 ");
  const Scan tiny = scan_vector(genome, {"ACGT"}, 4, 2, 50, 8, 3);
  EXPECT_EQ(tiny.annotation, "");
  // An empty annotation alone could also mean a failed scan. The total 0 shows that the scan
  // succeeded, since the region text is read only then.
  EXPECT_EQ(tiny.regions, "0");
}

TEST(GenomeScan, MissingGenomeFailsAndWritesNothing) {
  TempDir dir;
  bit_vector table;
  ASSERT_TRUE(table.allocate(code_space(4)));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GenomeScanAndIdentify1(dir / "absent.fa", dir / "a.txt", dir / "r.txt", table, 4, 10,
                                      50, 100, 1000));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kGenomeMissing);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("absent.fa"), std::string::npos);
  // The genome has to be found missing before the output files are created, or empty results would
  // be left behind.
  EXPECT_TRUE(dir.files().empty());
}

// Loads an assignment file into a fresh bit_vector.
struct Loaded {
  bool ok = false;
  bit_vector table;
  CloudClasses classes;
  std::string err;
};

// Results go back through l because ASSERT_TRUE returns from the function without a value and so
// needs a void one. The limits s1, s2 and s3 are the lowest counts of classes c, b and a; if the
// allocation fails, l.ok stays false.
void load(Loaded& l, const std::string& assignment, int k, int s1, int s2, int s3) {
  TempDir dir;
  write_file(dir / "assign.txt", assignment);
  ASSERT_TRUE(l.table.allocate(code_space(k)));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  l.ok = readmainclouds1(dir / "assign.txt", l.table, l.classes, k, s1, s2, s3);
  testing::internal::GetCapturedStdout();
  l.err = testing::internal::GetCapturedStderr();
}

std::vector<uint32_t> indexes(const std::vector<cloud_type2>& records) {
  std::vector<uint32_t> v;
  for (const cloud_type2& r : records) v.push_back(r.index);
  return v;
}

// The counts sit on the class edges: 20 enters a, 19 and 10 enter b, 9 and 5 enter c. A count of 4
// belongs to no class, yet GTAA still enters the table on both strands.
TEST(CloudTables, ClassesByCountAndBothStrandsEntered) {
  Loaded l;
  load(l,
       "TTAA 1 25\nGGAA 1 20\nCCAA 2 19\nACAA 2 10\nAGAA 3 9\nATAA 3 5\nGTAA 0 4\n"
       "GGAA 1 20\n",
       4, 5, 10, 20);
  ASSERT_TRUE(l.ok) << l.err;
  auto code = [](const char* o) { return patterntoindex(o, 4); };
  // Records come out in order of code, not of the file, and a repeated line stays a second record:
  // TTAA is read first but stands last.
  EXPECT_EQ(indexes(l.classes.a),
            (std::vector<uint32_t>{code("GGAA"), code("GGAA"), code("TTAA")}));
  EXPECT_EQ(indexes(l.classes.b), (std::vector<uint32_t>{code("ACAA"), code("CCAA")}));
  EXPECT_EQ(indexes(l.classes.c), (std::vector<uint32_t>{code("AGAA"), code("ATAA")}));
  for (const char* o : {"TTAA", "GGAA", "CCAA", "ACAA", "AGAA", "ATAA", "GTAA"}) {
    SCOPED_TRACE(o);
    EXPECT_TRUE(l.table.test(code(o)));
    EXPECT_TRUE(l.table.test(reverse_complement_code(code(o), 4)));
  }

  Loaded ac;
  load(ac, "AC 1 50\n", 2, 5, 10, 20);
  ASSERT_TRUE(ac.ok);
  // The letters count as A 0, C 1, G 2, T 3, the first one weighing most: AC is 0 * 4 + 1 = 1 and
  // its reverse complement GT is 2 * 4 + 3 = 11.
  for (uint32_t c = 0; c < 16; ++c) EXPECT_EQ(ac.table.test(c), c == 1 || c == 11) << c;
}

TEST(CloudTables, LinesThatCannotBeReadNameTheFileAndLine) {
  struct Case {
    const char* name;
    std::string text, error;
  };
  // The letters are judged before the blank behind them: "ACG 1" has a blank in fourth place, so
  // its oligo is at fault, while ACGTA has four good letters and fails on the fifth.
  const Case cases[] = {
      {"short oligo", "ACGT 1 5\nACG 1 5\n", "assign.txt:2: the oligo is not 4 letters"},
      {"long oligo", "ACGTA 1 5\n", "assign.txt:1: no blank after the oligo of 4 letters"},
      {"no blank after the cloud", "ACGT 1\n", "assign.txt:1: no blank after the cloud number"},
      {"cloud not a number", "ACGT x 5\n", "assign.txt:1: the cloud number is not a number"},
      {"count not a number", "ACGT 1 \n", "assign.txt:1: the count is not a number"},
      {"other letter", "ACNT 1 5\n", "assign.txt:1: the oligo is not 4 letters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    load(l, c.text, 4, 1, 2, 3);
    EXPECT_FALSE(l.ok);
    EXPECT_NE(l.err.find(c.error), std::string::npos) << l.err;
  }
  Loaded missing;
  TempDir dir;
  ASSERT_TRUE(missing.table.allocate(16));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(readmainclouds1(dir / "absent.txt", missing.table, missing.classes, 2, 1, 2, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kCloudAssignMissing);
}

// Every code the substitution lists name for the class records, with the assigned oligos
// and their reverse complements.
std::set<uint32_t> expected_codes(const std::vector<std::pair<uint32_t, int>>& assigned, int k) {
  std::set<uint32_t> codes;
  for (const auto& [code, radius] : assigned) {
    codes.insert(code);
    codes.insert(reverse_complement_code(code, k));
    std::vector<uint32_t> list;
    // A reach of 3 takes in the lists for two and one substitutions as well. Neighbours are
    // entered as the lists give them; only the assigned code has its reverse complement added
    // here.
    if (radius >= 3) getthreesubstitutions(code, k, list);
    if (radius >= 2) gettwosubstitutions(code, k, list);
    if (radius >= 1) getonesubstitutions(code, k, list);
    codes.insert(list.begin(), list.end());
  }
  return codes;
}

TEST(AccessoryExpansion, ReachByClassEqualsTheListedNeighbours) {
  std::mt19937_64 rng(8);
  const int k = 6;
  std::vector<std::pair<uint32_t, int>> assigned;  // code, class reach (0 for no class)
  std::string file;
  for (int i = 0; i < 12; ++i) {
    const uint32_t code = static_cast<uint32_t>(rng()) & code_mask(k);
    const int count = static_cast<int>(rng() % 40);
    // These cut-offs must equal the 10, 20 and 30 passed to load below. A count of 25 means reach
    // 2; below 10 the oligo is entered without neighbours.
    assigned.push_back({code, count >= 30 ? 3 : count >= 20 ? 2 : count >= 10 ? 1 : 0});
    file += indextopattern(code, k) + " 1 " + std::to_string(count) + "\n";
  }
  Loaded l;
  load(l, file, k, 10, 20, 30);
  ASSERT_TRUE(l.ok) << l.err;
  buildaccessaryorvel1(l.table, l.classes, k);
  const std::set<uint32_t> expected = expected_codes(assigned, k);
  // Going through all 4096 codes finds surplus bits as well as missing ones.
  for (uint32_t c = 0; c < code_space(k); ++c)
    ASSERT_EQ(l.table.test(c), expected.count(c) == 1) << indextopattern(c, k);
}

TEST(SplitTable, RowsAndLinearIndexes) {
  bit_matrix m;
  ASSERT_TRUE(buildbitmatrix(m));
  // The last eight letters choose the row and the first eight the cell in it. Row 1 ends in
  // AAAAAAAC, whose reverse complement GTTTTTTT has code 49151; its cells 0 to 49151 make 49152.
  EXPECT_EQ(m.matrixsize[0], 65536);
  EXPECT_EQ(m.matrixsize[1], 49152);
  EXPECT_EQ(m.matrixsize[65535], 1);
  EXPECT_EQ(m.indexsize[65535] + 1, kMatrixCells);
  const uint32_t all_a = 0, all_t = 0xFFFFFFFFu;
  // Sixteen T and sixteen A are reverse complements of each other, so both must lead to the same
  // cell.
  EXPECT_EQ(m.linear_index(canonical_code(all_t, 16)), 0u);
  EXPECT_EQ(m.linear_index(canonical_code(all_a, 16)), 0u);
  EXPECT_EQ(m.linear_index(patterntoindex("AAAAAAAATTTTTTTT", 16)), kMatrixCells - 1);
  EXPECT_EQ(m.linear_index(patterntoindex("TTTTTTTTAAAAAAAA", 16)), 65535u);
  EXPECT_EQ(matrixindextopattern(m, 65536), patterntoindex("AAAAAAAAAAAAAAAC", 16));
  for (uint32_t r = 0; r < kMatrixRows; ++r) {  // the first and last cell of every row
    ASSERT_EQ(sbsearch(m, m.indexsize[r]), r);
    ASSERT_EQ(sbsearch(m, m.indexsize[r] + static_cast<uint64_t>(m.matrixsize[r]) - 1), r);
  }
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    // The first three rounds take fixed edges: the first cell, the last cell of row 0 and the last
    // cell of the table.
    const uint64_t index =
        i < 3 ? std::vector<uint64_t>{0, 65535, kMatrixCells - 1}[i] : rng() % kMatrixCells;
    const uint32_t code = matrixindextopattern(m, index);
    ASSERT_EQ(canonical_code(code, 16), code);
    ASSERT_EQ(m.linear_index(code), index);
  }
}

TEST(SplitTable, AnswersEveryLookupLikeANaiveSetWithAccessories) {
  std::mt19937_64 rng(12);
  std::vector<std::pair<uint32_t, int>> assigned;
  std::string file;
  for (int i = 0; i < 6; ++i) {
    const uint32_t code = static_cast<uint32_t>(rng());
    const int count = 5 + 10 * i;  // reach 0, 1, 2, 3, 3, 3
    assigned.push_back({code, count >= 30 ? 3 : count >= 20 ? 2 : count >= 10 ? 1 : 0});
    file += indextopattern(code, 16) + " 1 " + std::to_string(count) + "\n";
  }
  file += "AAAAAAAAAAAAAAAA 0 1\n";
  assigned.push_back({0, 0});
  TempDir dir;
  write_file(dir / "assign.txt", file);
  bit_matrix m;
  ASSERT_TRUE(buildbitmatrix(m));
  CloudClasses classes;
  ASSERT_TRUE(readmainclouds(dir / "assign.txt", m, classes, 16, 10, 20, 30));
  buildaccessaryorvel(m, classes, 16);
  const std::set<uint32_t> expected = expected_codes(assigned, 16);
  std::set<uint64_t> pairs;
  for (uint32_t c : expected) {
    // Two expected codes can be the two strands of one pair, so cells are collected in a set
    // before they are counted.
    pairs.insert(m.linear_index(canonical_code(c, 16)));
    ASSERT_TRUE(m.cells.test(m.linear_index(canonical_code(c, 16)))) << indextopattern(c, 16);
  }
  EXPECT_TRUE(m.cells.test(m.linear_index(canonical_code(0xFFFFFFFFu, 16))));  // sixteen T
  uint64_t set_bits = 0;
  for (size_t w = 0; w < m.cells.words.size(); ++w)
    set_bits += static_cast<uint64_t>(__builtin_popcountll(m.cells.words[w]));
  // Every expected cell was found set above, so equal counts leave no room for an extra one.
  EXPECT_EQ(set_bits, pairs.size());  // and no other bit
  // The scan looks oligos up on either strand.
  const std::string oligo = indextopattern(assigned[3].first, 16);
  const std::string genome = oligo + "N" + getreversecomplement(oligo) + "NAAAAAAAAAAAAAAAAAAN";
  write_file(dir / "g.fa", genome);
  ASSERT_TRUE(
      GenomeScanAndIdentify(dir / "g.fa", dir / "a.txt", dir / "r.txt", m, 16, 5, 90, 1000, 1000));
  const std::string a = read_file(dir / "a.txt");
  EXPECT_EQ(a.substr(0, 2), "1 ");
  // Position p starts at character 2 * p. The reverse complement begins after 16 letters and an N,
  // at 17, and the run of A at 34. The genome has fewer than 51 positions, so no line feed shifts
  // these offsets.
  EXPECT_EQ(a.substr(2 * 17, 2), "1 ");
  EXPECT_EQ(a.substr(2 * 34, 6), "1 1 1 ");
}

}  // namespace

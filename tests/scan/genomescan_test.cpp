#include "scan/genomescan.h"

#include <gtest/gtest.h>

#include <random>

#include "core/oligocode.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

struct Scan {
  Status status;
  std::string annotation, regions;
};

// A genome, a table holding `oligos` (both strands), one scan.
Scan scan(const std::string& genome, const std::vector<std::string>& oligos, int k, int window,
          int percent, int chunk, uint64_t genome_size) {
  TempDir dir;
  write_file(dir / "g.fa", genome);
  PresenceTable table;
  EXPECT_TRUE(table.allocate(k).ok());
  for (const std::string& o : oligos) table.enter(encode_oligo(o, k));
  RunSettings s;
  s.k = k;
  s.window = window;
  s.percent = percent;
  s.chunk_bytes = chunk;
  s.genome_bytes = genome_size;
  s.genome_input = dir / "g.fa";
  s.annotation_file = dir / "a.txt";
  s.region_file = dir / "r.txt";
  Scan result;
  result.status = scan_genome(s, table);
  if (result.status.ok()) {
    result.annotation = read_file(dir / "a.txt");
    result.regions = read_file(dir / "r.txt");
  }
  return result;
}

TEST(GenomeScan, FlagsBothStrandsAndSkipsInvalidOligos) {
  // ACG is in the table, so is its reverse complement CGT; lower case counts alike; the
  // line feed and the N make their oligos invalid, but the positions count.
  const Scan s = scan(">h\nACGTacgN\nCGT", {"ACG"}, 3, 4, 50, 100, 1000);
  ASSERT_TRUE(s.status.ok()) << s.status.detail();
  // Positions: >h\n h\nA \nAC ACG CGT GTa Tac acg cgN gN\n N\nC \nCG CGT
  EXPECT_EQ(s.annotation, "0 0 0 1 1 0 0 1 0 0 0 0 1 ");
  EXPECT_EQ(s.regions, "2 9\n8");
}

TEST(GenomeScan, SplitTableLooksUpEitherStrand) {
  const std::string oligo = "ACGGTACCTAGGCATA";
  const std::string genome =
      oligo + "N" + testutil::reverse_complement(oligo) + "NAAAAAAAAAAAAAAAAAAN";
  const Scan s = scan(genome, {oligo, "TTTTTTTTTTTTTTTT"}, 16, 5, 90, 1000, 1000);
  ASSERT_TRUE(s.status.ok()) << s.status.detail();
  EXPECT_EQ(s.annotation.substr(0, 4), "1 0 ");
  EXPECT_EQ(s.annotation.substr(2 * 17, 4), "1 0 ");
  EXPECT_EQ(s.annotation.substr(2 * 34, 8), "1 1 1 0 ");
}

TEST(GenomeScan, AnnotationLineFeedsRestartWithEveryChunk) {
  std::mt19937_64 rng(5);
  std::string genome(400, 'A');
  for (char& c : genome) c = "ACGT"[rng() % 4];
  const Scan s = scan(genome, {}, 5, 10, 50, 60, 400);
  ASSERT_TRUE(s.status.ok()) << s.status.detail();
  // Chunks of 60 bytes hold 56 positions; the last chunk ends the genome.
  std::vector<size_t> tokens_per_line;
  size_t tokens = 0;
  for (char c : s.annotation) {
    if (c == '\n') {
      tokens_per_line.push_back(tokens);
      tokens = 0;
    }
    tokens += c == ' ';
  }
  tokens_per_line.push_back(tokens);
  ASSERT_GE(tokens_per_line.size(), 3u);
  EXPECT_EQ(tokens_per_line[0], 50u);
  EXPECT_EQ(tokens_per_line[1], 56u);
  EXPECT_EQ(tokens_per_line[2], 56u);
  size_t total = 0;
  for (size_t t : tokens_per_line) total += t;
  EXPECT_EQ(total, 396u);  // every position once: 400 - 5 + 1
  EXPECT_EQ(s.annotation.back(), ' ');
  EXPECT_EQ(s.regions, "0");

  const Scan small = scan(genome, {}, 5, 10, 50, 54, 400);  // 50 positions a chunk
  EXPECT_EQ(small.annotation.find('\n'), std::string::npos);
}

// The annotation text of flags written in pieces through a writer of a small buffer must
// not depend on where the buffer is written out: a line feed that falls due when the
// buffer is nearly full was once written twice.
TEST(GenomeScan, AnnotationIsTheSameWhereverTheBufferIsWrittenOut) {
  std::mt19937_64 rng(17);
  std::vector<uint8_t> flags(700);
  for (uint8_t& f : flags) f = rng() % 3 == 0;
  std::string expected;
  for (size_t c = 0; c < flags.size(); ++c) {
    if (c != 0 && c % 50 == 0) expected += '\n';
    expected += flags[c] ? "1 " : "0 ";
  }
  TempDir dir;
  for (size_t capacity = 1; capacity <= 260; ++capacity) {
    SCOPED_TRACE(capacity);
    BufferedWriter out(capacity);
    ASSERT_TRUE(out.open(dir / "a.txt").ok());
    AnnotationWriter writer(out);
    for (size_t first = 0; first < flags.size();) {
      const size_t n = std::min<size_t>(flags.size() - first, 1 + rng() % 120);
      ASSERT_TRUE(writer.write(flags.data() + first, n, first));
      first += n;
    }
    ASSERT_TRUE(out.commit().ok());
    ASSERT_EQ(read_file(dir / "a.txt"), expected);
  }
}

TEST(GenomeScan, GenomeSizeLimitsTheScan) {
  const std::string genome = "ACGTTGCAACGTAAAC";
  const Scan whole = scan(genome, {"ACGT"}, 4, 2, 50, 8, 1000);
  const Scan exact = scan(genome, {"ACGT"}, 4, 2, 50, 8, genome.size());
  const Scan part = scan(genome, {"ACGT"}, 4, 2, 50, 8, 6);
  ASSERT_TRUE(whole.status.ok() && exact.status.ok() && part.status.ok());
  EXPECT_EQ(whole.annotation, exact.annotation);
  EXPECT_EQ(part.annotation, "1 0 0 ");
  const Scan tiny = scan(genome, {"ACGT"}, 4, 2, 50, 8, 3);
  EXPECT_EQ(tiny.annotation, "");
  EXPECT_EQ(tiny.regions, "0");
}

TEST(GenomeScan, MissingGenomeFailsAndWritesNothing) {
  TempDir dir;
  PresenceTable table;
  ASSERT_TRUE(table.allocate(4).ok());
  RunSettings s;
  s.k = 4;
  s.window = 10;
  s.percent = 50;
  s.chunk_bytes = 100;
  s.genome_bytes = 1000;
  s.genome_input = dir / "absent.fa";
  s.annotation_file = dir / "a.txt";
  s.region_file = dir / "r.txt";
  const Status st = scan_genome(s, table);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), kGenomeMissing);
  EXPECT_STREQ(st.stage_line(), kScanError);
  EXPECT_NE(st.detail().find("absent.fa"), std::string::npos);
  EXPECT_TRUE(dir.files().empty());
}

}  // namespace

// The in-memory genome: reading FASTA and gzip, its chunks per record, and counting from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include "core/oligocode.h"
#include "count/countstage.h"
#include "count/twopasscount.h"
#include "io/fastagenome.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;
using testutil::write_gzip;


std::string all_letters(const PackedGenome& g) {
  std::string s(g.letters(), '?');
  g.copy_letters(0, s.size(), s.data());
  return s;
}

struct RecordView {
  std::string name, header;
  uint64_t length;
  uint32_t width;
};

TEST(PackedGenome, ReadsRecordsLettersAndLineWidths) {
  struct Case {
    const char* what;
    std::string fasta;
    std::string letters;  // as copy_letters gives them
    std::vector<RecordView> records;
  };
  const std::vector<Case> cases = {
      {"CRLF, lower case, N runs, IUPAC codes",
       ">a first record\r\nACgt\r\nNNry\r\nac\r\n>b\r\nTT\r\n",
       "ACGTNNryACTT",
       {{"a", "a first record", 10, 4}, {"b", "b", 2, 2}}},
      {"blank lines before the first header and between lines, tab in the header",
       "\n\n>x\tdesc\nAC\n\nGT\n",
       "ACGT",
       {{"x", "x\tdesc", 4, 2}}},
      {"a last header without a line feed and an empty record",
       ">a\nACGTA\n>b",
       "ACGTA",
       {{"a", "a", 5, 5}, {"b", "b", 0, 1}}},
      {"lines of many widths: the first counts", ">r\nACGTACG\nAC\nGTACGTAC\n", "ACGTACGACGTACGTAC",
       {{"r", "r", 17, 7}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool gzip : {false, true}) {
      SCOPED_TRACE(gzip ? "gzip" : "plain");
      const std::string path = dir / (gzip ? "g.fa.gz" : "g.fa");
      if (gzip)
        write_gzip(path, c.fasta);
      else
        write_file(path, c.fasta);
      PackedGenome g;
      const Status read = g.read(path);
      ASSERT_TRUE(read.ok()) << read.detail();
      EXPECT_EQ(all_letters(g), c.letters);
      ASSERT_EQ(g.records().size(), c.records.size());
      uint64_t start = 0;
      for (size_t r = 0; r < c.records.size(); ++r) {
        EXPECT_EQ(g.records()[r].name, c.records[r].name);
        EXPECT_EQ(g.records()[r].header, c.records[r].header);
        EXPECT_EQ(g.records()[r].length, c.records[r].length);
        EXPECT_EQ(g.records()[r].line_width, c.records[r].width);
        EXPECT_EQ(g.records()[r].start, start);
        start += c.records[r].length;
      }
      uint64_t acgt = 0;
      for (char ch : c.letters) acgt += kLetterCode[static_cast<unsigned char>(ch)] != kNotNucleotide;
      EXPECT_EQ(g.nucleotides(), acgt);
    }
  }
}

TEST(PackedGenome, RefusesInputThatIsNotAGenome) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    bool gzip;
    const char* error;
  };
  std::string damaged;
  {
    std::mt19937_64 rng(3);
    std::string bases(5000, 'A');
    for (char& c : bases) c = "ACGT"[rng() % 4];
    write_gzip(dir / "whole.gz", ">a\n" + bases + "\n");
    damaged = testutil::read_file(dir / "whole.gz");
  }
  const std::vector<Case> cases = {
      {"empty", "", false, "is empty"},
      {"sequence before any header", "ACGT\n>a\nAC\n", false, "is not FASTA"},
      {"text", "hello world\n", false, "is not FASTA"},
      {"two records of one name", ">x one\nAC\n>y\nGG\n>x two\nTT\n", false,
       "two records named 'x'"},
      {"a header without a name", ">\nACGT\n", false, "has no name"},
      {"a last header without a name or a line feed", ">a\nACGT\n>", false, "has no name"},
      {"a truncated gzip stream", damaged.substr(0, damaged.size() / 2), false, "damaged gzip"},
      {"a gzip stream with a corrupt body",
       damaged.substr(0, 12) + std::string(40, '\x55') + damaged.substr(52), false,
       "damaged gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "bad.fa", c.bytes);
    PackedGenome g;
    const Status read = g.read(dir / "bad.fa");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.detail().find(c.error), std::string::npos) << read.detail();
    EXPECT_NE(read.detail().find("bad.fa"), std::string::npos) << read.detail();
  }
  PackedGenome g;
  EXPECT_FALSE(g.read(dir / "missing.fa").ok());
  EXPECT_FALSE(g.read(dir / "nowhere/x.fa").ok());
  EXPECT_FALSE(g.read(dir.path().string()).ok());  // a directory
}

// BGZF and other multi-member gzip files are read whole: every member in turn.
TEST(PackedGenome, ReadsEveryMemberOfAMultiMemberGzipFile) {
  TempDir dir;
  write_gzip(dir / "a.gz", ">r1\nACGT");
  write_gzip(dir / "b.gz", "ACGT\n>r2\nGGCC\n");
  write_file(dir / "g.fa.gz", testutil::read_file(dir / "a.gz") + testutil::read_file(dir / "b.gz"));
  PackedGenome g;
  ASSERT_TRUE(g.read(dir / "g.fa.gz").ok());
  EXPECT_EQ(all_letters(g), "ACGTACGTGGCC");
  ASSERT_EQ(g.records().size(), 2u);
  EXPECT_EQ(g.records()[0].length, 8u);
}

// Every window of k letters inside a record comes in exactly one chunk, at its place, and
// no chunk spans two records.
TEST(PackedGenome, RecordChunksHoldEveryWindowOnce) {
  std::mt19937_64 rng(5);
  TempDir dir;
  const std::string fasta = testutil::random_fasta(rng, 5000, false) + ">short\nACG\n";
  write_file(dir / "g.fa", fasta);
  PackedGenome g;
  ASSERT_TRUE(g.read(dir / "g.fa").ok());
  for (int k : {1, 4, 9}) {
    for (size_t chunk : {size_t(9), size_t(64), size_t(4096)}) {
      if (chunk < static_cast<size_t>(k)) continue;
      SCOPED_TRACE("k " + std::to_string(k) + ", chunk " + std::to_string(chunk));
      std::vector<std::vector<int>> seen(g.records().size());
      for (size_t r = 0; r < seen.size(); ++r) seen[r].assign(g.records()[r].length, 0);
      ByteBuffer buffer(chunk);
      const std::string letters = all_letters(g);
      const Status done = for_each_record_chunk(
          g, buffer, k, [&](size_t r, uint64_t offset, const char* data, size_t size) {
            const GenomeRecord& rec = g.records()[r];
            EXPECT_LE(offset + size, rec.length);
            EXPECT_EQ(std::string(data, size), letters.substr(rec.start + offset, size));
            for (size_t p = 0; p + k <= size; ++p) ++seen[r][offset + p];
            return Status{};
          });
      ASSERT_TRUE(done.ok());
      for (size_t r = 0; r < seen.size(); ++r)
        for (uint64_t p = 0; p < g.records()[r].length; ++p)
          ASSERT_EQ(seen[r][p], p + k <= g.records()[r].length ? 1 : 0) << "record " << r << " at " << p;
    }
  }
}

// Counting in memory gives, from 14 letters, the count file of a control-file run, oligo
// for oligo, on a genome of one record (where the joined sequence of the control-file run
// is the record); below, where that run counts each strand apart, the canonical counts of
// a plain count.
TEST(PackedGenome, CountingInMemoryMatchesTheCountFile) {
  std::mt19937_64 rng(9);
  TempDir dir;
  // LF line ends: the control-file run keeps a CR as a letter that breaks oligos.
  std::string fasta = testutil::random_fasta(rng, 40000, false);
  fasta = fasta.substr(0, fasta.find('>', 1));  // the first record only
  write_file(dir / "g.fa", fasta);
  PackedGenome g;
  ASSERT_TRUE(g.read(dir / "g.fa").ok());
  // The control-file run writes "temp.index" in the working directory.
  std::array<char, 4096> old{};
  ASSERT_NE(getcwd(old.data(), old.size()), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (int k : {5, 13, 14, 16}) {
    SCOPED_TRACE("k " + std::to_string(k));
    std::string expected;
    if (k > kMaxDirectLength) {
      const std::string counts = dir / ("counts" + std::to_string(k) + ".txt");
      RunSettings s = testutil::counting_settings(dir / "g.fa", counts, k, 4096, UINT64_MAX);
      const Status by_file = count_oligos(s);
      ASSERT_TRUE(by_file.ok()) << by_file.detail();
      expected = testutil::read_file(counts);
    } else {
      std::map<std::string, uint64_t> canonical;
      for (const auto& [oligo, n] : testutil::naive_counts(testutil::naive_normalise(fasta, true), k))
        canonical[std::min(oligo, testutil::reverse_complement(oligo))] += n;
      expected = testutil::count_file_text(canonical);
    }
    CountCollector collector(2);
    WorkerPool pool(2);
    const Status counted = count_canonical_in_memory(g, k, 777, pool, 0, collector);
    ASSERT_TRUE(counted.ok()) << counted.detail();
    std::string text;
    for (const CountedOligo& o : collector.oligos())
      text += decode_oligo(o.code, k) + " " + std::to_string(o.count) + "\n";
    EXPECT_EQ(text, expected);
    uint64_t listed = 0;
    for (const auto& [count, number] : collector.spectrum()) listed += number;
    EXPECT_EQ(listed, collector.oligos().size());
  }
  ASSERT_EQ(chdir(old.data()), 0);
}

}  // namespace

// The in-memory genome: reading FASTA and gzip, and counting from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "core/oligocode.h"
#include "count/countstage.h"
#include "count/twopasscount.h"
#include "io/fastagenome.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;
using testutil::write_gzip;
using namespace std::string_literals;


std::string all_letters(const PackedGenome& g) {
  std::string s(g.letters(), '?');
  g.copy_letters(0, s.size(), s.data());
  return s;
}

struct RecordView {
  std::string name, header;
  uint64_t length;
  uint64_t width;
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
      // Positions as samtools faidx counts them: every byte for which isgraph() holds.
      {"blanks, tabs, carriage returns, NUL, control and non-ASCII bytes are no positions",
       ">a\nACGT  \nAC\tG\rT\n A\0C\x01\x7f\x1bG\xe9\n"s,
       "ACGTACGTACG",
       {{"a", "a", 11, 4}}},
      {"the line width counts positions only", ">a\n  AC GT \t\nACGTAC\n", "ACGTACGTAC",
       {{"a", "a", 10, 4}}},
      {"'*', '-', digits and a ';' inside a line are positions", ">a\nAC*-12;G\n", "AC*-12;G",
       {{"a", "a", 8, 8}}},
      {"a '>' that does not begin its line is a position", ">a\nAC\n >b\n", "AC>b",
       {{"a", "a", 4, 2}}},
      {"the name is the first word, blanks before it and a vertical tab after it aside",
       ">  x\vdesc\nAC\n", "AC", {{"x", "  x\vdesc", 2, 2}}},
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
      // Old Mac files: the whole file would be one header.
      {"carriage returns alone as line ends", ">a\rACGT\rAC\r", false,
       "uses carriage returns alone as line ends (line 1)"},
      {"a carriage return inside a later header", ">a\nAC\n>b\rGT\n", false,
       "uses carriage returns alone as line ends (line 3)"},
      // samtools faidx counts the bytes of a comment as letters; skipping them would shift
      // every later position against it.
      {"a comment line", ">a\nACGT\r\n;note\r\nAC\r\n", false, "line 3: a sequence line begins with \";\""},
      {"a comment line after blanks", ">a\nACGT\n\t ;note\n", false, "line 3: a sequence line begins with \";\""},
      {"a gzip stream with a corrupt body",
       damaged.substr(0, 12) + std::string(40, '\x55') + damaged.substr(52), false,
       "damaged gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "bad.fa", c.bytes);
    PackedGenome g;
    const Status read = g.read(dir / "bad.fa");
    EXPECT_FALSE(read.ok());
    if (read.ok()) continue;
    EXPECT_NE(read.detail().find(c.error), std::string::npos) << read.detail();
    EXPECT_NE(read.detail().find("bad.fa"), std::string::npos) << read.detail();
  }
  PackedGenome g;
  EXPECT_FALSE(g.read(dir / "missing.fa").ok());
  EXPECT_FALSE(g.read(dir / "nowhere/x.fa").ok());
  EXPECT_FALSE(g.read(dir.path().string()).ok());  // a directory
}

// BGZF and other multi-member gzip files are read whole: every member in turn.
// True once this process has `path` open (the reader thread's descriptor).
bool open_here(const std::string& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_error;
    if (std::filesystem::read_symlink(fd.path(), link_error) == path) return true;
  }
  return false;
}

// A named pipe whose writer opens it only after the reader has (as workflow managers
// start the two): the reader waits for it, and reads what it writes; a writer that opens
// the pipe and closes it without a byte leaves it empty.
TEST(PackedGenome, ReadsANamedPipeWhoseWriterComesLate) {
  struct Case {
    std::string text;
    std::string failure;  // empty: read
  };
  const Case cases[] = {{">late\nACGTACGTAC\nACG\n", ""}, {"", "the genome '"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const std::string fifo = dir / "p.fa";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PackedGenome genome;
    Status read;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      read = genome.read(fifo);
      done = true;
    });
    while (!done && !open_here(fifo)) std::this_thread::yield();
    // Not blocking: a reader that has gone already leaves no one to open for, and ENXIO.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) & ~O_NONBLOCK);
      EXPECT_EQ(write(writer, c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
      close(writer);
    }
    reader.join();
    EXPECT_GE(writer, 0) << "the reader did not wait: " << read.detail();
    if (c.failure.empty()) {
      ASSERT_TRUE(read.ok()) << read.detail();
      ASSERT_EQ(genome.records().size(), 1u);
      EXPECT_EQ(genome.records()[0].name, "late");
      EXPECT_EQ(genome.letters(), 13u);
    } else {
      EXPECT_EQ(read.detail(), "the genome '" + fifo + "' is empty");
    }
  }
}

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

// Names, lengths and letters as samtools faidx gives them, where it is installed, on
// files that it indexes: odd bytes in sequence lines, CRLF, IUPAC codes, lower case.
TEST(PackedGenome, AgreesWithSamtoolsFaidx) {
  TempDir dir;
  if (testutil::run_in(dir.path(), "command -v samtools").status != 0)
    GTEST_SKIP() << "samtools is not installed";
  const std::vector<std::string> corpus = {
      ">a desc\nACGT  \nAC\n>b\nNNNN\nNA\n",
      ">a\r\nACGT\r\nAC\r\n>b x\r\nGG\r\n",
      ">a\nAC\0GT\nA\x01""CGT\nAC\n>b x\nN*-;\n"s,
      "\n\n>  c\vd\nacgtRYKM\nnn\n",
      ">a\nAC\tGT\rA\nCG TT\x1b""A\nC\n>b\n >x\n",
  };
  for (const std::string& fasta : corpus) {
    SCOPED_TRACE(fasta);
    write_file(dir / "g.fa", fasta);
    std::filesystem::remove(dir / "g.fa.fai");
    ASSERT_EQ(testutil::run_in(dir.path(), "samtools faidx g.fa").status, 0);
    PackedGenome g;
    ASSERT_TRUE(g.read(dir / "g.fa").ok());
    // The index: one line per record, its name and length first.
    std::istringstream index(testutil::read_file(dir / "g.fa.fai"));
    std::string line;
    std::vector<std::string> names;
    size_t r = 0;
    for (; std::getline(index, line); ++r) {
      ASSERT_LT(r, g.records().size());
      std::istringstream fields(line);
      std::string name;
      uint64_t length = 0;
      std::getline(fields, name, '\t');
      fields >> length;
      EXPECT_EQ(g.records()[r].name, name);
      EXPECT_EQ(g.records()[r].length, length);
      names.push_back(name);
    }
    EXPECT_EQ(r, g.records().size());
    // The letters of each record as it cuts them out (after the header line, a letter ">"
    // may begin a line), a, c, g, t raised as mask reads them.
    std::string letters;
    for (const std::string& name : names) {
      const auto cut = testutil::run_in(dir.path(), "samtools faidx g.fa '" + name + "'");
      ASSERT_EQ(cut.status, 0) << cut.err;
      std::istringstream out(cut.out);
      std::getline(out, line);
      while (std::getline(out, line)) letters += line;
    }
    for (char& c : letters)
      if (std::strchr("acgt", c) != nullptr) c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(all_letters(g), letters);
  }
}

// Letters other than A, C, G, T cost a byte or two each at most, however they alternate,
// so that hostile input stays within a small multiple of its size; long N runs cost next
// to nothing beside the two bits of every letter.
TEST(PackedGenome, OtherLettersCostFewBytes) {
  struct Case {
    const char* what;
    std::string unit;
    size_t repeats;
    double bytes_per_letter;  // at most
  };
  const std::vector<Case> cases = {
      {"N and A in turn", "NA", 100000, 1.0},
      {"N and R in turn", "NR", 100000, 1.5},
      {"four IUPAC codes in turn", "NRYK", 50000, 2.5},
      {"long N runs between bases", std::string(1000, 'N') + std::string(1000, 'A'), 100, 0.3},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string letters, fasta = ">r\n";
    for (size_t i = 0; i < c.repeats; ++i) letters += c.unit;
    for (size_t p = 0; p < letters.size(); p += 60) fasta += letters.substr(p, 60) + "\n";
    write_file(dir / "g.fa", fasta);
    PackedGenome g;
    ASSERT_TRUE(g.read(dir / "g.fa").ok());
    EXPECT_EQ(all_letters(g), letters);
    EXPECT_LE(static_cast<double>(g.memory_bytes()),
              c.bytes_per_letter * static_cast<double>(letters.size()));
  }
}

// Any stretch of letters comes back as it stands, from any position: runs of any letter,
// length and distance (past what one byte of a run holds), runs that meet, and records
// that end and begin with the same letter.
TEST(PackedGenome, CopiesAnyStretchOfLetters) {
  std::mt19937_64 rng(11);
  std::string letters;
  while (letters.size() < 200000) {
    switch (rng() % 5) {
      case 0:
        letters.append(1 + rng() % 3, "NRYKMSWn*-"[rng() % 10]);
        break;
      case 1:
        letters.append(1 + rng() % 400, 'N');
        break;
      default:
        for (size_t n = rng() % 30; n > 0; --n) letters += "ACGT"[rng() % 4];
    }
  }
  const size_t middle = letters.size() / 2;
  letters.replace(middle - 3, 6, "NNNNNN");
  std::string fasta = ">a\n" + letters.substr(0, middle) + "\n>b\n" + letters.substr(middle) + "\n";
  TempDir dir;
  write_file(dir / "g.fa", fasta);
  PackedGenome g;
  ASSERT_TRUE(g.read(dir / "g.fa").ok());
  ASSERT_EQ(all_letters(g), letters);
  ASSERT_EQ(g.records()[1].start, middle);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t from = rng() % letters.size();
    const size_t n = static_cast<size_t>(rng() % std::min<uint64_t>(letters.size() - from, 700));
    std::string got(n, '?');
    g.copy_letters(from, n, got.data());
    ASSERT_EQ(got, letters.substr(from, n)) << "from " << from;
  }
}

// The masked copy wraps lines at the record's own width, a first line of 2^32 letters or
// more included.
TEST(PackedGenome, LineWidthsAreNotCutTo32Bits) {
  EXPECT_GE(std::numeric_limits<decltype(GenomeRecord::line_width)>::max(), uint64_t{1} << 40);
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

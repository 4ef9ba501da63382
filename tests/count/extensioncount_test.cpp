#include "count/extensioncount.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "io/runfiles.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

Status extend(const TempDir& dir, int k, int chunk, uint64_t genome_size, size_t limit = 0) {
  testing::internal::CaptureStdout();
  const Status s = count_by_extension(
      testutil::counting_settings(dir / "g.fa", dir / "oligos", k, chunk, genome_size, limit));
  testing::internal::GetCapturedStdout();
  return s;
}

// The file of length s, made the plain way: the windows of s letters (as they stand, upper
// case) whose first s - 1 letters begin a line of the lower file, seen at least twice, in
// text order.
std::string expected_extension(const std::string& seq, const std::string& lower, int s) {
  std::set<std::string> prefixes;
  for (size_t p = 0; p < lower.size();) {
    const size_t end = lower.find('\n', p);
    prefixes.insert(lower.substr(p, static_cast<size_t>(s - 1)));
    p = end + 1;
  }
  std::map<std::string, uint64_t> counts;
  for (const auto& [window, n] : testutil::naive_counts(seq, s))
    if (prefixes.count(window.substr(0, static_cast<size_t>(s - 1)))) counts[window] = n;
  return testutil::count_file_text(counts);
}

// Random sequence with copies of earlier stretches on either strand, and N runs.
std::string repetitive_fasta(std::mt19937_64& rng, size_t bases, size_t longest_copy) {
  std::string seq;
  while (seq.size() < bases) {
    const unsigned what = rng() % 8;
    if (what == 0 && seq.size() > longest_copy) {
      const size_t len = 20 + rng() % (longest_copy - 19), at = rng() % (seq.size() - len);
      std::string copy = seq.substr(at, len);
      if (rng() % 3 == 0) copy = testutil::reverse_complement(copy);
      if (rng() % 2) copy[rng() % len] = "ACGT"[rng() % 4];
      seq += copy;
    } else if (what == 1) {
      seq.append(1 + rng() % 3, 'N');
    } else {
      for (int i = 0; i < 30; ++i) seq += "ACGTacgt"[rng() % 8];
    }
  }
  std::string fasta = ">r\n";
  for (size_t p = 0; p < seq.size(); p += 70) fasta += seq.substr(p, 70) + "\n";
  return fasta;
}

// The 16-letter file the chain starts from: canonical oligos seen at least twice.
std::string sixteen_letter_file(const std::string& seq) {
  std::map<std::string, uint64_t> canonical;
  for (const auto& [oligo, n] : testutil::naive_counts(seq, 16))
    canonical[std::min(oligo, testutil::reverse_complement(oligo))] += n;
  return testutil::count_file_text(canonical);
}

TEST(ExtensionCount, EachLengthEqualsANaiveCountOfTheListedPrefixes) {
  std::mt19937_64 rng(1999);
  struct Case {
    int k;
    size_t bases, longest_copy;
  };
  // 40 and 70 letters take prefixes of two and three 64-bit words.
  for (const Case c :
       {Case{18, 6000, 60}, Case{21, 5000, 60}, Case{40, 4000, 120}, Case{70, 3000, 200}}) {
    TempDir dir;
    const std::string fasta = repetitive_fasta(rng, c.bases, c.longest_copy);
    const std::string seq = testutil::naive_normalise(fasta, true);
    write_file(dir / "g.fa", fasta);
    write_file(dir / "oligos16.txt", sixteen_letter_file(seq));
    const int chunk = c.k + static_cast<int>(rng() % 300);
    SCOPED_TRACE("k " + std::to_string(c.k) + " chunk " + std::to_string(chunk));
    ASSERT_TRUE(extend(dir, c.k, chunk, seq.size()).ok());
    std::string lower = read_file(dir / "oligos16.txt");
    for (int s = 17; s <= c.k; ++s) {
      SCOPED_TRACE(s);
      const std::string expected = expected_extension(seq, lower, s);
      const std::string actual = read_file(extension_file_name(dir / "oligos", s));
      ASSERT_EQ(actual, expected);
      lower = actual;
    }
    EXPECT_FALSE(lower.empty());  // the repeats reach the last length
    // A few prefixes at a time: more batches, the same files.
    const std::string last = read_file(extension_file_name(dir / "oligos", c.k));
    ASSERT_TRUE(extend(dir, c.k, chunk, seq.size(), 3).ok());
    EXPECT_EQ(read_file(extension_file_name(dir / "oligos", c.k)), last);
    const std::string log = read_file(dir / "g.rt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4 * (c.k - 16));  // two runs
    EXPECT_NE(log.find("Time Taken for size " + std::to_string(c.k) + ": "), std::string::npos);
  }
}

TEST(ExtensionCount, WindowsAsTheyStandInTheGenome) {
  TempDir dir;
  // ACGTACGTTTGCAGGA is listed; its reverse complement TCCTGCAAACGTACGT, followed by C,
  // is in the genome twice but is not counted; the listed prefix followed by T is.
  write_file(dir / "g.fa",
             ">r\nACGTACGTTTGCAGGATNACGTACGTTTGCAGGATNTCCTGCAAACGTACGTCNTCCTGCAAACGTACGTC\n");
  write_file(dir / "oligos16.txt", "ACGTACGTTTGCAGGA 4\n");
  ASSERT_TRUE(extend(dir, 17, 20, 1000).ok());
  EXPECT_EQ(read_file(dir / "oligos17.txt"), "ACGTACGTTTGCAGGAT 2\n");
  EXPECT_EQ(read_file(dir / "oligos16.txt"), "ACGTACGTTTGCAGGA 4\n");  // never changed
}

TEST(ExtensionCount, EmptyAndMissingLowerFiles) {
  TempDir dir;
  write_file(dir / "g.fa", ">r\nACGTACGTTTGCAGGATNACGTACGTTTGCAGGAT\n");
  write_file(dir / "oligos16.txt", "");
  ASSERT_TRUE(extend(dir, 18, 100, 1000).ok());  // an empty file is a result: the chain goes on
  EXPECT_EQ(read_file(dir / "oligos17.txt"), "");
  EXPECT_EQ(read_file(dir / "oligos18.txt"), "");

  std::remove((dir / "oligos16.txt").c_str());
  std::remove((dir / "oligos17.txt").c_str());
  const Status missing = extend(dir, 18, 100, 1000);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), kLowerFileMissing);
  EXPECT_NE(missing.detail().find("oligos16.txt"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "oligos17.txt"));

  write_file(dir / "oligos16.txt", "ACGTACGTTTGCAGGA 4\nACGTNCGTTTGCAGGA 2\n");
  const Status bad = extend(dir, 17, 100, 1000);
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.detail().find("oligos16.txt:2:"), std::string::npos) << bad.detail();
}

}  // namespace

#include "count/twopasscount.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "core/oligocode.h"
#include "core/splittable.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// Runs in a fresh working directory, where "temp.index" is written.
class TwoPassCount : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_.data(), old_.size()), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_.data()), 0); }

  // Counts g.fa quietly; true when the method succeeded.
  bool count(int k, int chunk, uint64_t genome_size, size_t batch_limit = 0) {
    testing::internal::CaptureStdout();
    const Status s = count_canonical(
        testutil::counting_settings("g.fa", "counts.txt", k, chunk, genome_size, batch_limit));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s.ok()) << s.detail();
    return s.ok();
  }

  TempDir dir_;
  std::array<char, 4096> old_{};
};

// Canonical counts of the valid windows: each window under the smaller of itself and its
// reverse complement, upper case; in text order, which is code order.
std::map<std::string, uint64_t> naive_canonical(const std::string& seq, int k) {
  std::map<std::string, uint64_t> counts;
  for (const auto& [oligo, n] : testutil::naive_counts(seq, k)) {
    const std::string rc = testutil::reverse_complement(oligo);
    counts[std::min(oligo, rc)] += n;
  }
  return counts;
}

std::string expected_temp_index(const std::map<std::string, uint64_t>& counts, int k) {
  std::string text;
  SplitIndex rows;
  if (k == 16) {
    EXPECT_TRUE(rows.build().ok());
  }
  std::vector<uint64_t> indexes;
  for (const auto& [oligo, n] : counts) {
    if (n < 2) continue;
    if (k < 16) {
      text += oligo + "\n";
    } else {
      indexes.push_back(rows.linear_index(encode_oligo(oligo, 16)));
    }
  }
  std::sort(indexes.begin(), indexes.end());
  for (uint64_t i : indexes) text += std::to_string(i) + " ";
  return text;
}

// Random sequence with copies of earlier stretches on either strand, palindromes, lower
// case and runs of N.
std::string repetitive_fasta(std::mt19937_64& rng, size_t bases) {
  std::string seq;
  while (seq.size() < bases) {
    const unsigned what = rng() % 10;
    if (what == 0 && seq.size() > 40) {
      const size_t len = 16 + rng() % 40, at = rng() % (seq.size() - 30);
      std::string copy = seq.substr(at, std::min(len, seq.size() - at));
      if (rng() % 2) copy = testutil::reverse_complement(copy);
      seq += copy;
    } else if (what == 1) {
      std::string half(8, 'A');
      for (char& c : half) c = "ACGT"[rng() % 4];
      seq += half + testutil::reverse_complement(half);  // a 16-letter palindrome
    } else if (what == 2) {
      seq.append(1 + rng() % 5, 'N');
    } else {
      for (int i = 0; i < 20; ++i) seq += "ACGTacgt"[rng() % 8];
    }
  }
  std::string fasta = ">r1\n";
  for (size_t p = 0; p < seq.size(); p += 61) fasta += seq.substr(p, 61) + "\n";
  return fasta;
}

TEST_F(TwoPassCount, EqualsANaiveCanonicalCount) {
  std::mt19937_64 rng(1416);
  struct Case {
    int k;
    int rounds;
  };
  for (const Case c : {Case{14, 3}, Case{15, 1}, Case{16, 2}}) {
    for (int round = 0; round < c.rounds; ++round) {
      const std::string fasta = repetitive_fasta(rng, 3000 + rng() % 3000);
      const std::string seq = testutil::naive_normalise(fasta, true);
      const uint64_t genome_size = rng() % 3 == 0 ? seq.size() - rng() % 500 : seq.size() + 7;
      const int chunk = c.k + static_cast<int>(rng() % 400);
      SCOPED_TRACE("k " + std::to_string(c.k) + " chunk " + std::to_string(chunk) + " size " +
                   std::to_string(genome_size));
      std::remove("g.up");
      write_file("g.fa", fasta);
      ASSERT_TRUE(count(c.k, chunk, genome_size));
      const auto expected = naive_canonical(seq.substr(0, genome_size), c.k);
      const std::string counts = testutil::count_file_text(expected);
      EXPECT_GT(counts.size(), 0u);
      EXPECT_EQ(read_file("counts.txt"), counts);
      EXPECT_EQ(read_file("temp.index"), expected_temp_index(expected, c.k));
      // Fewer counters at once: more batches, the same files. (A table of 15 or 16
      // letters takes a while to set up, so those lengths try one bound.)
      const std::vector<size_t> limits =
          c.k == 14 ? std::vector<size_t>{1, 7, 100} : std::vector<size_t>{7};
      for (size_t limit : limits) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(count(c.k, chunk, genome_size, limit));
        EXPECT_EQ(read_file("counts.txt"), counts);
      }
    }
  }
}

TEST_F(TwoPassCount, StrandsAndPalindromesOfSixteenLetters) {
  // Sixteen A and sixteen T are one oligo; a palindrome counts under itself.
  write_file("g.fa", ">r\nAAAAAAAAAAAAAAAANTTTTTTTTTTTTTTTTNACGTTGCATGCAACGTNACGTTGCATGCAACGT\n");
  ASSERT_TRUE(count(16, 100, 1000));
  EXPECT_EQ(read_file("counts.txt"), "AAAAAAAAAAAAAAAA 2\nACGTTGCATGCAACGT 2\n");
  SplitIndex rows;
  ASSERT_TRUE(rows.build().ok());
  EXPECT_EQ(read_file("temp.index"),
            "0 " + std::to_string(rows.linear_index(encode_oligo("ACGTTGCATGCAACGT", 16))) + " ");
}

TEST_F(TwoPassCount, NoRepeatedOligoLeavesEmptyFiles) {
  write_file("g.fa", ">r\nACGTACCGTTAGGCATCAGT\n");
  write_file("temp.index", "left by another run\n");
  ASSERT_TRUE(count(14, 100, 1000));
  EXPECT_EQ(read_file("counts.txt"), "");
  EXPECT_EQ(read_file("temp.index"), "");  // started afresh
  ASSERT_TRUE(count(16, 100, 1000));
  EXPECT_EQ(read_file("temp.index"), "");
}

}  // namespace

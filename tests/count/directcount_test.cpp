/*
 * Runs count_direct on small genomes in temporary directories and compares the count file, byte
 * for byte, with the expected text. Each strand keeps its own count, oligos seen once are left
 * out, and the genome size setting cuts off the normalised text. The normalised copy g.nu and the
 * log g.rt are checked as well.
 */
#include "count/directcount.h"

#include <gtest/gtest.h>

#include <random>

#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// Runs the method quietly; true when it succeeded.
bool count(const TempDir& dir, int k, int chunk, uint64_t genome_size,
           const std::string& genome = "g.fa") {
  testing::internal::CaptureStdout();
  const Status s = count_direct(
      testutil::counting_settings(dir / genome, dir / "counts.txt", k, chunk, genome_size));
  testing::internal::GetCapturedStdout();
  // EXPECT, because a failing ASSERT returns without a value and does not compile in a function
  // that returns bool; callers stop the test with ASSERT_TRUE.
  EXPECT_TRUE(s.ok()) << s.detail();
  return s.ok();
}

TEST(DirectCount, CountsEachStrandAndLeavesOutSingletons) {
  TempDir dir;
  write_file(dir / "g.fa", ">r\nACGTACGTAC\n");
  ASSERT_TRUE(count(dir, 4, 100, 10));
  EXPECT_EQ(read_file(dir / "counts.txt"), "ACGT 2\nCGTA 2\nGTAC 2\n");  // TACG once

  write_file(dir / "h.fa", ">r\nAAAAA\nttttt\naaaNAAAA\r\n");
  // AAAAA gives two AAAA and the run after the N the third. Windows run on across line feeds, but
  // a mixed one such as AAAT occurs once and is left out.
  ASSERT_TRUE(count(dir, 4, 6, 100, "h.fa"));
  EXPECT_EQ(read_file(dir / "counts.txt"), "AAAA 3\nTTTT 2\n");
}

TEST(DirectCount, EqualsANaiveCountOnRandomGenomes) {
  std::mt19937_64 rng(20261215);
  for (int round = 0; round < 24; ++round) {
    const int k = 1 + static_cast<int>(rng() % 11);
    const bool crlf = rng() % 2 == 0;
    const std::string fasta = testutil::random_fasta(rng, 200 + rng() % 4000, crlf);
    const std::string seq = testutil::naive_normalise(fasta, false);
    // GENOMESIZE below, at or above the normalised length.
    const uint64_t sizes[] = {seq.size() / 2, seq.size(), seq.size() + 1000};
    const uint64_t genome_size = sizes[rng() % 3];
    const int chunk = k + static_cast<int>(rng() % 300);
    SCOPED_TRACE("round " + std::to_string(round) + " k " + std::to_string(k) + " chunk " +
                 std::to_string(chunk) + " size " + std::to_string(genome_size));
    TempDir dir;
    write_file(dir / "g.fa", fasta);
    ASSERT_TRUE(count(dir, k, chunk, genome_size));
    // substr stops at the end of the text, so a larger size means the whole sequence. g.nu holds
    // all of it even when the count stops halfway.
    const auto expected = testutil::naive_counts(seq.substr(0, genome_size), k);
    EXPECT_EQ(read_file(dir / "counts.txt"), testutil::count_file_text(expected));
    EXPECT_EQ(read_file(dir / "g.nu"), seq);
  }
}

TEST(DirectCount, LongestDirectLength) {
  TempDir dir;
  std::mt19937_64 rng(5);
  const std::string fasta = testutil::random_fasta(rng, 3000, false);
  write_file(dir / "g.fa", fasta);
  ASSERT_TRUE(count(dir, kMaxDirectLength, 500, 1u << 20));
  const auto expected =
      testutil::naive_counts(testutil::naive_normalise(fasta, false), kMaxDirectLength);
  EXPECT_EQ(read_file(dir / "counts.txt"), testutil::count_file_text(expected));
}

TEST(DirectCount, GenomeShorterThanTheOligoGivesAnEmptyCountFile) {
  TempDir dir;
  write_file(dir / "g.fa", ">r\nACGTACGTACGTACGT\n");
  // The file has ACGTACGT three times, but a size of 7 leaves less than one window.
  ASSERT_TRUE(count(dir, 8, 100, 7));
  EXPECT_EQ(read_file(dir / "counts.txt"), "");
}

TEST(DirectCount, ASecondRunReplacesTheCountFileAndExtendsTheLog) {
  TempDir dir;
  write_file(dir / "g.fa", ">r\nACGTACGTAC\n");
  ASSERT_TRUE(count(dir, 4, 100, 10));
  ASSERT_TRUE(count(dir, 4, 100, 10));
  EXPECT_EQ(read_file(dir / "counts.txt"), "ACGT 2\nCGTA 2\nGTAC 2\n");
  const std::string log = read_file(dir / "g.rt");
  // The log gains a timing line with each run, while the counts above are not doubled.
  EXPECT_EQ(testutil::timing_lines(log, 4), 2u) << log;
}

}  // namespace

// One-pass counting of 16-letter oligos gives the counts of the two-pass method: counts
// beyond a byte included, on either strand, for any number of threads, and the oligos
// judged on the threads are those judged in order.
#include "count/bytecount.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "count/twopasscount.h"
#include "test_util.h"

namespace {

std::vector<std::pair<uint32_t, uint32_t>> listed(const CountCollector& c) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const CountedOligo& o : c.oligos()) out.push_back({o.code, o.count});
  return out;
}

}  // namespace

TEST(OnePassCount, EqualsTheTwoPassCount) {
  testutil::TempDir dir;
  std::mt19937_64 rng(21);
  auto random_letters = [&](size_t n) { return testutil::random_letters(rng, n); };
  // An element of 300 copies, some reverse-complemented and mutated (its oligos seen 300
  // times, past a byte), poly-A of 1,200 letters (one oligo seen 1,185 times), runs of N,
  // and a record shorter than an oligo.
  const std::string element = random_letters(200);
  std::string first;
  for (int copy = 0; copy < 300; ++copy) {
    std::string e = element;
    if (copy % 3 == 0) e = testutil::reverse_complement(e);
    if (copy % 5 == 0) e[rng() % e.size()] = "ACGT"[rng() % 4];
    first += random_letters(100 + rng() % 300) + e;
  }
  const std::string fasta = ">a\n" + first + "\n>b\n" + random_letters(5000) + std::string(1200, 'A') +
                            std::string(40, 'N') + random_letters(3000) + "\n>c\nACGTACGT\n";
  testutil::write_file(dir / "g.fa", fasta);
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  CountCollector two_pass(2);
  {
    WorkerPool pool(1);
    ASSERT_TRUE(count_canonical_in_memory(genome, 16, 4096, pool, 0, two_pass).ok());
  }
  const auto expected = listed(two_pass);
  uint32_t highest = 0;
  for (const auto& [code, count] : expected) highest = std::max(highest, count);
  EXPECT_GT(highest, 1000u);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkerPool pool(threads);
    CountCollector one_pass(2);
    const Status counted = count_16_letter_oligos_in_one_pass(genome, 4096, pool, one_pass);
    ASSERT_TRUE(counted.ok()) << counted.detail();
    EXPECT_EQ(listed(one_pass), expected);
    EXPECT_EQ(one_pass.spectrum(), two_pass.spectrum());
  }
  // A filter made for each thread that judges (as the member rule, which caches) keeps
  // what one filter judging every oligo in order keeps, with either method.
  auto keep = [](uint32_t code, uint64_t count) { return count >= 3 && (code ^ count) % 3 != 0; };
  CountCollector serial(2, CountCollector::Filter(keep));
  {
    WorkerPool pool(1);
    ASSERT_TRUE(count_canonical_in_memory(genome, 16, 4096, pool, 0, serial).ok());
  }
  EXPECT_LT(listed(serial).size(), expected.size());
  EXPECT_FALSE(listed(serial).empty());
  const CountCollector::FilterMaker make = [&] { return CountCollector::Filter(keep); };
  WorkerPool pool(3);
  CountCollector two_pass_judged(2, make), one_pass_judged(2, make);
  ASSERT_TRUE(count_canonical_in_memory(genome, 16, 4096, pool, 0, two_pass_judged).ok());
  ASSERT_TRUE(count_16_letter_oligos_in_one_pass(genome, 4096, pool, one_pass_judged).ok());
  EXPECT_EQ(listed(two_pass_judged), listed(serial));
  EXPECT_EQ(listed(one_pass_judged), listed(serial));
  EXPECT_EQ(one_pass_judged.spectrum(), two_pass.spectrum());
}

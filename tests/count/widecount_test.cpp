// Counting of wide oligos against a plain count of every window, for any number of threads
// and any number of passes.
#include "count/widecount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "test_util.h"

namespace {

using testutil::is_acgt;
using testutil::random_letters;
using testutil::reverse_complement;
using testutil::TempDir;
using testutil::with_substitutions;
using testutil::write_file;

// Records with an element planted many times on either strand (some copies changed in a
// few letters), a tandem run, runs of N and lower-case letters; one record too short for
// any window and one of N alone.
std::vector<std::string> planted_records() {
  std::mt19937_64 rng(41);
  const std::string element = random_letters(rng, 300);
  std::vector<std::string> records;
  for (size_t size : {90000u, 30000u}) {
    std::string r;
    while (r.size() < size) {
      r += random_letters(rng, 200 + rng() % 800);
      const std::string copy = with_substitutions(rng, element, rng() % 2 ? 0.0 : 0.02);
      r += rng() % 2 ? copy : reverse_complement(copy);
      if (rng() % 5 == 0) r += std::string(1 + rng() % 60, 'N');
      if (rng() % 7 == 0) {
        std::string lower = random_letters(rng, 100);
        for (char& c : lower) c = static_cast<char>(c | 0x20);
        r += lower;
      }
    }
    records.push_back(r);
  }
  records.push_back(std::string(500, 'N') + std::string(200, 'A') + "CACACACACACACACACACAGT");
  records.push_back("ACGTACGTACGT");
  return records;
}

struct Naive {
  std::unordered_map<WideCode, uint64_t> counts;
  uint64_t windows = 0;
};

Naive naive_count(const std::vector<std::string>& records, int k) {
  Naive out;
  const size_t n = static_cast<size_t>(k);
  for (const std::string& r : records)
    for (size_t p = 0; p + n <= r.size(); ++p) {
      const std::string w = r.substr(p, n);
      if (!is_acgt(w)) continue;
      ++out.windows;
      ++out.counts[std::min(encode_wide_oligo(w, k), encode_wide_oligo(reverse_complement(w), k))];
    }
  return out;
}

class WideCount : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = planted_records();
    std::string fasta;
    for (size_t r = 0; r < records_.size(); ++r)
      fasta += ">r" + std::to_string(r) + "\n" + records_[r] + "\n";
    write_file(dir_ / "g.fa", fasta);
    ASSERT_TRUE(genome_.read(dir_ / "g.fa").ok());
  }
  TempDir dir_;
  std::vector<std::string> records_;
  PackedGenome genome_;
};

TEST_F(WideCount, EqualsAPlainCountForAnyThreadsAndPasses) {
  for (int k : {17, 24, 32}) {
    SCOPED_TRACE(k);
    const Naive naive = naive_count(records_, k);
    std::vector<WideCountedOligo> oligos;
    std::map<uint64_t, uint64_t> spectrum;
    uint64_t once = 0;
    for (const auto& [code, count] : naive.counts) {
      if (count == 1) {
        ++once;
        continue;
      }
      oligos.push_back({code, static_cast<uint32_t>(count)});
      ++spectrum[count];
    }
    std::sort(oligos.begin(), oligos.end(),
              [](const auto& a, const auto& b) { return a.code < b.code; });
    ASSERT_GT(oligos.size(), 500u);  // the planted copies recur
    ASSERT_GT(spectrum.rbegin()->first, 100u);
    const uint64_t all_codes = wide_pass_bytes(naive.windows);
    for (unsigned threads : {1u, 3u})
      for (uint64_t budget : {uint64_t{1} << 30, all_codes / 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, budget " << budget);
        WorkerPool pool(threads);
        WideCounts counts;
        ASSERT_TRUE(count_wide_oligos(genome_, k, pool, budget, counts).ok());
        EXPECT_EQ(counts.k, k);
        EXPECT_EQ(counts.windows, naive.windows);
        EXPECT_EQ(counts.once, once);
        EXPECT_EQ(counts.oligos, oligos);
        EXPECT_EQ(counts.spectrum,
                  (std::vector<std::pair<uint64_t, uint64_t>>(spectrum.begin(), spectrum.end())));
        EXPECT_EQ(counts.seen_at_least(1), naive.counts.size());
        EXPECT_EQ(counts.seen_at_least(2), oligos.size());
        // The large budget is one gathering pass after the sizing pass; the small one takes
        // at least three, none holding more codes than it allows.
        if (budget == all_codes / 3) {
          EXPECT_GE(counts.passes, 4u);
          EXPECT_LE(counts.pass_bytes, budget);
        } else {
          EXPECT_EQ(counts.passes, 2u);
        }
      }
  }
}

// A filter keeps some of the oligos seen twice, judging each with its true count, and
// leaves the spectrum whole.
TEST_F(WideCount, AFilterListsTheOligosItKeepsAndTheSpectrumStaysWhole) {
  const int k = 20;
  WorkerPool pool(3);
  WideCounts all, kept;
  ASSERT_TRUE(count_wide_oligos(genome_, k, pool, uint64_t{1} << 30, all).ok());
  std::atomic<int> judges{0};
  const WideFilterMaker keep = [&judges] {
    ++judges;
    return WideFilter([](WideCode code, uint64_t count) { return count >= 5 && code % 3 != 0; });
  };
  ASSERT_TRUE(
      count_wide_oligos(genome_, k, pool, wide_pass_bytes(all.windows) / 2, kept, keep).ok());
  std::vector<WideCountedOligo> expected;
  for (const WideCountedOligo& o : all.oligos)
    if (o.count >= 5 && o.code % 3 != 0) expected.push_back(o);
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), all.oligos.size());
  EXPECT_EQ(kept.oligos, expected);
  EXPECT_EQ(kept.spectrum, all.spectrum);
  EXPECT_EQ(kept.distinct(), all.oligos.size());
  EXPECT_EQ(kept.once, all.once);
  EXPECT_GT(judges.load(), 1);  // one judge for each task, not one shared by the threads
}

TEST_F(WideCount, FailsForABudgetBelowOnePartitionAndForLengthsOutOfRange) {
  WorkerPool pool(2);
  WideCounts counts;
  const Status small = count_wide_oligos(genome_, 20, pool, 4096, counts);
  ASSERT_FALSE(small.ok());
  EXPECT_NE(small.detail().find("memory budget of 4096 bytes"), std::string::npos)
      << small.detail();
  for (int k : {16, 33}) {
    const Status refused = count_wide_oligos(genome_, k, pool, uint64_t{1} << 30, counts);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.detail().find("not " + std::to_string(k)), std::string::npos);
  }
}

// Records shorter than the windows, or of N alone, leave nothing to count: no failure,
// and every figure zero.
TEST(WideCountEmpty, AGenomeWithoutAWindowCountsNothing) {
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(testutil::read_one_record(dir, "ACGTNNNNACGTACGTACGTACGTNACGT", genome));
  WorkerPool pool(2);
  WideCounts counts;
  ASSERT_TRUE(count_wide_oligos(genome, 17, pool, 1 << 20, counts).ok());
  EXPECT_EQ(counts.windows, 0u);
  EXPECT_EQ(counts.once, 0u);
  EXPECT_TRUE(counts.oligos.empty());
  EXPECT_TRUE(counts.spectrum.empty());
}

}  // namespace

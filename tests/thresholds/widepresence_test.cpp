// The presence set of wide members: every member found, no non-member by the exact answer,
// and the filter's false yeses at the rate it states.
#include "thresholds/widepresence.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

namespace {

// Canonical codes of k letters drawn at random, with the all-A and all-T ends of the range.
std::vector<WideCode> random_members(std::mt19937_64& rng, size_t n, int k) {
  std::vector<WideCode> codes = {0, canonical_wide_code(wide_code_mask(k), k)};
  while (codes.size() < n) codes.push_back(canonical_wide_code(rng() & wide_code_mask(k), k));
  return codes;
}

TEST(WidePresence, FindsEveryMemberAndTheExactAnswerNothingElse) {
  std::mt19937_64 rng(5);
  for (int k : {17, 32}) {
    SCOPED_TRACE(k);
    const std::vector<WideCode> members = random_members(rng, 50000, k);
    const std::unordered_set<WideCode> truth(members.begin(), members.end());
    WidePresence set;
    ASSERT_TRUE(set.reserve(truth.size()).ok());
    for (WideCode c : members) ASSERT_TRUE(set.insert(c));  // duplicates enter once
    EXPECT_EQ(set.size(), truth.size());
    EXPECT_FALSE(set.insert(members[0] ^ 1) && !truth.count(members[0] ^ 1)) << "over capacity";
    for (WideCode c : members) {
      ASSERT_TRUE(set.maybe_contains(c)) << c;
      ASSERT_TRUE(set.contains(c)) << c;
    }
    // Neighbours of members (one letter changed) share most bits with them: the exact
    // answer must still tell them apart.
    size_t asked = 0;
    for (WideCode c : members)
      for (WideCode other :
           {c ^ 1, c ^ (WideCode{2} << (2 * (k - 1))), rng() & wide_code_mask(k)}) {
        if (truth.count(other)) continue;
        ++asked;
        ASSERT_FALSE(set.contains(other)) << other;
      }
    EXPECT_GT(asked, 140000u);
  }
  // The one code the set holds apart, which no canonical code is.
  WidePresence ones;
  ASSERT_TRUE(ones.reserve(1).ok());
  EXPECT_FALSE(ones.contains(~WideCode{0}));
  ASSERT_TRUE(ones.insert(~WideCode{0}));
  EXPECT_TRUE(ones.contains(~WideCode{0}));
  EXPECT_FALSE(ones.contains(0));
  EXPECT_FALSE(ones.insert(0));
}

TEST(WidePresence, FilterLetsNonMembersThroughAtTheStatedRate) {
  std::mt19937_64 rng(8);
  // 16 bits a member gives about one in 1,100; 8 bits about one in 34: each measured on a
  // million non-members, so a tolerance of a fifth is many standard deviations wide, and
  // a filter that set fewer bits, or used fewer blocks, would miss it by far.
  for (int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    const std::vector<WideCode> members = random_members(rng, 200000, 24);
    const std::unordered_set<WideCode> truth(members.begin(), members.end());
    WidePresence set;
    ASSERT_TRUE(set.reserve(truth.size(), bits).ok());
    for (WideCode c : members) set.insert(c);
    const double stated = set.false_positive_rate();
    EXPECT_GT(stated, bits == 16 ? 2e-4 : 1e-2);
    EXPECT_LT(stated, bits == 16 ? 2e-3 : 5e-2);
    uint64_t asked = 0, through = 0;
    while (asked < 1000000) {
      const WideCode c = rng() & wide_code_mask(24);
      if (truth.count(c)) continue;
      ++asked;
      through += set.maybe_contains(c);
    }
    const double measured = static_cast<double>(through) / static_cast<double>(asked);
    EXPECT_NEAR(measured, stated, stated / 5) << through << " of " << asked;
    EXPECT_LE(set.memory_bytes(), truth.size() * (bits / 8 + 14) + 1024);
  }
}

}  // namespace

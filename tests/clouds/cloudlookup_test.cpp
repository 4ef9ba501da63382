#include "clouds/cloudlookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/oligocode.h"

namespace {

// Canonical codes of `k` letters whose home slot in a table of `slots` is `slot`, the
// smallest first.
std::vector<uint32_t> codes_in_slot(int k, uint64_t slots, uint64_t slot, size_t n) {
  std::vector<uint32_t> out;
  for (uint32_t code = 0; out.size() < n; ++code)
    if (canonical_code(code, k) == code && (CloudLookup::hash(code) & (slots - 1)) == slot)
      out.push_back(code);
  return out;
}

TEST(CloudLookup, CollidingCodesProbeOnAcrossTheEndOfTheTable) {
  constexpr int k = 7;
  // Six candidates: a table of 16 slots. Four share the last slot, so that their probes
  // wrap round to slots 0, 1 and 2; one each has its home in slot 0 and slot 1, taken by
  // then, so they probe on past the colliding ones.
  const std::vector<uint32_t> last = codes_in_slot(k, 16, 15, 5);  // the fifth stays out
  const std::vector<uint32_t> first = codes_in_slot(k, 16, 0, 2);  // the second stays out
  const std::vector<uint32_t> second = codes_in_slot(k, 16, 1, 1);
  std::vector<CloudCandidate> candidates;
  int32_t cloud = 0;
  for (uint32_t code : {last[0], last[1], last[2], last[3], first[0], second[0]})
    candidates.push_back({reverse_complement_code(code, k), 1, ++cloud, false});
  // Listed again under another cloud, and an oligo without a cloud: neither counts.
  candidates.push_back({last[2], 1, 9, false});
  candidates.push_back({last[4], 1, 0, false});
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, k).ok());
  const std::vector<std::pair<uint32_t, int32_t>> cases = {
      {last[0], 1},
      {last[1], 2},
      {last[2], 3},
      {last[3], 4},
      {first[0], 5},
      {second[0], 6},
      {last[4], 0},   // its probe passes every colliding code and the
                      // two behind them
      {first[1], 0},  // its probe starts among the wrapped-round codes
  };
  for (const auto& [code, expected] : cases)
    EXPECT_EQ(lookup.cloud_of_canonical(code), expected) << decode_oligo(code, k);
  EXPECT_EQ(CloudLookup().cloud_of_canonical(last[0]), 0);  // an empty lookup
}

// The counts kept beside the clouds, in eighths of a doubling: either strand finds them.
TEST(CloudLookup, CountsAreKeptAsLogsForEitherStrand) {
  constexpr int k = 7;
  const std::vector<std::pair<uint32_t, int>> counts = {
      {4, 16}, {1000, 80}, {1, 0}, {4294967295u, 255}};  // 8 log2(count), at most 255
  std::vector<CloudCandidate> candidates;
  std::vector<uint32_t> codes;
  for (uint32_t code = 0; codes.size() <= counts.size(); ++code)
    if (canonical_code(code, k) == code && reverse_complement_code(code, k) != code)
      codes.push_back(code);
  const uint32_t outside = codes.back();  // listed without a cloud
  for (size_t i = 0; i < counts.size(); ++i)
    candidates.push_back({codes[i], counts[i].first, 1, false});
  candidates.push_back({outside, 5000, 0, false});
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, k).ok());
  for (size_t i = 0; i < counts.size(); ++i) {
    EXPECT_EQ(lookup.log_count_of_canonical(codes[i]), counts[i].second) << counts[i].first;
    EXPECT_EQ(lookup.log_count_of_canonical(canonical_code(reverse_complement_code(codes[i], k), k)),
              counts[i].second);
  }
  EXPECT_EQ(lookup.log_count_of_canonical(outside), -1);
  EXPECT_EQ(lookup.least_log_count(), 0);
  EXPECT_EQ(CloudLookup().log_count_of_canonical(codes[0]), -1);
}

}  // namespace

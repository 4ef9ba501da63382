#include "scan/regions.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The region file text for a sequence of flags ("0010..."), k and the window test.
std::string regions_of(const std::string& flags, int k, int window, int percent) {
  RegionTracker tracker(k, window, percent);
  std::string out;
  for (char f : flags) tracker.feed(f == '1', out);
  tracker.finish(out);
  return out;
}

TEST(RepeatRegions, WindowsOpenCloseAndMerge) {
  struct Case {
    const char* name;
    std::string flags;
    int k, window, percent;
    std::string regions;
  };
  const Case cases[] = {
      {"one region", "00001100000", 3, 4, 50, "3 7\n5"},
      {"merge, then a separate region", "000011000110000000000110000", 3, 4, 50, "3 12\n20 24\n15"},
      {"no repeat window", "01000010", 3, 4, 50, "0"},
      {"window longer than the scan", "1111", 3, 10, 50, "0"},
      {"repeat from the first window", "11110000", 4, 4, 50, "1 6\n6"},
      // Still open at the end: closed at the last flagged oligo, 9, so at 9 + 5 - 2.
      {"open at the end", "000011111", 5, 4, 75, "4 12\n9"},
      // One flag reaches the cut-off: the closing window holds none, and the region ends
      // at the flag that has just left it.
      {"closing window without a flag", "0001000000", 3, 4, 25, "1 5\n5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(regions_of(c.flags, c.k, c.window, c.percent), c.regions);
  }
}

TEST(RepeatRegions, PercentageIsExact) {
  std::string flags(53, '1');
  flags += std::string(47, '0');  // 53 of a window of 100
  EXPECT_EQ(regions_of(flags, 3, 100, 53), "1 54\n54");
  EXPECT_EQ(regions_of(flags, 3, 100, 54), "0");
  std::string fifty9(59, '1');
  fifty9 += std::string(41, '0');
  EXPECT_EQ(regions_of(fifty9, 3, 100, 59), "1 60\n60");
}

TEST(RepeatRegions, BatchesGiveTheRegionsOfOneFlagAtATime) {
  std::mt19937_64 rng(41);
  for (int round = 0; round < 40; ++round) {
    // Stretches of mostly flagged and mostly unflagged positions.
    std::vector<uint8_t> flags;
    while (flags.size() < 20000) {
      const bool dense = rng() % 2 == 0;
      const size_t length = 1 + rng() % 800;
      for (size_t j = 0; j < length; ++j) flags.push_back(rng() % 10 < (dense ? 8u : 1u));
    }
    const int windows[] = {1, 4, 50, 100, 333};
    const int percents[] = {0, 1, 30, 50, 75, 100};
    const int window = windows[rng() % 5], percent = percents[rng() % 6];
    SCOPED_TRACE("window " + std::to_string(window) + " percent " + std::to_string(percent));
    RegionTracker single(12, window, percent), batched(12, window, percent);
    std::string one, many;
    for (uint8_t f : flags) single.feed(f, one);
    single.finish(one);
    for (size_t i = 0; i < flags.size();) {
      const size_t n = std::min<size_t>(flags.size() - i, 1 + rng() % 5000);
      batched.feed(flags.data() + i, n, many);
      i += n;
    }
    batched.finish(many);
    ASSERT_EQ(many, one);
  }
}

}  // namespace

// The class choice: the batched fill of the presence table against entering one oligo at
// a time into a plain set.
#include "thresholds/classchoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"

namespace {

// Calls f on every oligo within `radius` substitutions of `code`, each once: substitutions
// go at increasing positions.
template <class F>
void for_each_in_ball(uint32_t code, int k, int radius, int from, F& f) {
  f(code);
  if (radius == 0) return;
  for (int p = from; p < k; ++p)
    for (uint32_t letter = 0; letter < 4; ++letter) {
      const int shift = 2 * p;
      if (letter == ((code >> shift) & 3u)) continue;
      for_each_in_ball((code & ~(3u << shift)) | (letter << shift), k, radius - 1, p + 1, f);
    }
}

// The fill done plainly: one oligo at a time, its neighbourhood's complementary pairs put
// in a set by canonical code, and taken out again where they take the set beyond the limit
// of a class chosen from the data.
struct PlainFill {
  std::vector<char> present;  // by canonical code
  uint64_t entries = 0;
  uint64_t after_radius[3] = {0, 0, 0};
  TableFill fill;
};

PlainFill plain_fill(const std::vector<Judged>& judged, const ClassRules& rules, uint64_t limit,
                     int k, uint64_t possible_entries, uint64_t wide_limit = UINT64_MAX) {
  PlainFill plain;
  plain.present.assign(code_space(k), 0);
  for (int c = 0; c < 3; ++c) plain.fill.lowest_ratio[c] = rules[c].ratio;
  auto enter = [&](int radius, size_t end) {
    size_t entered = 0;
    for (size_t i = 0; i < end; ++i) {
      const Judged& j = judged[i];
      if (radius == 2 && !j.class_b && !j.class_a) continue;
      if (radius == 3 && !j.class_a) continue;
      std::vector<uint32_t> fresh;
      auto add = [&](uint32_t code) {
        const uint32_t pair = canonical_code(code, k);
        if (!plain.present[pair]) {
          plain.present[pair] = 1;
          fresh.push_back(pair);
        }
      };
      for_each_in_ball(j.code, k, radius, 0, add);
      plain.entries += fresh.size();
      const uint64_t cap = radius == 1 ? limit : std::min(limit, wide_limit);
      if (rules[radius - 1].given == 0 && plain.entries > cap) {
        for (uint32_t pair : fresh) plain.present[pair] = 0;
        plain.entries -= fresh.size();
        plain.fill.raised[radius - 1] = true;
        plain.fill.lowest_ratio[radius - 1] = j.ratio;
        break;
      }
      ++entered;
    }
    plain.after_radius[radius - 1] = plain.entries;
    return entered;
  };
  plain.fill.members = enter(1, judged.size());
  plain.fill.widened_b = enter(2, plain.fill.members);
  plain.fill.widened_a = enter(3, plain.fill.members);
  plain.fill.share = static_cast<double>(plain.entries) / static_cast<double>(possible_entries);
  return plain;
}

// Members as judge_oligos() leaves them: distinct complementary pairs, highest ratio first,
// one in ten of class B, one in fifty of class A as well.
std::vector<Judged> random_members(int k, size_t n) {
  std::mt19937_64 rng(11);
  std::vector<char> taken(code_space(k), 0);
  std::vector<Judged> judged;
  while (judged.size() < n) {
    const uint32_t code = canonical_code(static_cast<uint32_t>(rng() & code_mask(k)), k);
    if (taken[code] || is_simple_repeat_code(code, k)) continue;
    taken[code] = 1;
    const size_t i = judged.size();
    judged.push_back(
        Judged{code, 0, 50.0f / static_cast<float>(i / 4 + 1), i % 10 == 0, i % 50 == 0});
  }
  return judged;
}

void expect_same_fill(const TableFill& got, const TableFill& want) {
  EXPECT_EQ(got.members, want.members);
  EXPECT_EQ(got.widened_b, want.widened_b);
  EXPECT_EQ(got.widened_a, want.widened_a);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(std::string("class ") + "CBA"[c]);
    EXPECT_EQ(got.raised[c], want.raised[c]);
    EXPECT_EQ(got.lowest_ratio[c], want.lowest_ratio[c]);
  }
  EXPECT_DOUBLE_EQ(got.share, want.share);
}

// Limits that let everything in, and that stop class C, B and A part-way, with classes
// chosen from the data or given (a given class goes in whole, whatever the limit). At 12
// letters a batch of two or three threads holds about 28000 oligos at one substitution,
// 1660 at two and 160 at three, so every class spans several batches: those below the
// limit stay, the one that would go over is taken back and entered one by one.
TEST(ClassChoice, BatchedFillMatchesOneOligoAtATime) {
  constexpr int k = 12;
  const std::vector<Judged> judged = random_members(k, 40000);
  PresenceTable probe;
  ASSERT_TRUE(probe.allocate(k, true).ok());
  const uint64_t possible = probe.possible_entries();
  const ClassRules chosen = class_rules({});
  const PlainFill whole = plain_fill(judged, chosen, possible, k, possible);
  const uint64_t* after = whole.after_radius;
  struct Case {
    const char* name;
    uint64_t limit;
    ClassThresholds given;
    uint64_t wide_limit = UINT64_MAX;  // of the two- and three-substitution neighbours
  };
  const Case cases[] = {
      {"no limit reached", possible, {}},
      {"C stops", after[0] * 4 / 5, {}},
      {"B stops", after[0] + (after[1] - after[0]) * 9 / 10, {}},
      {"A stops", after[1] + (after[2] - after[1]) * 3 / 4, {}},
      {"C given, B stops at once", after[0] * 3 / 4, {5, 0, 0}},
      {"all given", after[0] / 2, {5, 9, 17}},
      // The wider neighbours' own limit stops B while the members go in whole; below the
      // members' share it stops B at once; it never stops a class that was given.
      {"B stops at the wide limit", possible, {}, after[0] + (after[1] - after[0]) / 2},
      {"B stops at once at the wide limit", possible, {}, after[0] / 2},
      {"B given, A stops at the wide limit", possible, {0, 9, 0}, after[0] / 2},
  };
  std::vector<PlainFill> wants;
  for (const Case& c : cases) {
    const ClassRules rules = class_rules(c.given);
    const PlainFill& want =
        wants.emplace_back(plain_fill(judged, rules, c.limit, k, possible, c.wide_limit));
    for (unsigned threads : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      WorkerPool pool(threads);
      PresenceTable table;
      ASSERT_TRUE(table.allocate(k, true).ok());
      expect_same_fill(fill_table(table, judged, rules, c.limit, pool, c.wide_limit), want.fill);
      size_t differing = 0;
      for (uint64_t code = 0; code < code_space(k); ++code)
        differing += table.bits().test(code) != (want.present[code] != 0);
      EXPECT_EQ(differing, 0u);
    }
  }
  // The cases reach what they are named for: a class stopped after at least one batch
  // went in whole.
  EXPECT_FALSE(wants[0].fill.raised[0] || wants[0].fill.raised[1] || wants[0].fill.raised[2]);
  EXPECT_TRUE(wants[1].fill.raised[0]);
  EXPECT_GT(wants[1].fill.members, 28339u);
  EXPECT_TRUE(wants[2].fill.raised[1] && !wants[2].fill.raised[0]);
  EXPECT_GT(wants[2].fill.widened_b, 1661u);
  EXPECT_TRUE(wants[3].fill.raised[2] && !wants[3].fill.raised[1]);
  EXPECT_GT(wants[3].fill.widened_a, 2 * 159u);
  EXPECT_TRUE(wants[4].fill.raised[1] && wants[4].fill.widened_b == 0);
  EXPECT_EQ(wants[4].fill.members, judged.size());
  EXPECT_GT(wants[5].fill.share * static_cast<double>(possible),
            static_cast<double>(cases[5].limit));
  for (size_t c : {6u, 7u, 8u}) EXPECT_EQ(wants[c].fill.members, judged.size()) << cases[c].name;
  EXPECT_TRUE(wants[6].fill.raised[1] && wants[6].fill.widened_b > 0 && !wants[6].fill.raised[0]);
  EXPECT_TRUE(wants[7].fill.raised[1] && wants[7].fill.widened_b == 0);
  EXPECT_TRUE(!wants[8].fill.raised[1] && wants[8].fill.raised[2] && wants[8].fill.widened_a == 0);
}

}  // namespace

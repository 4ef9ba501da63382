/*
 * Checks the lists of oligos one, two and three substitutions away from a code, and the index that
 * finds which members of a sorted set are on them. The lists are compared with hand-worked codes
 * and with a brute-force scan of all short oligos. They then serve as the reference for the index,
 * which must report the positions of the listed members, on either strand. Fixed random seeds make
 * each run repeat the same cases.
 */
#include "clouds/neighbours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "core/oligocode.h"

namespace {

using Codes = std::vector<uint32_t>;

Codes list_of(int depth, const std::string& oligo) {
  Codes out;
  const uint32_t code = encode_oligo(oligo, static_cast<int>(oligo.size()));
  const int s = static_cast<int>(oligo.size());
  if (depth == 1) append_one_substitutions(code, s, out);
  if (depth == 2) append_two_substitutions(code, s, out);
  if (depth == 3) append_three_substitutions(code, s, out);
  return out;
}

// Every s-letter oligo at exactly d substitutions from `code`, ascending.
Codes brute_force(uint32_t code, int s, int d) {
  Codes out;
  // The counter is 64 bits wide so that it could pass the last 32-bit code; the callers here stop
  // at six letters.
  for (uint64_t c = 0; c < code_space(s); ++c)
    if (code_distance(static_cast<uint32_t>(c), code) == d) out.push_back(static_cast<uint32_t>(c));
  return out;
}

TEST(Substitutions, ListsInTheDesignedOrder) {
  // Letters count A 0, C 1, G 2, T 3, the first letter highest, so AC is 1. Changing its first
  // letter gives 5, 9, 13, its second 0, 2, 3; then the reverse complement GT, 11, gives 3, 7, 15
  // and 8, 9, 10. Codes 3 and 9 are near both strands and stay listed twice.
  EXPECT_EQ(list_of(1, "AC"), (Codes{5, 9, 13, 0, 2, 3, 3, 7, 15, 8, 9, 10}));
  EXPECT_TRUE(list_of(3, "AC").empty());

  const Codes act = list_of(1, "ACT");  // its reverse complement AGT is one away
  EXPECT_EQ(act.size(), 18u);
  EXPECT_NE(std::find(act.begin(), act.end(), encode_oligo("ACT", 3)), act.end());

  // One strand's half only: 4 places times 3 other letters.
  EXPECT_EQ(list_of(1, "ACGT").size(), 12u);  // its own reverse complement
  const Codes two = list_of(2, "ACGT");
  // At two substitutions both halves are written even when the strands are equal: 6 pairs of
  // places times 9 letter choices is 54, listed twice.
  EXPECT_EQ(two.size(), 108u);
  EXPECT_EQ(std::set<uint32_t>(two.begin(), two.end()).size(), 54u);

  EXPECT_EQ(list_of(1, "ACGTA").size(), 30u);  // odd length: R always differs from X
  EXPECT_EQ(list_of(1, "G").size(), 6u);
  EXPECT_TRUE(list_of(2, "G").empty());

  // The functions append and never clear, so a caller can gather several depths in one vector.
  Codes twice;
  append_one_substitutions(1, 2, twice);
  append_one_substitutions(1, 2, twice);
  EXPECT_EQ(twice,
            (Codes{5, 9, 13, 0, 2, 3, 3, 7, 15, 8, 9, 10, 5, 9, 13, 0, 2, 3, 3, 7, 15, 8, 9, 10}));
}

TEST(Substitutions, EachHalfIsTheExactBallOfItsStrand) {
  std::mt19937_64 rng(17);
  for (int s = 1; s <= 6; ++s) {
    for (int round = 0; round < 20; ++round) {
      const uint32_t x = static_cast<uint32_t>(rng()) & code_mask(s);
      const uint32_t r = reverse_complement_code(x, s);
      SCOPED_TRACE(decode_oligo(x, s));
      for (int d = 1; d <= 3; ++d) {
        Codes list;
        if (d == 1) append_one_substitutions(x, s, list);
        if (d == 2) append_two_substitutions(x, s, list);
        if (d == 3) append_three_substitutions(x, s, list);
        const Codes bx = brute_force(x, s, d), br = brute_force(r, s, d);
        // The second half is left out in one case only, one substitution from an oligo that is its
        // own reverse complement.
        const bool r_half = !(d == 1 && r == x);
        // Must stop the test on a mismatch, since the split below steps bx.size() entries into the
        // list. Comparing sorted halves with the scan also shows that no code repeats within a
        // half.
        ASSERT_EQ(list.size(), bx.size() + (r_half ? br.size() : 0)) << d;
        Codes xs(list.begin(), list.begin() + static_cast<long>(bx.size()));
        Codes rs(list.begin() + static_cast<long>(bx.size()), list.end());
        std::sort(xs.begin(), xs.end());
        std::sort(rs.begin(), rs.end());
        EXPECT_EQ(xs, bx) << d;
        if (r_half) {
          EXPECT_EQ(rs, br) << d;
        }
      }
    }
  }
}

TEST(Substitutions, ListSizes) {
  for (int s : {1, 2, 12, 16}) {
    Codes all;
    const uint32_t x = encode_oligo("ACGGTACCTAGGCATA", s);
    append_one_substitutions(x, s, all);
    append_two_substitutions(x, s, all);
    append_three_substitutions(x, s, all);
    EXPECT_LE(all.size(), substitution_list_size(s, 3)) << s;
  }
  // Per strand 16 * 3 = 48, 120 * 9 = 1080 and 560 * 27 = 15120, together 16248, and twice that
  // for both strands.
  EXPECT_EQ(substitution_list_size(16, 3), 32496u);
  EXPECT_EQ(substitution_list_size(12, 3), 13140u);
  EXPECT_EQ(substitution_list_size(5, 1), 30u);
}

TEST(NeighbourIndex, FindsExactlyTheListedMembersOfTheSet) {
  std::mt19937_64 rng(23);
  for (int k : {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 15, 16}) {
    SCOPED_TRACE(k);
    // A set with near neighbours: random seeds and variants of them, and duplicates.
    Codes set;
    for (int i = 0; i < 300; ++i) {
      uint32_t c = static_cast<uint32_t>(rng()) & code_mask(k);
      set.push_back(c);
      for (int v = 0; v < 3; ++v) {
        const uint32_t shift = 2u * static_cast<uint32_t>(rng() % static_cast<unsigned>(k));
        // Changes pile up on c, so a variant is at most three letters from its seed; drawing the
        // same letter again leaves a duplicate.
        c = (c & ~(3u << shift)) | ((static_cast<uint32_t>(rng()) & 3u) << shift);
        set.push_back(rng() % 2 ? c : reverse_complement_code(c, k));
      }
    }
    std::sort(set.begin(), set.end());
    NeighbourIndex index;
    ASSERT_TRUE(index.build(set, k).ok());
    for (int q = 0; q < 60; ++q) {
      const uint32_t query =
          q % 2 ? set[rng() % set.size()] : static_cast<uint32_t>(rng()) & code_mask(k);
      Codes lists;
      append_one_substitutions(query, k, lists);
      append_two_substitutions(query, k, lists);
      append_three_substitutions(query, k, lists);
      const std::set<uint32_t> listed(lists.begin(), lists.end());
      std::set<uint32_t> expected, found;
      // Works on positions, not codes: each copy of a duplicated member has to be reported.
      for (uint32_t p = 0; p < set.size(); ++p)
        if (listed.count(set[p])) expected.insert(p);
      index.for_each_neighbour(query, [&](uint32_t p) { found.insert(p); });
      ASSERT_EQ(found, expected) << decode_oligo(query, k);
    }
    // Among equal members, find gives the first position.
    EXPECT_EQ(index.find(set[5]), std::lower_bound(set.begin(), set.end(), set[5]) - set.begin());
  }
}

// A half shared by thousands of members makes a bucket longer than the piece the
// comparison takes at once: members on either side of a piece's end are found.
TEST(NeighbourIndex, FindsTheMembersOfACrowdedBucket) {
  std::mt19937_64 rng(29);
  constexpr int k = 16;
  const uint32_t left = encode_oligo("ACGTTGCA", 8) << 16;
  Codes set;
  // The shared left half fills the upper 16 bits; only the last eight letters vary.
  for (int i = 0; i < 10000; ++i) set.push_back(left | (static_cast<uint32_t>(rng()) & 0xFFFFu));
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  ASSERT_GT(set.size(), 8192u);
  NeighbourIndex index;
  ASSERT_TRUE(index.build(set, k).ok());
  for (const uint32_t query : {set.front(), set[4095], set[4096], set.back()}) {
    std::set<uint32_t> expected, found;
    const uint32_t reverse = reverse_complement_code(query, k);
    for (uint32_t p = 0; p < set.size(); ++p) {
      const int dq = code_distance(set[p], query), dr = code_distance(set[p], reverse);
      // Distance 0 does not count, so the query itself is expected only if its other strand is one
      // to three letters away.
      if ((dq >= 1 && dq <= 3) || (dr >= 1 && dr <= 3)) expected.insert(p);
    }
    index.for_each_neighbour(query, [&](uint32_t p) { found.insert(p); });
    // Guards against a comparison of nearly empty sets, which would prove little.
    EXPECT_GT(expected.size(), 100u);
    ASSERT_EQ(found, expected) << decode_oligo(query, k);
  }
}

}  // namespace

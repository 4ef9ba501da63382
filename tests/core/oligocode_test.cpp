/*
 * Checks the packing of an oligo into an integer, two bits a letter with the first letter highest,
 * against the same work done on plain text. Fixed cases pin the code values; the later tests then
 * use encode_oligo and decode_oligo as the bridge between the two forms, so look at those cases
 * first when several tests fail. Random codes, random sequences and full enumeration cover reverse
 * complements, rolled windows and short repeats. The generators have fixed seeds, so a failure
 * repeats.
 */
#include "core/oligocode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using testutil::is_acgt;
using testutil::is_period_repeat;
using testutil::reverse_complement;

TEST(OligoCode, CodesAndTheirLetters) {
  struct Case {
    const char* text;
    uint32_t code;
    const char* decoded;
  };
  // A, C, G and T stand for 0 to 3, so ACGT is 0*64 + 1*16 + 2*4 + 3 = 27. AAA and AAAA share code
  // 0, which is why decoding needs the length too.
  const Case cases[] = {
      {"ACGT", 27, "ACGT"}, {"acgt", 27, "ACGT"},
      {"ANGT", 11, "AAGT"},  // a byte that is no nucleotide counts as A
      {"AAAA", 0, "AAAA"},  {"TTTT", 255, "TTTT"},
      {"AAA", 0, "AAA"},    {"TTTTTTTTTTTTTTTT", 4294967295u, "TTTTTTTTTTTTTTTT"},
      {"G", 2, "G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int k = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(encode_oligo(c.text, k), c.code);
    EXPECT_EQ(decode_oligo(c.code, k), c.decoded);
  }
}

TEST(OligoCode, CanonicalOrientation) {
  EXPECT_EQ(canonical_code(encode_oligo("TTTT", 4), 4), 0u);   // that of AAAA
  EXPECT_EQ(canonical_code(encode_oligo("ACGT", 4), 4), 27u);  // its own reverse complement
  // TTTG is 254 and its reverse complement CAAA is 64; the smaller code wins.
  EXPECT_EQ(canonical_code(encode_oligo("TTTG", 4), 4), encode_oligo("CAAA", 4));
}

TEST(OligoCode, WordReverseComplementMatchesTheTextForEveryLength) {
  EXPECT_EQ(reverse_complement("ACGTN"), "NACGT");
  EXPECT_EQ(reverse_complement("acgg"), "CCGT");
  std::mt19937_64 rng(7);
  for (int k = 1; k <= kMaxCodeLength; ++k) {
    SCOPED_TRACE(k);
    for (int n = 0; n < 200; ++n) {
      const uint32_t code = static_cast<uint32_t>(rng()) & code_mask(k);
      const std::string text = decode_oligo(code, k);
      const uint32_t rc = encode_oligo(reverse_complement(text), k);
      ASSERT_EQ(reverse_complement_code(code, k), rc) << text;
      ASSERT_EQ(canonical_code(code, k), std::min(code, rc)) << text;
    }
  }
}

// Every pass over a genome rolls its windows with RollingOligo: its codes must be those of
// the window coded on its own, for valid windows, and of k letters always, so that a table
// lookup stays in range also for the windows that hold another byte.
TEST(OligoCode, RolledWindowsMatchWindowsCodedOneByOne) {
  std::mt19937_64 rng(11);
  const char letters[] = "ACGTacgtN\r>\xff";
  for (int k = 1; k <= kMaxCodeLength; ++k) {
    SCOPED_TRACE(k);
    std::string seq(400, 'A');
    // About five draws in six take one of the eight nucleotide letters, the others one of all
    // twelve, so roughly one byte in 18 breaks a window and long valid stretches remain.
    for (char& c : seq) c = letters[rng() % (rng() % 6 == 0 ? 12 : 8)];
    RollingOligo<true> window(k);
    for (size_t p = 0; p < seq.size(); ++p) {
      const bool valid = window.push(static_cast<unsigned char>(seq[p]));
      // Checked before validity, since the bound must hold for broken and unfilled windows too.
      // The comparison needs 64 bits: code_space(16) is 2^32, one more than uint32_t can hold.
      ASSERT_LE(uint64_t{window.forward()}, code_space(k) - 1);
      ASSERT_LE(uint64_t{window.reverse()}, code_space(k) - 1);
      // The length test comes first: it keeps the start p + 1 - k from wrapping below zero. With k
      // = 4 the first full window ends at p = 3 and starts at 0.
      const bool expected =
          p + 1 >= static_cast<size_t>(k) &&
          is_acgt(seq.substr(p + 1 - static_cast<size_t>(k), static_cast<size_t>(k)));
      ASSERT_EQ(valid, expected) << p;
      if (!valid) continue;
      const std::string w = seq.substr(p + 1 - static_cast<size_t>(k), static_cast<size_t>(k));
      ASSERT_EQ(window.forward(), encode_oligo(w, k));
      ASSERT_EQ(window.reverse(), encode_oligo(reverse_complement(w), k));
    }
    std::vector<std::pair<size_t, uint32_t>> expected, rolled;
    for (size_t p = 0; p + static_cast<size_t>(k) <= seq.size(); ++p) {
      const std::string w = seq.substr(p, static_cast<size_t>(k));
      if (is_acgt(w)) expected.emplace_back(p, canonical_code(encode_oligo(w, k), k));
    }
    // The callback gets the start of a window, whereas push above answers at its last letter.
    for_each_canonical_window(seq.data(), seq.size(), k,
                              [&](size_t p, uint32_t code) { rolled.emplace_back(p, code); });
    EXPECT_EQ(rolled, expected);
  }
}

TEST(OligoCode, SimpleSequenceRepeatsOfPeriodOneToFour) {
  struct Case {
    const char* text;
    bool one, two, three, four;
  };
  const Case cases[] = {
      {"AAAAAAAA", true, true, true, true},
      {"AAAAAAAC", false, false, false, false},
      {"ACACACAC", false, true, false, true},
      {"CACACACA", false, true, false, true},
      {"ACACACAA", false, false, false, false},
      {"ACGACGAC", false, false, true, false},
      {"ACGACGAA", false, false, false, false},
      {"AACGAACG", false, false, false, true},
      {"AACGAACC", false, false, false, false},
      {"ACGT", false, false, false, true},  // no pair to compare at period 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_period_repeat(c.text, 1), c.one);
    EXPECT_EQ(is_period_repeat(c.text, 2), c.two);
    EXPECT_EQ(is_period_repeat(c.text, 3), c.three);
    EXPECT_EQ(is_period_repeat(c.text, 4), c.four);
    const int k = static_cast<int>(std::string(c.text).size());
    // One period is enough: ACACACAC fails at 1 and 3 but counts through 2 and 4.
    EXPECT_EQ(is_simple_repeat_code(encode_oligo(c.text, k), k),
              c.one || c.two || c.three || c.four);
  }
  // The code test against the text tests, for every oligo up to 8 letters.
  for (int k = 1; k <= 8; ++k) {
    for (uint64_t c = 0; c < code_space(k); ++c) {
      const std::string t = decode_oligo(static_cast<uint32_t>(c), k);
      const bool text = is_period_repeat(t, 1) || is_period_repeat(t, 2) ||
                        is_period_repeat(t, 3) || is_period_repeat(t, 4);
      ASSERT_EQ(is_simple_repeat_code(static_cast<uint32_t>(c), k), text) << t;
    }
  }
  // This oligo repeats ACGTTGCA at period 8, beyond the four periods that count as simple.
  EXPECT_FALSE(is_simple_repeat_code(encode_oligo("ACGTTGCAACGTTGCA", 16), 16));
  EXPECT_TRUE(is_simple_repeat_code(encode_oligo("ACGTACGTACGTACGT", 16), 16));
}

}  // namespace

/*
 * Checks the conversion between DNA text and numeric codes. Letters take two bits each, A=0, C=1,
 * G=2, T=3, with the first letter highest, so 16 of them fill a uint32_t. Fixed examples pin the
 * text functions first; the later tests then use text functions as the reference for the versions
 * that work on codes or roll along a sequence.
 */
#include "oligocode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stringhandle.h"

namespace {

TEST(OligoCode, CodesAndTheirLetters) {
  struct Case {
    const char* text;
    uint32_t code;
    const char* decoded;
  };
  // ACGT is 0*64 + 1*16 + 2*4 + 3 = 27; with N read as A the 16 drops out and 11 is left. AAA and
  // AAAA share code 0, so decoding needs the length k.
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
    EXPECT_EQ(patterntoindex(c.text, k), c.code);
    EXPECT_EQ(indextopattern(c.code, k), c.decoded);
  }
}

TEST(OligoCode, CanonicalOrientation) {
  EXPECT_EQ(getreversedindex("TTTT"), 0u);
  EXPECT_EQ(getreversedindex("AAAA"), 0u);
  EXPECT_EQ(getreversedindex("ACGT"), 27u);  // its own reverse complement

  uint32_t index = 0;
  char last = 0;
  getreversedindexandchar("TTTG", index, last);  // CAAA (64) is smaller than TTTG (254)
  EXPECT_EQ(index, 16u);                         // CAA
  EXPECT_EQ(last, 'A');

  uint32_t i = 0, j = 0;
  // The pattern is split in half: j codes the first eight letters, i the last eight. CCCCCCCC is
  // the bit pair 01 eight times, (4^8 - 1) / 3 = 21845.
  getpatternmatrixindex("AAAAAAAACCCCCCCC", i, j);
  EXPECT_EQ(j, 0u);
  EXPECT_EQ(i, 21845u);
  getpatternmatrixindex("ACGTTGCA", i, j);
  EXPECT_EQ(j, patterntoindex("ACGT", 4));
  EXPECT_EQ(i, patterntoindex("TGCA", 4));
}

TEST(OligoCode, WordReverseComplementMatchesTheTextForEveryLength) {
  std::mt19937_64 rng(7);
  for (int k = 1; k <= kMaxCodeLength; ++k) {
    SCOPED_TRACE(k);
    for (int n = 0; n < 200; ++n) {
      // A code of k letters has nothing above its low 2k bits, so the random word is masked down
      // to them.
      const uint32_t code = static_cast<uint32_t>(rng()) & code_mask(k);
      const std::string text = indextopattern(code, k);
      const uint32_t rc = patterntoindex(getreversecomplement(text), k);
      ASSERT_EQ(reverse_complement_code(code, k), rc) << text;
      ASSERT_EQ(canonical_code(code, k), std::min(code, rc)) << text;
    }
  }
}

TEST(OligoCode, RolledWindowsMatchWindowsCodedOneByOne) {
  std::mt19937_64 rng(11);
  const char letters[] = "ACGTacgtN\r";
  for (int k = 1; k <= kMaxCodeLength; ++k) {
    SCOPED_TRACE(k);
    std::string seq(300, 'A');
    // One draw in eight picks from all ten letters, so about one letter in 40 is N or a carriage
    // return, enough to interrupt the rolling at irregular places.
    for (char& c : seq) c = letters[rng() % (rng() % 8 == 0 ? 10 : 8)];
    std::vector<std::pair<size_t, uint32_t>> expected, rolled;
    for (size_t p = 0; p + static_cast<size_t>(k) <= seq.size(); ++p) {
      const std::string w = seq.substr(p, static_cast<size_t>(k));
      if (issegmentvalid(w)) expected.emplace_back(p, patterntoindex(w, k));
    }
    for_each_valid_window(seq.data(), seq.size(), k,
                          [&](size_t p, uint32_t code) { rolled.emplace_back(p, code); });
    EXPECT_EQ(rolled, expected);
  }
}

}  // namespace

namespace {

TEST(OligoCode, SimpleRepeatTestOnCodesAgreesWithTheTextTests) {
  for (int k = 1; k <= 8; ++k) {
    for (uint64_t c = 0; c < code_space(k); ++c) {
      const std::string t = indextopattern(static_cast<uint32_t>(c), k);
      const bool text = isonessr(t) || istwossr(t) || isthreessr(t) || isfourssr(t);
      ASSERT_EQ(is_simple_repeat_code(static_cast<uint32_t>(c), k), text) << t;
    }
  }
  // A repeated unit of eight letters is not simple, one of four is. Length 16 has 2^32 codes,
  // hence two samples instead of the full loop.
  EXPECT_FALSE(is_simple_repeat_code(patterntoindex("ACGTTGCAACGTTGCA", 16), 16));
  EXPECT_TRUE(is_simple_repeat_code(patterntoindex("ACGTACGTACGTACGT", 16), 16));
}

}  // namespace

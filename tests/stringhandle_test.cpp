/*
 * Checks string helpers for file names and nucleotide text against tables of inputs and expected
 * results. The tests share no state, and a failed expectation doesn't stop the rows after it.
 */
#include "stringhandle.h"

#include <gtest/gtest.h>

namespace {

TEST(StringHandle, ReplacesTheLastCharactersOfAName) {
  struct Case {
    const char* source;
    const char* suffix;
    const char* expected;
  };
  // The "abc" row is the boundary: a suffix as long as the name replaces it whole, while one
  // letter less makes it an append.
  const Case cases[] = {
      {"genome.fa", ".up", "genome.up"},
      {"genome.fasta", ".up", "genome.fa.up"},  // the name keeps its length
      {"data/chr1.fa", ".rt", "data/chr1.rt"},
      {"abc", ".nu", ".nu"},
      {"ab", ".nu", "ab.nu"},  // shorter than the suffix: appended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(strreplaceright(c.source, c.suffix), c.expected);
  }
}

TEST(StringHandle, ReverseComplementIsUpperCaseWithNForOtherBytes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "A\rc" is read backwards: c gives G, the carriage return N, and A gives T.
  const Case cases[] = {{"ACGTN", "NACGT"}, {"acgg", "CCGT"}, {"", ""}, {"A\rc", "GNT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(getreversecomplement(c.in), c.out);
  }
}

TEST(StringHandle, SegmentIsValidOnlyWithNucleotideLetters) {
  struct Case {
    const char* text;
    bool valid;
  };
  // N is refused here although getreversecomplement emits it, so its result can fail this check.
  const Case cases[] = {{"acgT", true},  {"", true},       {"ACNT", false},
                        {"AC T", false}, {"ACG\r", false}, {"ACGU", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(issegmentvalid(c.text), c.valid);
  }
}

TEST(StringHandle, SimpleSequenceRepeatsOfPeriodOneToFour) {
  struct Case {
    const char* text;
    bool one, two, three, four;
  };
  // The text needn't be whole units: "ACGACGAC" passes at period 3 because its first five letters
  // equal its last five, though the final unit is cut short.
  const Case cases[] = {
      {"AAAAAAAA", true, true, true, true},
      {"AAAAAAAC", false, false, false, false},
      {"AAAAaAAA", false, false, false, false},  // compared as bytes, case and all
      {"ACACACAC", false, true, false, true},
      {"CACACACA", false, true, false, true},
      {"ACACACAA", false, false, false, false},
      {"ACGACGAC", false, false, true, false},
      {"ACGACGAA", false, false, false, false},
      {"AACGAACG", false, false, false, true},
      {"AACGAACC", false, false, false, false},
      {"ACGT", false, false, false, true},  // no pair to compare at period 4
      {"AC", false, true, true, true},
  };
  for (const Case& c : cases) {
    // The expectations below compare bare booleans, so without this trace a failure wouldn't show
    // which text caused it.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isonessr(c.text), c.one);
    EXPECT_EQ(istwossr(c.text), c.two);
    EXPECT_EQ(isthreessr(c.text), c.three);
    EXPECT_EQ(isfourssr(c.text), c.four);
  }
}

}  // namespace

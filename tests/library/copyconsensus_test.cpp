#include "library/copyconsensus.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Ten copies of one element, alike but for a few columns where most copies hold an
// ambiguity code of the genome: the library takes a base there, the one most copies hold
// among those the code stands for, or among all four when they hold none of those; a
// column of N alone stays N.
TEST(CopyConsensus, AmbiguityCodesResolveToTheBaseTheCopiesHoldMost) {
  std::mt19937_64 rng(7);
  const std::string element = testutil::random_letters(rng, 240);
  struct Column {
    size_t at;
    std::string letters;  // of the ten copies, in order
    char expected;
  };
  const Column columns[] = {
      {60, "BBBBBBBCCT", 'C'},   // C and T stand under B; C is held more
      {90, "RRRRRRGGGC", 'G'},   // among A and G, G; the C counts for nothing
      {120, "YYYYYYYYAA", 'A'},  // no copy holds C or T: the base held most of all four
      {150, "NNNNNNNNNN", 'N'},  // no base at all
      {180, "SSSSSSSSSS", 'N'},
  };
  std::vector<std::string> copies(10, element);
  for (const Column& c : columns)
    for (size_t i = 0; i < copies.size(); ++i) copies[i][c.at] = c.letters[i];
  bool open[2];
  const std::string consensus = aligned_consensus(copies, open);
  ASSERT_EQ(consensus.size(), element.size());
  for (const Column& c : columns) {
    SCOPED_TRACE(c.letters);
    EXPECT_EQ(consensus[c.at], c.expected);
  }
  EXPECT_EQ(consensus.find_first_not_of("ACGTN"), std::string::npos) << consensus;
}

}  // namespace

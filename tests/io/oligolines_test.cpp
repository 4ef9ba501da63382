/*
 * Checks how one line of an oligo file is parsed and how a reader walks through a whole file of
 * such lines. Single lines go through parse_oligo_line() with a format for one or two numbers
 * after an oligo of 4 letters, and the returned text, empty on success, is compared in full. The
 * reader is then run over a small file, where a bad line makes next() return false and leaves the
 * reason in status().
 */
#include "io/oligolines.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(OligoLines, CountAndAssignmentLinesAreReadAlike) {
  struct Case {
    const char* name;
    std::string line;
    bool assignment;
    std::string error;  // empty: the line is read
    uint64_t first = 0, second = 0;
  };
  // Both limits are tried at the last accepted value and one above it: 4294967295 is 2^32 - 1 for
  // a count, 2147483647 is 2^31 - 1 for a cloud number.
  const Case cases[] = {
      {"count", "ACGT 17", false, "", 17},
      {"anything after the number is not read", "ACGT 17\tremark", false, "", 17},
      {"largest count", "ACGT 4294967295", false, "", 4294967295u},
      {"count beyond 32 bits", "ACGT 4294967296", false, "the count is larger than 4294967295"},
      {"no count", "ACGT x", false, "the count is not a number"},
      {"empty line", "", false, "the oligo is not 4 letters A, C, G, T"},
      {"short oligo", "ACG 5", false, "the oligo is not 4 letters A, C, G, T"},
      {"long oligo", "ACGTA 5", false, "no blank after the oligo of 4 letters"},
      {"other letter", "ACNT 5", false, "the oligo is not 4 letters A, C, G, T"},
      {"lower case", "acgt 5", false, "the oligo is not 4 letters A, C, G, T"},
      {"assignment", "ACGT 3 250", true, "", 3, 250},
      {"largest cloud", "ACGT 2147483647 1", true, "", 2147483647, 1},
      {"cloud beyond the signed range", "ACGT 2147483648 1", true,
       "the cloud number is larger than 2147483647"},
      {"count beyond 32 bits, assignment", "ACGT 1 4294967296", true,
       "the count is larger than 4294967295"},
      {"no blank after the cloud", "ACGT 1", true, "no blank after the cloud number"},
      {"cloud not a number", "ACGT x 5", true, "the cloud number is not a number"},
      {"count not a number", "ACGT 1 ", true, "the count is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OligoLine line;
    const std::string error = parse_oligo_line(
        c.line, c.assignment ? assignment_line_format(4) : count_line_format(4), line);
    EXPECT_EQ(error, c.error);
    // After a refusal only the message counts; what `line` then holds is not checked.
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.oligo, "ACGT");
    EXPECT_EQ(line.numbers[0], c.first);
    // An assignment line holds the cloud number first and the count second: "ACGT 3 250" gives 3
    // and 250.
    if (c.assignment) {
      EXPECT_EQ(line.numbers[1], c.second);
    }
  }
}

TEST(OligoLines, ReaderNamesTheFileAndLineOfAFault) {
  testutil::TempDir dir;
  testutil::write_file(dir / "counts.txt", "ACGT 5\r\nACGA 6\nACG 1\n");
  OligoFileReader in(count_line_format(4));
  ASSERT_TRUE(in.open(dir / "counts.txt", "the count file").ok());
  OligoLine line;
  ASSERT_TRUE(in.next(line));  // a carriage return after the number is not read
  EXPECT_EQ(line.numbers[0], 5u);
  ASSERT_TRUE(in.next(line));
  // "ACG 1" has 3 letters where the format wants 4. Lines are numbered from 1, hence
  // "counts.txt:3" in the message.
  EXPECT_FALSE(in.next(line));
  EXPECT_NE(in.status().detail().find("counts.txt:3: the oligo is not 4 letters"),
            std::string::npos)
      << in.status().detail();

  OligoFileReader missing(count_line_format(4));
  const Status opened = missing.open(dir / "absent.txt", "the count file");
  EXPECT_NE(opened.detail().find("cannot open the count file '"), std::string::npos);
}

}  // namespace

// Reading the repeat library a user brings: what its headers and letters give, and the
// libraries it refuses, each named with its line.
#include "library/givenlibrary.h"

#include <gtest/gtest.h>

#include "test_util.h"

using testutil::TempDir;

// The name runs up to '#' and the class from there to the first space or tab, so the rest of the
// header is dropped; a header with no '#', or with nothing after it, gets the class Unknown.
TEST(GivenLibrary, ReadsNamesClassesAndLetters) {
  TempDir dir;
  // Sequence lines are joined, raised to capitals and U read as T, so acgtac and GTU give
  // ACGTACGTT; the ambiguity codes R and Y each become N.
  testutil::write_gzip(dir / "lib.fa.gz",
                       ">L1HS#LINE/L1 full-length\nacgtac\nGTU\n"
                       ">AluY#SINE\tAlu subfamily\nACRYGTACGT\n"
                       ">MER1\nACGTNNACGT\n"
                       ">odd#\nACGT\n");
  std::vector<FamilyConsensus> lib;
  ASSERT_TRUE(read_given_library(dir / "lib.fa.gz", lib).ok());
  // Stops the test on another count, since the loop below indexes the four wanted rows by the
  // library's size.
  ASSERT_EQ(lib.size(), 4u);
  const struct {
    const char *name, *repeat_class, *sequence;
  } want[] = {{"L1HS", "LINE/L1", "ACGTACGTT"},
              {"AluY", "SINE", "ACNNGTACGT"},
              {"MER1", "Unknown", "ACGTNNACGT"},
              {"odd", "Unknown", "ACGT"}};
  for (size_t e = 0; e < lib.size(); ++e) {
    EXPECT_EQ(lib[e].given_name, want[e].name);
    EXPECT_EQ(lib[e].repeat_class, want[e].repeat_class);
    EXPECT_EQ(lib[e].sequence, want[e].sequence);
  }
}

// The ambiguity case holds 12 codes among 14 letters, only A and C being plain bases. The case of
// an entry too long spells out 200001 and 200000, so a change of kLongestGivenEntry must be made
// in that text too.
TEST(GivenLibrary, RefusesWhatIsNoRepeatLibrary) {
  TempDir dir;
  const struct Case {
    const char* what;
    // A std::string, so that the binary case can hold zero bytes; it passes its length, 8, because
    // a plain literal would end at the first of them.
    std::string bytes;
    // A part of the message, searched for within the whole.
    std::string error;
  } cases[] = {
      {"empty", "", "the library '" + dir / "lib.fa" + "' is empty"},
      {"binary",
       std::string("\x7f"
                   "ELF\0\0\x01\x02",
                   8),
       "is not FASTA"},
      {"a protein, named without its class", ">p1#LINE\nACGT\n>ORF2#LINE/L1\nMKLLEPQRSTVW\n",
       "line 4 (entry 'ORF2'): 'L'"},
      {"a protein of letters that are nucleotide codes too", ">p\nACDKMSVRRWHHYY\n",
       "line 1 (entry 'p'): most of its letters are ambiguity codes"},
      {"an alignment gap", ">a\nACGT\nAC-GT\n", "line 3 (entry 'a'): '-'"},
      {"a digit", ">a\nACGT1\n", "line 2 (entry 'a'): '1'"},
      {"two records of one name", ">a#LINE\nACGT\n>b\nAC\n>a#SINE\nGG\n",
       "two entries named 'a' (lines 1 and 5)"},
      {"one name twice as the reader sees it", ">a x\nACGT\n>a y\nAC\n",
       "two records named 'a'; record names must differ (lines 1 and 3)"},
      {"a name without a letter", ">x\nAC\n>123#LINE\nACGT\n",
       "line 3: the name '123' holds no letter"},
      {"a class without a name", ">#LINE\nACGT\n", "line 1: the name '' holds no letter"},
      {"a name too long", ">x\nAC\n>" + std::string(kLongestGivenName + 1, 'a') + "#LINE\nAC\n",
       "line 3: the name or class of 'aaaa"},
      {"an entry with no letters", ">a\n>b\nACGT\n", "line 1 (entry 'a') holds no sequence"},
      {"an entry too long", ">big\n" + std::string(kLongestGivenEntry + 1, 'A') + "\n",
       "(entry 'big') holds 200001 letters; entries of at most 200000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::write_file(dir / "lib.fa", c.bytes);
    // New for each case, so that the emptiness checked below is that of this read, even where
    // valid records come before the refused one.
    std::vector<FamilyConsensus> lib;
    const Status read = read_given_library(dir / "lib.fa", lib);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.detail().find(c.error), std::string::npos) << read.detail();
    EXPECT_NE(read.detail().find("the library '" + dir / "lib.fa" + "'"), std::string::npos);
    EXPECT_TRUE(lib.empty());
  }
  std::vector<FamilyConsensus> lib;
  const Status missing = read_given_library(dir / "none.fa", lib);
  EXPECT_NE(missing.detail().find("cannot open the library"), std::string::npos)
      << missing.detail();
}

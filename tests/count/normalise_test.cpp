/*
 * Checks the filter that strips FASTA text to its sequence letters, and the functions that run it
 * over whole files. The filter works chunk by chunk and carries its place in a FilterState, so
 * several tests cut the same text at every position and expect the same result. The file tests
 * compare the output with a plain reference, and also pin the progress text, the reuse of an
 * existing output file and the errors for an absent genome.
 */
#include "count/normalise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

std::string filter_whole(const std::string& fasta, bool upper) {
  // The filter only drops or changes bytes, so a buffer as long as the input is enough; n is the
  // length it kept.
  std::string out(fasta.size(), '\0');
  FilterState state;
  const size_t n = filter_fasta_chunk(fasta.data(), fasta.size(), out.data(), state,
                                      upper ? LetterCase::upper : LetterCase::kept);
  out.resize(n);
  return out;
}

TEST(Normalise, FilterDropsHeadersAndLineFeedsOnly) {
  struct Case {
    const char* name;
    std::string fasta, plain, upper;
  };
  // Upper case is a shift by 32 from the letter a upwards, not a test for letters: 0x7B becomes
  // 0x5B. Carriage returns survive in sequence lines, but go with the header in a header line.
  const Case cases[] = {
      {"two records", ">r1 x\nACGT\nGG\n>r2\nTT\nAC\n", "ACGTGGTTAC", "ACGTGGTTAC"},
      {"lower case and N", ">r\nacgtn\nNNac\n", "acgtnNNac", "ACGTNNNAC"},
      {"CRLF is kept", ">r\r\nAC\r\nGT\r\n", "AC\rGT\r", "AC\rGT\r"},
      {"a > inside a line opens a header", ">r\nACG>junk\nTT\n", "ACGTT", "ACGTT"},
      {"no final line feed", ">r\nAC", "AC", "AC"},
      {"bytes 0x7B to 0x7F shift too", ">r\n{|}~\n", "{|}~", "[\\]^"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_whole(c.fasta, false), c.plain);
    EXPECT_EQ(filter_whole(c.fasta, true), c.upper);
  }
}

// A header that holds a carriage return no line feed follows is a line of an old Mac file
// (the whole file would be one header): found wherever the chunks are cut, on the line of
// its first such carriage return. CRLF, and a carriage return in a sequence line or at the
// very end, are none.
TEST(Normalise, LoneCarriageReturnsInHeadersAreFoundAcrossChunks) {
  struct Case {
    std::string fasta;
    bool lone;
    size_t at;  // of the first such carriage return, in the whole text
  };
  // In the last case the first carriage return is followed by another, not by a line feed, so it
  // counts as lone. One at the very end has no next byte to judge it by.
  const Case cases[] = {
      {">a\rACGTACGT\rACGT\r", true, 2},
      {">a\nACGT\n>b x\ryy\rAC\n", true, 12},
      {">a\r\nACGT\r\n>b\r\nAC\r\n", false, 0},
      {">a\nAC\rGT\n", false, 0},
      {">a\r", false, 0},
      {">a\r\r\n", true, 2},
  };
  for (const Case& c : cases) {
    // Cuts at 0 and at the full length make one chunk empty, which must not disturb the state.
    for (size_t cut = 0; cut <= c.fasta.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(c.fasta) + " cut at " + std::to_string(cut));
      std::string out(c.fasta.size(), '\0');
      FilterState state;
      filter_fasta_chunk(c.fasta.data(), cut, out.data(), state, LetterCase::kept);
      // Kept before the second call, because lone_at counts from the start of the chunk in which
      // the carriage return was found.
      const bool first = state.lone_carriage_return;
      const size_t first_at = state.lone_at;
      filter_fasta_chunk(c.fasta.data() + cut, c.fasta.size() - cut, out.data(), state,
                         LetterCase::kept);
      EXPECT_EQ(state.lone_carriage_return, c.lone);
      const auto line_of = [&](size_t at) {
        return std::count(c.fasta.begin(), c.fasta.begin() + static_cast<long>(at), '\n');
      };
      if (c.lone) {
        // Only the line is compared. With a cut just after the carriage return, the byte that
        // settles it is in the second chunk, and a position there still lies on the same line.
        EXPECT_EQ(line_of(first ? first_at : cut + state.lone_at), line_of(c.at));
      }
    }
  }
}

TEST(Normalise, HeaderStateCarriesAcrossChunks) {
  const std::string fasta = ">first record with a long header\nACGTAC\n>second\nGGTTAA\n";
  const std::string whole = filter_whole(fasta, false);
  for (size_t cut = 0; cut <= fasta.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string out(fasta.size(), '\0');
    FilterState state;
    size_t n = filter_fasta_chunk(fasta.data(), cut, out.data(), state, LetterCase::kept);
    // Goes on writing at n with the same state; a fresh state would take the rest of a cut header
    // for sequence.
    n += filter_fasta_chunk(fasta.data() + cut, fasta.size() - cut, out.data() + n, state,
                            LetterCase::kept);
    out.resize(n);
    EXPECT_EQ(out, whole);
  }
}

TEST(Normalise, WholeFileInChunksOfOneMillionBytes) {
  TempDir dir;
  std::mt19937_64 rng(3);
  const std::string fasta = testutil::random_fasta(rng, 2600000, false);
  write_file(dir / "g.fa", fasta);
  testing::internal::CaptureStdout();
  // Both letter cases are made from the same genome, which is longer than two chunks.
  ASSERT_TRUE(normalise_genome(dir / "g.fa", dir / "g.up", LetterCase::upper).ok());
  ASSERT_TRUE(normalise_genome(dir / "g.fa", dir / "g.nu", LetterCase::kept).ok());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file(dir / "g.nu"), testutil::naive_normalise(fasta, false));
  EXPECT_EQ(read_file(dir / "g.up"), testutil::naive_normalise(fasta, true));
}

TEST(Normalise, ProgressOfAnExactMultipleOfTheChunk) {
  TempDir dir;
  // There is no header, and letters before any header are kept, so all 2000000 bytes are written.
  write_file(dir / "g.fa", std::string(2000000, 'A'));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(normalise_genome(dir / "g.fa", dir / "g.nu", LetterCase::kept).ok());
  const std::string out = testing::internal::GetCapturedStdout();
  // Two full reads do not reveal the end of the file; a third, empty one does and is counted as a
  // loop. An empty file therefore reports one loop.
  EXPECT_NE(out.find("Loop 3:\nonly read 0 data because the end of the file!\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Total 3 Loops. \nTotal write 2000000 data. \n"), std::string::npos);

  write_file(dir / "empty.fa", "");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(normalise_genome(dir / "empty.fa", dir / "empty.nu", LetterCase::kept).ok());
  const std::string empty = testing::internal::GetCapturedStdout();
  EXPECT_NE(empty.find("Total 1 Loops. \nTotal write 0 data. \n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "empty.nu"), "");
}

TEST(Normalise, ExistingFileIsReusedAndFailureLeavesNothing) {
  TempDir dir;
  write_file(dir / "g.fa", ">r\nACGT\n");
  // Not what g.fa would give, which is ACGT: the file is taken because it exists, and the silence
  // checked below shows that nothing was made anew.
  write_file(dir / "g.nu", "CACHED");
  FilePtr f;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(open_normalised(dir / "g.fa", dir / "g.nu", LetterCase::kept, f).ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no normalisation ran
  ASSERT_TRUE(f);

  FilePtr missing;
  testing::internal::CaptureStdout();
  const Status st =
      open_normalised(dir / "absent.fa", dir / "absent.up", LetterCase::upper, missing);
  // One fixed text is printed at once, while another travels in the status along with a detail
  // that names the file.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kFileNotExist);
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(missing);
  EXPECT_EQ(st.message(), kFileNotOpened);
  EXPECT_NE(st.detail().find("absent.fa"), std::string::npos) << st.detail();
  // The failed call must not leave an absent.up behind, since a later run would take it for a
  // finished file.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"g.fa", "g.nu"}));
}

}  // namespace

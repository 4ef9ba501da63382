/*
 * Exercises control file parsing, chunked reading and output files on real paths, mostly in
 * temporary directories. Parser tests write a text to disk, run one of the two readers on it, then
 * compare the filled settings or search the error message for a fragment. Reading tests pass
 * explicit offsets and check both the status and the byte count. Output tests check what is left
 * behind after success, failure or abandonment.
 */
#include "readfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// With its switches at 0, each of these texts is a complete control file for its reader.
const char kCountsOff[] = "#CALCOUNTS > 0\n";
const char kCloudsOff[] = "#GETORVELS > 0\n#DISSECTION > 0\n";

// The name Controlfile matters: the rejection test looks for it in the error message. The
// directory stays in scope until the reader has returned.
ControlStatus read_counts(const std::string& text, CountsSettings& s, std::string& error) {
  TempDir dir;
  write_file(dir / "Controlfile", text);
  return ReadCountsControlfile(dir / "Controlfile", s, error);
}

ControlStatus read_orvels(const std::string& text, OrvelsSettings& s, std::string& error) {
  TempDir dir;
  write_file(dir / "Controlfile", text);
  return ReadOrvelsControlfile(dir / "Controlfile", s, error);
}

// One text combines the line forms, so each expected value also shows that the neighbouring lines
// did not disturb it. In the chunk line the words between key and arrow are passed over and the
// number ends at the next blank, giving 1000.
TEST(ControlFile, ReadsTheLineSyntax) {
  const std::string text =
      "Remarks without a hash sign are comments: OligoSize > 99\n"
      "Label #OligoSize > 7\n"                               // text before the "#"
      "#CALCHUNCKSIZE the chunk in bytes > 1000 a remark\n"  // description and remark
      "#oligosize > 5\n"                                     // keys are case-sensitive
      "#  GENOMESIZE   >   3000000000\n"                     // above the signed 32-bit range
      "#CALCOUNTS > 2\r\n"                                   // CRLF, and 2 is on as well
      "#CountGenome > my genome.fa\n"                        // the value ends at a blank
      "#OligoSets > counts.txt\n"
      "#OligoSize > 9\n";  // the last occurrence wins
  CountsSettings s;
  std::string error;
  ASSERT_EQ(read_counts(text, s, error), ControlStatus::ok) << error;
  EXPECT_EQ(s.size, 9);
  EXPECT_EQ(s.m_nChunksize, 1000);
  EXPECT_EQ(s.m_nGenomesize, 3000000000u);
  EXPECT_EQ(s.m_nCounts, 2);
  EXPECT_EQ(s.pchGenome, "my");
  EXPECT_EQ(s.pchCountfile, "counts.txt");
}

// Both readers get the same text and must pass over each other's keys without an error. Values are
// stored although the switches are 0: being off makes a stage's keys optional, not ignored.
TEST(ControlFile, EachReaderKeepsToItsOwnKeys) {
  const std::string long_name(300, 'x');
  const std::string text = std::string(kCountsOff) + kCloudsOff +
                           "#WindowSize > 100\n#GenomeInput > " + long_name + "\n" +
                           "#GENOMESIZE > 1099511627776\n";
  CountsSettings c;
  OrvelsSettings o;
  std::string error;
  ASSERT_EQ(read_counts(text, c, error), ControlStatus::ok) << error;
  ASSERT_EQ(read_orvels(text, o, error), ControlStatus::ok) << error;
  EXPECT_EQ(c.m_nCounts, 0);
  EXPECT_EQ(c.m_nGenomesize, uint64_t{1} << 40);
  EXPECT_EQ(o.windowsize, 100);
  EXPECT_EQ(o.pchGenome, long_name);  // names of any length
  EXPECT_EQ(o.m_nGetclouds, 0);
}

TEST(ControlFile, SwitchedOffStagesNeedNoKeys) {
  CountsSettings c;
  OrvelsSettings o;
  std::string error;
  EXPECT_EQ(read_counts(kCountsOff, c, error), ControlStatus::ok) << error;
  EXPECT_EQ(read_orvels(kCloudsOff, o, error), ControlStatus::ok) << error;
}

TEST(ControlFile, RejectsFaultsNamingTheKeyOrLine) {
  const std::string counting =
      "#CALCOUNTS > 1\n#OligoSize > 12\n#CALCHUNCKSIZE > 1000\n#GENOMESIZE > 5000\n"
      "#CountGenome > g.fa\n#OligoSets > c.txt\n";
  struct Case {
    std::string name, text, error;
  };
  // Two numbers sit one past their limit: 2147483648 is 2^31, too large for a signed 32-bit int,
  // and 18446744073709551616 is 2^64. The chunk of 11 is refused only because the base text sets
  // OligoSize to 12, so that check depends on two keys.
  const std::vector<Case> cases = {
      {"no switch", "#OligoSize > 12\n", "missing key \"CALCOUNTS\""},
      {"missing key of a switched-on stage", "#CALCOUNTS > 1\n#OligoSize > 12\n",
       "missing key \"CALCHUNCKSIZE\""},
      {"letters in a number", counting + "#OligoSize > 12a\n",
       ":7: value \"12a\" of key \"OligoSize\""},
      {"sign", counting + "#CALCHUNCKSIZE > -5\n", ":7: value \"-5\""},
      {"empty number", counting + "#OligoSize >\n", ":7: value \"\" of key \"OligoSize\""},
      {"above 32 bits", counting + "#CALCHUNCKSIZE > 2147483648\n", "\"2147483648\""},
      {"above 64 bits", counting + "#GENOMESIZE > 18446744073709551616\n",
       "\"18446744073709551616\""},
      {"no blank after the key", counting + "#OligoSize\n",
       ":7: key \"OligoSize\" is not followed by a blank"},
      {"no arrow", counting + "#OligoSize 12\n", ":7: setting line of key \"OligoSize\" has no"},
      {"length below 1", counting + "#OligoSize > 0\n", "OligoSize is 0; it must be at least 1"},
      {"chunk below the length", counting + "#CALCHUNCKSIZE > 11\n",
       "CALCHUNCKSIZE is 11; it must be at least 12"},
      {"empty file name", counting + "#OligoSets >\n", "key \"OligoSets\" has an empty file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are fresh for each case, so no value from an earlier one can hide a missing key.
    CountsSettings s;
    std::string error;
    EXPECT_EQ(read_counts(c.text, s, error), ControlStatus::invalid);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_NE(error.find("Controlfile"), std::string::npos) << error;
  }
}

TEST(ControlFile, RejectsCloudSettingsThatCannotWork) {
  const std::string clouds =
      "#GETORVELS > 1\n#DISSECTION > 1\n#OligoSize > 12\n#ENDTHRESHOLD > 30\n"
      "#STEP1THRESHOLD > 5\n#STEP2THRESHOLD > 10\n#STEP3THRESHOLD > 20\n"
      "#CALCHUNCKSIZE > 1000\n#GENOMESIZE > 5000\n#WindowSize > 100\n#PercentCutoff > 50\n"
      "#OligoSets > c.txt\n#GenomeInput > g.fa\n#MaincloudsInfo > i.txt\n"
      "#MaincloudsAssign > a.txt\n#CloudAnnotation > n.txt\n#RepeatRegion > r.txt\n";
  struct Case {
    std::string name, text, error;
  };
  // The limit of 16 letters applies under either switch. Appending GETORVELS > 0 leaves DISSECTION
  // at 1, so 17 is still refused, and the message names the switch that is on.
  const std::vector<Case> cases = {
      {"no switches", "#OligoSize > 12\n", "missing key \"GETORVELS\""},
      {"length above 16", clouds + "#OligoSize > 17\n", "OligoSize with GETORVELS on is 17"},
      {"length above 16 for dissection", clouds + "#GETORVELS > 0\n#OligoSize > 17\n",
       "OligoSize with DISSECTION on is 17"},
      {"window below 1", clouds + "#WindowSize > 0\n", "WindowSize is 0"},
      {"chunk below the length", clouds + "#CALCHUNCKSIZE > 3\n", "CALCHUNCKSIZE is 3"},
      {"missing region file", "#GETORVELS > 0\n#DISSECTION > 1\n#OligoSize > 12\n",
       "missing key \"STEP1THRESHOLD\""},
  };
  OrvelsSettings ok;
  std::string error;
  // The base text has to pass by itself; otherwise the cases built on it could fail for a reason
  // other than their appended line.
  ASSERT_EQ(read_orvels(clouds, ok, error), ControlStatus::ok) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrvelsSettings s;
    EXPECT_EQ(read_orvels(c.text, s, error), ControlStatus::invalid);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ControlFile, MissingFileCannotBeOpened) {
  CountsSettings s;
  std::string error;
  // A file that cannot be opened has its own status, distinct from invalid, which stands for
  // faults in the text.
  EXPECT_EQ(ReadCountsControlfile("/nonexistent/Controlfile", s, error),
            ControlStatus::cannot_open);
}

TEST(ReadFromFile, ReadsChunksAtAbsoluteOffsets) {
  TempDir dir;
  const std::string path = dir / "data";
  std::string content(2500000, 'A');
  // The marker sits at the offset of the second read, so finding it in buffer[0] shows that
  // reading began exactly there.
  content[2000000] = 'X';
  write_file(path, content);
  FilePtr f = open_file(path, "rb");
  ASSERT_TRUE(f);
  std::vector<char> buffer(1000000);
  size_t got = 0;
  // Status 2 means the buffer was filled and more data follows; 1 means the data ran out. From
  // 2000000 only 500000 bytes remain, and a read starting right at the end still returns 1, with a
  // count of 0.
  EXPECT_EQ(readfromfile(f.get(), buffer.data(), 0, buffer.size(), got), 2);
  EXPECT_EQ(got, 1000000u);
  EXPECT_EQ(readfromfile(f.get(), buffer.data(), 2000000, buffer.size(), got), 1);
  EXPECT_EQ(got, 500000u);
  EXPECT_EQ(buffer[0], 'X');
  EXPECT_EQ(readfromfile(f.get(), buffer.data(), 2500000, buffer.size(), got), 1);
  EXPECT_EQ(got, 0u);
}

TEST(ReadFromFile, ReachesOffsetsBeyondFourGibibytes) {
  TempDir dir;
  const std::string path = dir / "sparse";
  const int64_t offset = (int64_t{5} << 30) + 3;  // wraps to 1 GiB + 3 in 32 bits
  {
    // Seeking past the end before writing leaves a hole, so the file takes little disk space where
    // sparse files are supported. The block closes the stream, which flushes the three bytes
    // before the file is opened for reading.
    std::ofstream out(path, std::ios::binary);
    out.seekp(offset);
    out << "far";
  }
  FilePtr f = open_file(path, "rb");
  ASSERT_TRUE(f);
  char buffer[8] = {};
  size_t got = 0;
  // An offset cut to 32 bits would land in the hole and fill all 8 bytes with zeros instead of
  // returning the last 3.
  EXPECT_EQ(readfromfile(f.get(), buffer, offset, 8, got), 1);
  EXPECT_EQ(std::string(buffer, got), "far");
}

TEST(OutputFiles, AFullDiskIsAFailureNamingTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  OutputFile out;
  ASSERT_TRUE(out.open("/dev/full", "wb"));
  testing::internal::CaptureStderr();
  const std::string data(1 << 20, 'x');
  // Opening /dev/full succeeds and the error comes only when buffered bytes reach the device. That
  // may happen in write or as late as close, so success requires both.
  const bool written = out.write(data) && out.close();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_NE(err.find("'/dev/full': No space left on device"), std::string::npos) << err;
}

TEST(OutputFiles, ReplacingFileAppearsOnlyWhenCommitted) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  write_file(path, "old\n");
  {
    // Leaving this block without commit must discard the new text. The directory listing
    // afterwards would reveal a leftover temporary file that the content check alone would miss.
    ReplacingFile f;
    ASSERT_TRUE(f.open(path));
    ASSERT_TRUE(f.write("partial\n"));
  }  // abandoned: the earlier file stays, the temporary one goes
  EXPECT_EQ(read_file(path), "old\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.txt"});
  ReplacingFile f;
  ASSERT_TRUE(f.open(path));
  ASSERT_TRUE(f.write("new\n"));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.txt"});
}

TEST(OutputFiles, ADeviceIsWrittenInPlaceNotReplaced) {
  if (!std::filesystem::exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
  ReplacingFile f;
  ASSERT_TRUE(f.open("/dev/null"));
  ASSERT_TRUE(f.write("discarded\n"));
  ASSERT_TRUE(f.commit());
  // Moving a finished file over the path would turn the device into a regular file, which a
  // process with enough rights could really do. Commit must therefore leave the device node as it
  // was, with no .partial file beside it.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_FALSE(std::filesystem::exists("/dev/null.partial"));
}

}  // namespace

/*
 * Checks how read_controlfile turns the text of a control file into RunSettings, and what its
 * Status says when it can't. Most tests pass a string to a helper that writes it to a temporary
 * file and reads that back, then compare the settings or search the error detail for a fragment.
 * The texts share a base that switches the stages off, and lines appended later override earlier
 * ones. One test reads a path that doesn't exist, to tell a file that can't be opened from one
 * with bad contents.
 */
#include "app/controlfile.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

// Three lines long, which the line numbers expected further down count on.
const char kSwitchesOff[] = "#CALCOUNTS > 0\n#GETORVELS > 0\n#DISSECTION > 0\n";

Status read(const std::string& text, RunSettings& s) {
  TempDir dir;
  write_file(dir / "Controlfile", text);
  return read_controlfile(dir / "Controlfile", s);
}

TEST(ControlFile, ReadsTheLineSyntax) {
  const std::string text =
      "Remarks without a hash sign are comments: OligoSize > 99\n"
      "Label #OligoSize > 7\n"                               // text before the "#"
      "#CALCHUNCKSIZE the chunk in bytes > 1000 a remark\n"  // description and remark
      "#oligosize > 5\n"                                     // keys are case-sensitive
      "#  GENOMESIZE   >   3000000000\n"                     // above the signed 32-bit range
      "#CALCOUNTS > 2\r\n"                                   // CRLF, and 2 is on as well
      "#GETORVELS > 0\n#DISSECTION > 0\n"
      "#CountGenome > my genome.fa\n"  // the value ends at a blank
      "#OligoSets > counts.txt\n"
      "#OligoSize > 9\n";  // the last occurrence wins
  RunSettings s;
  const Status st = read(text, s);
  ASSERT_TRUE(st.ok()) << st.detail();
  // Of the four candidates, 99 has no hash sign, 5 is under a key in another case, and 7 is
  // replaced by the later 9.
  EXPECT_EQ(s.k, 9);
  EXPECT_EQ(s.chunk_bytes, 1000);
  EXPECT_EQ(s.genome_bytes, 3000000000u);
  EXPECT_TRUE(s.run_counting);
  EXPECT_FALSE(s.run_clouds);
  EXPECT_EQ(s.count_genome, "my");
  EXPECT_EQ(s.count_file, "counts.txt");
}

TEST(ControlFile, OneReadingFillsTheSettingsOfEveryStage) {
  const std::string long_name(300, 'x');
  // OligoSize and the file names for counting are absent, yet the reading succeeds: a stage's keys
  // are required only when its switch is on, while values given for stages that are off are still
  // stored.
  const std::string text = std::string(kSwitchesOff) + "#WindowSize > 100\n#GenomeInput > " +
                           long_name + "\n#GENOMESIZE > 1099511627776\n#STEP1THRESHOLD > 3\n" +
                           "#STEP2THRESHOLD > 8\n#STEP3THRESHOLD > 20\n#ENDTHRESHOLD > 10\n";
  RunSettings s;
  const Status st = read(text, s);
  ASSERT_TRUE(st.ok()) << st.detail();
  EXPECT_EQ(s.genome_bytes, uint64_t{1} << 40);
  EXPECT_EQ(s.window, 100);
  EXPECT_EQ(s.genome_input, long_name);  // names of any length
  EXPECT_EQ(s.classes.c, 3);
  EXPECT_EQ(s.classes.b, 8);
  EXPECT_EQ(s.classes.a, 20);
  EXPECT_EQ(s.core_threshold, 10);
  // The lowest of the four thresholds given: 3, 8, 20 and 10.
  EXPECT_EQ(reading_threshold(s), 3);
}

TEST(ControlFile, RejectsFaultsNamingTheKeyOrLine) {
  const std::string counting = std::string(kSwitchesOff) +
                               "#CALCOUNTS > 1\n#OligoSize > 12\n#CALCHUNCKSIZE > 1000\n"
                               "#GENOMESIZE > 5000\n#CountGenome > g.fa\n#OligoSets > c.txt\n";
  struct Case {
    std::string name, text, error;
  };
  // Each error is a fragment to be found in the detail, not the whole message. The numeric limits
  // are passed by one: 2147483648 is 2^31 and 18446744073709551616 is 2^64.
  const std::vector<Case> cases = {
      {"no switch", "#OligoSize > 12\n", "missing key \"CALCOUNTS\""},
      {"missing key of a switched-on stage", "#CALCOUNTS > 1\n#GETORVELS > 0\n#DISSECTION > 0\n",
       "missing key \"OligoSize\", needed by the counting stage"},
      {"letters in a number", counting + "#OligoSize > 12a\n",
       ":10: value \"12a\" of key \"OligoSize\""},
      {"sign", counting + "#CALCHUNCKSIZE > -5\n", ":10: value \"-5\""},
      {"empty number", counting + "#OligoSize >\n", ":10: value \"\" of key \"OligoSize\""},
      {"above 32 bits", counting + "#CALCHUNCKSIZE > 2147483648\n", "\"2147483648\""},
      {"above 64 bits", counting + "#GENOMESIZE > 18446744073709551616\n",
       "\"18446744073709551616\""},
      {"no blank after the key", counting + "#OligoSize\n",
       ":10: key \"OligoSize\" is not followed by a blank"},
      {"no arrow", counting + "#OligoSize 12\n", ":10: setting line of key \"OligoSize\" has no"},
      {"empty file name", counting + "#OligoSets >\n", "key \"OligoSets\" has an empty file name"},
      {"NUL byte in a file name", counting + "#OligoSets > c.txt" + std::string(1, '\0') + "x\n",
       ":10: value of key \"OligoSets\" holds a NUL byte"},
      {"tab after the key", counting + "#OligoSize\t> 12\n",
       ":10: key \"OligoSize\" is followed by a tab, not by a blank"},
      {"arrow right after the key", counting + "#OligoSize> 12\n",
       ":10: key \"OligoSize\" is followed by \">\", not by a blank"},
      {"cloud keys", counting + "#GETORVELS > 1\n", "missing key \"ENDTHRESHOLD\""},
      {"dissection keys", counting + "#DISSECTION > 1\n", "missing key \"STEP1THRESHOLD\""},
  };
  RunSettings ok;
  // The base text must read without a fault, or the cases below could fail for a reason other than
  // their appended line.
  ASSERT_TRUE(read(counting, ok).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings s;
    const Status st = read(c.text, s);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.detail().find(c.error), std::string::npos) << st.detail();
    EXPECT_NE(st.detail().find("Controlfile"), std::string::npos) << st.detail();
    // Faults in the contents have no stage line, unlike a file that can't be opened.
    EXPECT_EQ(st.stage_line(), nullptr);
  }
}

TEST(ControlFile, MissingFileCarriesItsLine) {
  RunSettings s;
  const Status st = read_controlfile("/nonexistent/Controlfile", s);
  EXPECT_FALSE(st.ok());
  EXPECT_STREQ(st.stage_line(), kOpenControlError);
  EXPECT_NE(st.detail().find("'/nonexistent/Controlfile'"), std::string::npos);
}

// A genome given where a control file goes (plain, after blank lines, or gzip) is named
// as such, with the command that was likely meant; a control file without keys is not.
TEST(ControlFile, AGenomeGivenAsControlFileGetsTheHint) {
  struct Case {
    std::string text;
    bool hint;
  };
  // The gzip bytes need the explicit length 4, since the last one is zero and would otherwise end
  // the string early.
  const Case cases[] = {{">chr1\nACGT\n", true},
                        {"\n\n  >chr1\nACGT\n", true},
                        {std::string("\x1f\x8b\x08\x00", 4), true},
                        {"only remarks, no key\n", false}};
  for (const Case& c : cases) {
    RunSettings s;
    const Status st = read(c.text, s);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.detail().find("did you mean 'oligocloud mask ") != std::string::npos, c.hint)
        << st.detail();
  }
}

}  // namespace

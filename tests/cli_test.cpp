// End-to-end runs of the built binary in a temporary directory.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "oligocode.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::run_oligocloud;
using testutil::TempDir;
using testutil::write_file;

using Settings = std::vector<std::pair<std::string, std::string>>;

// A key appended after this list has to win over the same key in it: several tests push a second
// value instead of editing the first. The last two entries, GETORVELS and DISSECTION, must stay
// last, because the combined run at the end cuts them off by position.
Settings counting(const std::string& k = "5") {
  return {{"OligoSize", k},   {"CALCHUNCKSIZE", "64"}, {"GENOMESIZE", "100000"},
          {"CALCOUNTS", "1"}, {"CountGenome", "g.fa"}, {"OligoSets", "counts.txt"},
          {"GETORVELS", "0"}, {"DISSECTION", "0"}};
}

// Two records of 28 and 20 letters, with lower case and a run of N, so that normalisation has
// something to do before the counting starts.
const char kGenome[] = ">chr1\nACGTACGTACGTTTTGGGACGTACGTAC\n>chr2\nacgtacgtNNNNgggacgta\n";

// The expected text comes from the plain counting helpers applied to the raw FASTA, not from the
// files that the binary leaves behind.
std::string expected_counts(const std::string& fasta, int k) {
  return testutil::count_file_text(
      testutil::naive_counts(testutil::naive_normalise(fasta, false), k));
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  TempDir dir;
  const auto help = run_oligocloud(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can only match at the very start, so a result of 0 means that the output
  // begins with this text.
  EXPECT_EQ(help.out.rfind("Usage: oligocloud", 0), 0u) << help.out;
  const auto version = run_oligocloud(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("oligocloud ", 0), 0u);
  // Wrong arguments give status 2 and point to the help, whereas a run that fails over its files
  // or settings gives status 1 in the tests below.
  for (const char* args : {"--frobnicate", "-x", "one two"}) {
    SCOPED_TRACE(args);
    const auto r = run_oligocloud(dir.path(), args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("oligocloud --help"), std::string::npos) << r.err;
  }
  // Checked once after all five calls: neither the two informative options nor the rejected
  // arguments may create a file.
  EXPECT_TRUE(dir.files().empty());
}

TEST(CommandLine, MissingControlFileFailsWithTheDesignedMessage) {
  TempDir dir;
  // Without an argument the binary looks for a file named Controlfile in the working directory,
  // which is empty here.
  const auto r = run_oligocloud(dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Open Control file error.\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("'Controlfile'"), std::string::npos);
}

TEST(CommandLine, CountsTheGenomeAndReplacesTheCountFileOnEveryRun) {
  TempDir dir;
  write_file(dir / "g.fa", kGenome);
  write_file(dir / "Controlfile", testutil::controlfile(counting()));
  // The second run finds the output of the first. An exact match of the count file in both rounds
  // shows that it is replaced, since appending would double its text.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto r = run_oligocloud(dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "counts.txt"), expected_counts(kGenome, 5));
  }
  // The list is exact, so a leftover temporary file would fail the test as well as a missing
  // output.
  EXPECT_EQ(dir.files(),
            (std::vector<std::string>{"Controlfile", "counts.txt", "g.fa", "g.nu", "g.rt"}));
  // Unlike the count file, g.rt grows by one line for each run. The text also expects the reported
  // time to be 0 seconds, so the genome has to stay small.
  EXPECT_EQ(read_file(dir / "g.rt"),
            "Retrieving time Taken Size 5: 0 seconds\n"
            "Retrieving time Taken Size 5: 0 seconds\n");
}

// No file named Controlfile exists here, so the run can succeed only by reading the argument.
// Length 3 instead of the usual 5 shows that its values are used.
TEST(CommandLine, ControlFileGivenAsArgumentWithCrlfLineEnds) {
  TempDir dir;
  write_file(dir / "g.fa", kGenome);
  std::string text;
  // Each line feed gets a carriage return in front of it. A reader that kept the carriage return
  // would take it as part of the value before it.
  for (char c : testutil::controlfile(counting("3"))) {
    if (c == '\n') text += '\r';
    text += c;
  }
  write_file(dir / "settings.txt", text);
  const auto r = run_oligocloud(dir.path(), "settings.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "counts.txt"), expected_counts(kGenome, 3));
}

TEST(CommandLine, FaultyControlFilesStopTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    Settings extra;
    std::string error;
  };
  // The faults are of different kinds: text after a number, twenty nines (above
  // 18446744073709551615, the largest 64-bit value), a key needed only once GETORVELS is 1, and a
  // chunk of 4 letters for oligos of 5.
  const std::vector<Case> cases = {
      {"bad number", {{"CALCHUNCKSIZE", "64k"}}, "value \"64k\" of key \"CALCHUNCKSIZE\""},
      {"GENOMESIZE beyond 64 bits", {{"GENOMESIZE", "99999999999999999999"}}, "GENOMESIZE"},
      {"cloud key missing", {{"GETORVELS", "1"}}, "missing key \"ENDTHRESHOLD\""},
      {"chunk below the length", {{"CALCHUNCKSIZE", "4"}}, "CALCHUNCKSIZE is 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "g.fa", kGenome);
    Settings settings = counting();
    settings.insert(settings.end(), c.extra.begin(), c.extra.end());
    write_file(dir / "Controlfile", testutil::controlfile(settings));
    const auto r = run_oligocloud(dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // Not even g.nu or g.rt may appear, so all settings have to be checked before the genome is
    // touched.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"Controlfile", "g.fa"}));
  }
  TempDir dir;
  // Both other switches are 0 and ask for no work, yet DISSECTION must still be present. This text
  // is written by hand because the shared settings contain every switch.
  write_file(dir / "Controlfile", "#CALCOUNTS > 0\n#GETORVELS > 0\n#OligoSize > 5\n");
  const auto r = run_oligocloud(dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing key \"DISSECTION\""), std::string::npos) << r.err;
}

TEST(CommandLine, CountingFailuresExitWithOne) {
  struct Case {
    std::string name;
    Settings extra;
    std::string error;
  };
  // These settings can be read, but the counting cannot be done with them. Giving g.nu as the
  // genome makes the input and its normalised copy the same path, which must be refused or the
  // input would be overwritten.
  const std::vector<Case> cases = {
      {"missing genome", {{"CountGenome", "absent.fa"}}, "'absent.fa'"},
      {"length without a method yet", {{"OligoSize", "14"}}, "OligoSize 14"},
      {"genome named like its normalised copy",
       {{"CountGenome", "g.nu"}},
       "is the genome file itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "g.fa", kGenome);
    // Present in every case so that the last one names a file that exists; its error then comes
    // from the clash of names and not from a missing genome.
    write_file(dir / "g.nu", kGenome);
    Settings settings = counting();
    settings.insert(settings.end(), c.extra.begin(), c.extra.end());
    write_file(dir / "Controlfile", testutil::controlfile(settings));
    const auto r = run_oligocloud(dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // Only the count file is checked, because other files may already have been made when the
    // counting fails.
    EXPECT_FALSE(std::filesystem::exists(dir / "counts.txt"));
  }
}

TEST(CommandLine, GenomeSizeBelowTheOligoLengthGivesAnEmptyCountFile) {
  TempDir dir;
  write_file(dir / "g.fa", kGenome);
  Settings settings = counting();
  // The genome holds far more than 4 letters, so it is this setting, one below the length of 5,
  // that leaves no oligo to count. That is a success with empty output, not an error.
  settings.push_back({"GENOMESIZE", "4"});
  write_file(dir / "Controlfile", testutil::controlfile(settings));
  const auto r = run_oligocloud(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "counts.txt"), "");
}

TEST(CommandLine, AFullDiskFailsTheRunAndLeavesNoCountFile) {
  TempDir dir;
  std::mt19937_64 rng(9);
  const std::string fasta = testutil::random_fasta(rng, 20000, false);
  write_file(dir / "g.fa", fasta);
  // The normalised copy exists, so the only large write is the count file, which the file
  // size limit stops; the shell ignores SIGXFSZ so that the write fails with an error.
  write_file(dir / "g.nu", testutil::naive_normalise(fasta, false));
  write_file(dir / "Controlfile", testutil::controlfile(counting("8")));
  // The test needs a count file above the limit. ulimit -f counts blocks of 512 or 1024 bytes
  // depending on the shell, so 4 blocks are at most 4096 bytes.
  ASSERT_GT(expected_counts(fasta, 8).size(), 4096u);
  const auto r = testutil::run_in(
      dir.path(), std::string("trap '' XFSZ; ulimit -f 4; '") + OLIGOCLOUD_BIN + "'");
  EXPECT_EQ(r.status, 1);
  // The error names the .partial file, so the counts are first written under that name. After the
  // failure neither it nor the final name may remain.
  EXPECT_NE(r.err.find("counts.txt.partial"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "counts.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "counts.txt.partial"));
  EXPECT_EQ(read_file(dir / "g.rt"), "");
}

}  // namespace

namespace {

// No genome keys are given, so a run with CALCOUNTS at 0 must not ask for them.
Settings clouds_only() {
  return {{"CALCOUNTS", "0"},
          {"GETORVELS", "1"},
          {"DISSECTION", "0"},
          {"OligoSize", "10"},
          {"ENDTHRESHOLD", "30"},
          {"STEP1THRESHOLD", "8"},
          {"OligoSets", "counts.txt"},
          {"MaincloudsInfo", "info.txt"},
          {"MaincloudsAssign", "assign.txt"}};
}

TEST(CommandLine, BuildsTheWorkedExampleCloudsAndReplacesTheFilesOnEveryRun) {
  TempDir dir;
  // The lines are in neither code nor count order, so the descending counts in the assignment file
  // come from the program's own sorting.
  write_file(dir / "counts.txt",
             "TGATGCATAC 100\nCATTGCATAC 40\nCATACCATAC 12\nCATACGGTAC 9\nCATACCAACG 60\n"
             "TGCTGTGTCC 8\n");
  write_file(dir / "Controlfile", testutil::controlfile(clouds_only()));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto r = run_oligocloud(dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The columns are cloud number, members, sum of the counts and core. Cloud 1 has 100 + 40 + 12
    // = 152 and cloud 2 has 60 + 9 = 69. The oligo with 8 is read but stays in cloud 0, which
    // means none.
    EXPECT_EQ(read_file(dir / "info.txt"), "1\t3\t152\tTGATGCATAC\n2\t2\t69\tCATACCAACG\n");
    EXPECT_EQ(read_file(dir / "assign.txt"),
              "TGATGCATAC 1 100\nCATACCAACG 2 60\nCATTGCATAC 1 40\nCATACCATAC 1 12\n"
              "CATACGGTAC 2 9\nTGCTGTGTCC 0 8\n");
  }
}

TEST(CommandLine, CloudConstructionFailuresExitWithOne) {
  TempDir dir;
  write_file(dir / "Controlfile", testutil::controlfile(clouds_only()));
  const auto missing = run_oligocloud(dir.path());
  EXPECT_EQ(missing.status, 1);
  // This failure is reported on both streams: a short line on standard output and the message with
  // the file name on standard error.
  EXPECT_EQ(missing.out, "Can not find the repeat file.\n");
  EXPECT_NE(missing.err.find("Open word count file error.\n"), std::string::npos);
  EXPECT_NE(missing.err.find("'counts.txt'"), std::string::npos) << missing.err;

  // The second oligo has 9 letters where OligoSize says 10, and the error has to give its line,
  // counted from 1.
  write_file(dir / "counts.txt", "TGATGCATAC 100\nTGATGCATA 40\n");
  const auto bad = run_oligocloud(dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("counts.txt:2: the oligo is not 10 letters"), std::string::npos)
      << bad.err;
  // After both failed runs neither info.txt nor assign.txt may exist, not even empty.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"Controlfile", "counts.txt"}));
}

TEST(CommandLine, CountsAndBuildsCloudsInOneRun) {
  TempDir dir;
  std::mt19937_64 rng(4);
  write_file(dir / "g.fa", testutil::random_fasta(rng, 30000, false));
  Settings settings = clouds_only();
  const Settings counting_keys = counting("10");
  // Leaving out the last two entries matters: GETORVELS at 0 would come after the 1 set above and
  // turn the cloud construction off.
  settings.insert(settings.end(), counting_keys.begin(),
                  counting_keys.end() - 2);  // not its switches
  settings.push_back({"CALCOUNTS", "1"});
  settings.push_back({"STEP1THRESHOLD", "2"});
  settings.push_back({"ENDTHRESHOLD", "3"});
  write_file(dir / "Controlfile", testutil::controlfile(settings));
  const auto r = run_oligocloud(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Every oligo of the fresh count file (all seen at least twice) that is no simple
  // sequence repeat is read and assigned.
  std::istringstream counts(read_file(dir / "counts.txt"));
  // A multiset keeps repeats, so an oligo that is assigned twice fails the comparison just like
  // one that is left out.
  std::multiset<std::string> expected;
  std::string oligo, count;
  while (counts >> oligo >> count)
    if (!is_simple_repeat_code(patterntoindex(oligo, 10), 10)) expected.insert(oligo);
  std::istringstream assign(read_file(dir / "assign.txt"));
  std::multiset<std::string> assigned;
  std::string cloud;
  while (assign >> oligo >> cloud >> count) assigned.insert(oligo);
  // Guards against a comparison that passes because hardly any oligo was repeated in the random
  // genome.
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(assigned, expected);
  EXPECT_FALSE(read_file(dir / "info.txt").empty());
}

}  // namespace

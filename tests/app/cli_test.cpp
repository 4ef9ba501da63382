// End-to-end runs of the built binary in a temporary directory.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "app/controlfile.h"
#include "clouds/clouds.h"
#include "core/oligocode.h"
#include "scan/genomescan.h"
#include "thresholds/presencetable.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::run_oligocloud;
using testutil::TempDir;
using testutil::write_file;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Settings for a run that only counts; other tests append a key a second time to override its
// value here, which relies on the later entry winning. Keep GETORVELS and DISSECTION as the last
// two entries: CountsAndBuildsCloudsInOneRun cuts them off by position.
Settings counting(const std::string& k = "5", const std::string& chunk = "100000") {
  return {{"OligoSize", k},   {"CALCHUNCKSIZE", chunk}, {"GENOMESIZE", "100000"},
          {"CALCOUNTS", "1"}, {"CountGenome", "g.fa"},  {"OligoSets", "counts.txt"},
          {"GETORVELS", "0"}, {"DISSECTION", "0"}};
}

// Two records, so that a header falls in the middle of the input, with capitals in the first and
// small letters around a run of four N in the second. Oligos must not be joined across the header
// or the N run.
const char kGenome[] = ">chr1\nACGTACGTACGTTTTGGGACGTACGTAC\n>chr2\nacgtacgtNNNNgggacgta\n";

// The expected text comes from the naive helpers of the tests, not from the binary, so a fault in
// the program's counting cannot hide by appearing on both sides of the comparison.
std::string expected_counts(const std::string& fasta, int k) {
  return testutil::count_file_text(
      testutil::naive_counts(testutil::naive_normalise(fasta, false), k));
}

// The exit statuses are part of the interface: 0 for success, 2 for a command line that cannot be
// understood, and 1, as the tests below check, for a run that was started and failed.
TEST(CommandLine, HelpVersionAndUsageErrors) {
  TempDir dir;
  for (const char* flag : {"--help", "-h"}) {
    const auto help = run_oligocloud(dir.path(), flag);
    EXPECT_EQ(help.status, 0) << flag;
    // rfind() with position 0 can match only at the very start, so the comparison with 0 is a test
    // for a prefix. The same form is used below for the version and for the first line of a
    // message.
    EXPECT_EQ(help.out.rfind("Usage: oligocloud", 0), 0u) << flag << ": " << help.out;
    // Three line feeds in a row would be two blank lines together in the help text.
    EXPECT_EQ(help.out.find("\n\n\n"), std::string::npos) << help.out;
  }
  const auto version = run_oligocloud(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("oligocloud ", 0), 0u);
  // An unknown long option, an unknown short one, and one operand too many.
  for (const char* args : {"--frobnicate", "-x", "one two"}) {
    SCOPED_TRACE(args);
    const auto r = run_oligocloud(dir.path(), args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("oligocloud --help"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(dir.files().empty());
  // A genome with options but no subcommand: the hint spells out the command meant.
  write_file(dir / "g.fa", kGenome);
  const auto genome = run_oligocloud(dir.path(), "g.fa -o r.bed");
  EXPECT_EQ(genome.status, 2);
  EXPECT_NE(genome.err.find("'g.fa' looks like a genome, which goes after 'mask': did you mean "
                            "'oligocloud mask g.fa -o r.bed'?"),
            std::string::npos)
      << genome.err;
  // The rejected command named r.bed as its output, which must not have been created.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"g.fa"});
}

TEST(CommandLine, MissingControlFileFailsWithItsMessage) {
  TempDir dir;
  const auto r = run_oligocloud(dir.path());
  EXPECT_EQ(r.status, 1);
  // With the line feed in the prefix, the fixed message has to be the whole first line of stderr;
  // details such as the file name may only follow on later lines.
  EXPECT_EQ(r.err.rfind(std::string(kOpenControlError) + "\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("'Controlfile'"), std::string::npos);
  // Run bare, as a first try, it also says how to mask a genome, on a line of its own that
  // names no fault.
  EXPECT_NE(r.err.find("\nTo mask a genome: 'oligocloud mask GENOME.fa > repeats.bed'"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testutil::failure_lines(r.err), 1u) << r.err;
  // A control file named on the command line that is not there is no first try.
  EXPECT_EQ(run_oligocloud(dir.path(), "absent.txt").err.find("To mask a genome"),
            std::string::npos);
}

TEST(CommandLine, CountsTheGenomeAndReplacesTheCountFileOnEveryRun) {
  TempDir dir;
  write_file(dir / "g.fa", kGenome);
  write_file(dir / "Controlfile", testutil::controlfile(counting()));
  // The second run starts with the count file, the normalised copy and the log of the first in
  // place. Appending to the count file instead of replacing it would show in the comparison on
  // that run.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto r = run_oligocloud(dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "counts.txt"), expected_counts(kGenome, 5));
  }
  // The whole listing is compared, so a temporary file left behind also fails the test.
  EXPECT_EQ(dir.files(),
            (std::vector<std::string>{"Controlfile", "counts.txt", "g.fa", "g.nu", "g.rt"}));
  const std::string log = read_file(dir / "g.rt");
  // Unlike the count file, the log is added to: two runs leave two timing lines for length 5.
  EXPECT_EQ(testutil::timing_lines(log, 5), 2u) << log;
}

TEST(CommandLine, ControlFileGivenAsArgumentWithCrlfLineEnds) {
  TempDir dir;
  write_file(dir / "g.fa", kGenome);
  std::string text;
  // Every line feed gets a carriage return before it. If the reader kept that character as part of
  // a value, the file names and numbers would be wrong and the run would fail.
  for (char c : testutil::controlfile(counting("3", "64"))) {
    if (c == '\n') text += '\r';
    text += c;
  }
  write_file(dir / "settings.txt", text);
  const auto r = run_oligocloud(dir.path(), "settings.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "counts.txt"), expected_counts(kGenome, 3));
  // Chunks of 64 bytes bring 62 new bytes each: the run says once that this is slow.
  EXPECT_EQ(r.err,
            "oligocloud: warning: CALCHUNCKSIZE 64 with OligoSize 3 reads the genome 62 new bytes "
            "at a time, which is slow; a few million bytes is usual\n");
}

TEST(CommandLine, FaultyControlFilesStopTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    Settings extra;
    std::string error;
  };
  // Each entry is appended to the settings of counting(). 99999999999999999999 is about 1.0e20,
  // above the largest 64-bit value of about 1.8e19. Switching GETORVELS on makes ENDTHRESHOLD
  // necessary, which counting() leaves out, and a chunk of 4 bytes cannot hold one oligo of 5
  // letters.
  const std::vector<Case> cases = {
      {"bad number", {{"CALCHUNCKSIZE", "64k"}}, "value \"64k\" of key \"CALCHUNCKSIZE\""},
      {"GENOMESIZE beyond 64 bits", {{"GENOMESIZE", "99999999999999999999"}}, "GENOMESIZE"},
      {"cloud key missing", {{"GETORVELS", "1"}}, "missing key \"ENDTHRESHOLD\""},
      {"chunk below the length", {{"CALCHUNCKSIZE", "4"}}, "CALCHUNCKSIZE is 4"},
      {"length beyond two digits", {{"OligoSize", "100"}}, "OligoSize with CALCOUNTS on is 100"},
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
    // Neither g.nu nor g.rt may exist: the settings have to be refused before the counting stage
    // opens its first output.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"Controlfile", "g.fa"}));
  }
  TempDir dir;
  // With both other stages off, the third switch must still be given: a missing one is an error
  // and is not read as 0.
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
  // Above 16 letters OligoSets serves as a stem to which the length and ".txt" are added, so
  // "counts.txt" at 17 letters leads to a search for "counts.txt16.txt". In the last case the
  // normalised copy of g.nu would again be called g.nu, and writing it would destroy the input.
  const std::vector<Case> cases = {
      {"missing genome", {{"CountGenome", "absent.fa"}}, "'absent.fa'"},
      {"no count file of 16 letters to extend", {{"OligoSize", "17"}}, "counts.txt16.txt"},
      {"genome named like its normalised copy",
       {{"CountGenome", "g.nu"}},
       "is the genome file itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "g.fa", kGenome);
    // The last case needs a genome that exists under this name; otherwise it would fail as a
    // missing genome, before reaching the clash of names.
    write_file(dir / "g.nu", kGenome);
    Settings settings = counting();
    settings.insert(settings.end(), c.extra.begin(), c.extra.end());
    write_file(dir / "Controlfile", testutil::controlfile(settings));
    const auto r = run_oligocloud(dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "counts.txt"));
  }
}

TEST(CommandLine, GenomeSizeBelowTheOligoLengthGivesAnEmptyCountFile) {
  TempDir dir;
  write_file(dir / "g.fa", kGenome);
  Settings settings = counting();
  // This overrides the 100000 of counting(). Four bytes hold no window of five letters, which is a
  // valid result with no oligos: the run succeeds and still writes its count file, with nothing in
  // it.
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
  // size limit stops: the write fails with "File too large" (the program does not die of
  // SIGXFSZ) and the temporary file goes.
  write_file(dir / "g.nu", testutil::naive_normalise(fasta, false));
  write_file(dir / "Controlfile", testutil::controlfile(counting("8")));
  // Guards the test itself. Shells count the limit below in blocks of 512 or 1024 bytes, so 4
  // blocks are 2048 or 4096 bytes; a count file no larger than that would fit, and the failure
  // would not occur.
  ASSERT_GT(expected_counts(fasta, 8).size(), 4096u);
  // The limit is set in the same shell that then starts the binary, which inherits it; the files
  // written by the test above are not affected.
  const auto r = testutil::run_in(dir.path(), std::string("ulimit -f 4; '") + OLIGOCLOUD_BIN + "'");
  EXPECT_EQ(r.status, 1);
  // The message names the partial file because counts go to a temporary name first; counts.txt
  // itself appears only once the file is complete.
  EXPECT_NE(r.err.find("counts.txt.partial-"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"Controlfile", "g.fa", "g.nu", "g.rt"}));
  // The log was created, but a run that failed must not leave a timing line in it.
  EXPECT_EQ(read_file(dir / "g.rt"), "");
}

}  // namespace

namespace {

// Settings for building clouds from an existing count file. The keys of the counting and scanning
// stages are left out, since a stage that is switched off does not ask for them.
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
  write_file(dir / "counts.txt",
             "TGATGCATAC 100\nCATTGCATAC 40\nCATACCATAC 12\nCATACGGTAC 9\nCATACCAACG 60\n"
             "TGCTGTGTCC 8\n");
  write_file(dir / "Controlfile", testutil::controlfile(clouds_only()));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto r = run_oligocloud(dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Each line gives the cloud, its number of members, the sum of their counts and one oligo of
    // it. Cloud 1 has 100 + 40 + 12 = 152 from three members, cloud 2 has 60 + 9 = 69 from two.
    EXPECT_EQ(read_file(dir / "info.txt"), "1\t3\t152\tTGATGCATAC\n2\t2\t69\tCATACCAACG\n");
    // The assignments come in descending order of count (100, 60, 40, 12, 9, 8), not in the order
    // of the count file. TGCTGTGTCC belongs to neither cloud but is still listed, with cloud 0.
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
  // The failure is reported on both streams: stdout carries exactly this one message, while stderr
  // has the fixed error line and the name of the file.
  EXPECT_EQ(missing.out, kCountFileMissing);
  EXPECT_NE(missing.err.find(std::string(kOpenWordCountError) + "\n"), std::string::npos);
  EXPECT_NE(missing.err.find("'counts.txt'"), std::string::npos) << missing.err;

  write_file(dir / "counts.txt", "TGATGCATAC 100\nTGATGCATA 40\n");
  const auto bad = run_oligocloud(dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("counts.txt:2: the oligo is not 10 letters"), std::string::npos)
      << bad.err;
  // Neither failed run may leave an info or assignment file, not even one holding the valid first
  // line.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"Controlfile", "counts.txt"}));
}

TEST(CommandLine, CountsAndBuildsCloudsInOneRun) {
  TempDir dir;
  std::mt19937_64 rng(4);
  write_file(dir / "g.fa", testutil::random_fasta(rng, 30000, false));
  Settings settings = clouds_only();
  const Settings counting_keys = counting("10");
  // Without the cut, the trailing GETORVELS 0 of counting() would come after the 1 of
  // clouds_only() and switch the cloud stage off again.
  settings.insert(settings.end(), counting_keys.begin(),
                  counting_keys.end() - 2);  // not its switches
  settings.push_back({"CALCOUNTS", "1"});
  // The count file starts at a count of 2, so a threshold of 2 lets each of its oligos in; the 8
  // of clouds_only() would not suit counts this low.
  settings.push_back({"STEP1THRESHOLD", "2"});
  settings.push_back({"ENDTHRESHOLD", "3"});
  write_file(dir / "Controlfile", testutil::controlfile(settings));
  const auto r = run_oligocloud(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Every oligo of the fresh count file (all seen at least twice) that is no simple
  // sequence repeat is read and assigned.
  std::istringstream counts(read_file(dir / "counts.txt"));
  // The count file is in code order and the assignments are in order of count, so the two are
  // compared without regard to order. A multiset, unlike a set, also shows an oligo that was
  // written twice.
  std::multiset<std::string> expected;
  std::string oligo, count;
  while (counts >> oligo >> count)
    if (!is_simple_repeat_code(encode_oligo(oligo, 10), 10)) expected.insert(oligo);
  std::istringstream assign(read_file(dir / "assign.txt"));
  std::multiset<std::string> assigned;
  std::string cloud;
  while (assign >> oligo >> cloud >> count) assigned.insert(oligo);
  // Two empty sets would be equal as well; this makes sure that the comparison below has something
  // to compare.
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(assigned, expected);
  EXPECT_FALSE(read_file(dir / "info.txt").empty());
}

}  // namespace

namespace {

// All three stages in one run, the output of each being the input of the next. The chunk of 5000
// bytes is smaller than the file of genome_with_repeats(), 17,696 bytes, so oligos and regions
// also have to come out right across the joins of chunks.
Settings whole_pipeline(const std::string& k) {
  return {{"CALCOUNTS", "1"},
          {"GETORVELS", "1"},
          {"DISSECTION", "1"},
          {"OligoSize", k},
          {"CALCHUNCKSIZE", "5000"},
          {"GENOMESIZE", "100000000"},
          {"CountGenome", "g.fa"},
          {"OligoSets", "counts.txt"},
          {"ENDTHRESHOLD", "4"},
          {"STEP1THRESHOLD", "3"},
          {"STEP2THRESHOLD", "5"},
          {"STEP3THRESHOLD", "1000"},
          {"MaincloudsInfo", "info.txt"},
          {"MaincloudsAssign", "assign.txt"},
          {"GenomeInput", "g.fa"},
          {"WindowSize", "50"},
          {"PercentCutoff", "50"},
          {"CloudAnnotation", "annotation.txt"},
          {"RepeatRegion", "regions.txt"}};
}

// A random genome with four copies of one 600-letter element, on both strands.
std::string genome_with_repeats() {
  // The fixed seed gives the same genome on each call, so the tests that share it can rely on the
  // same repeats.
  std::mt19937_64 rng(77);
  auto random_bases = [&](size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
  };
  const std::string element = random_bases(600);
  std::string reverse = element;
  std::reverse(reverse.begin(), reverse.end());
  // Complements the reversed copy letter by letter; the last branch is T, the only letter left.
  for (char& c : reverse) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  // Copies start at 3000, 6600, 10200 and 13800, each 3600 after the one before: 600 letters of
  // element and 3000 of filler. The second is on the other strand.
  // WholePipelineFindsThePlantedRepeats computes its expected regions from this layout, so change
  // both together.
  const std::string seq = random_bases(3000) + element + random_bases(3000) + reverse +
                          random_bases(3000) + element + random_bases(3000) + element +
                          random_bases(3000);
  std::string fasta = ">chr1\n";
  // 17,400 letters make exactly 290 full lines. The line length of 60 and the 6-byte header are
  // also built into file_offset() in the test below.
  for (size_t p = 0; p < seq.size(); p += 60) fasta += seq.substr(p, 60) + "\n";
  return fasta;
}

TEST(CommandLine, WholePipelineFindsThePlantedRepeats) {
  TempDir dir;
  const std::string fasta = genome_with_repeats();
  write_file(dir / "g.fa", fasta);
  write_file(dir / "Controlfile", testutil::controlfile(whole_pipeline("12")));
  const auto r = run_oligocloud(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string annotation = read_file(dir / "annotation.txt");
  // One blank follows the entry of each 12-byte window of the file, with header and line feeds
  // counted as positions too: 17,696 - 12 + 1 = 17,685.
  EXPECT_EQ(static_cast<size_t>(std::count(annotation.begin(), annotation.end(), ' ')),
            fasta.size() - 12 + 1);
  // Four regions, each around one copy of the element, which starts at sequence offset
  // 3000 + 3600 i: in the file, after the 6-byte header and a line feed every 60 bytes.
  std::istringstream regions(read_file(dir / "regions.txt"));
  std::vector<std::pair<long, long>> found;
  // The region file ends in a single number, the total. Reading pairs stops there, because a is
  // read but b is not, so the total is not taken for a region.
  long a = 0, b = 0;
  while (regions >> a >> b) found.push_back({a, b});
  ASSERT_EQ(found.size(), 4u) << read_file(dir / "regions.txt");
  // From a sequence offset to a file offset: 3000 becomes 6 + 3000 + 50 = 3056, and the last
  // letter of that copy, 3599, becomes 6 + 3599 + 59 = 3664. The tolerance of 40 is needed because
  // regions are found by windows of 50 and do not end exactly at the element.
  auto file_offset = [](long seq) { return 6 + seq + seq / 60; };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const long first = 3000 + 3600 * static_cast<long>(i);
    EXPECT_NEAR(found[i].first, file_offset(first), 40);
    EXPECT_NEAR(found[i].second, file_offset(first + 599), 40);
  }
  const std::string text = read_file(dir / "regions.txt");
  long total = 0;
  // Both ends belong to the region, hence the + 1.
  for (const auto& [s, e] : found) total += e - s + 1;
  // The total is the text after the last line feed, so the file must not end in one.
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), std::to_string(total));

  // Dissection alone, from the assignment file of the run before, gives the same files.
  Settings alone = whole_pipeline("12");
  // The new output names keep the files of the first run for comparison, while assign.txt, which
  // is not renamed, now serves as input.
  alone.push_back({"CALCOUNTS", "0"});
  alone.push_back({"GETORVELS", "0"});
  alone.push_back({"CloudAnnotation", "annotation2.txt"});
  alone.push_back({"RepeatRegion", "regions2.txt"});
  write_file(dir / "Controlfile", testutil::controlfile(alone));
  const auto again = run_oligocloud(dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(dir / "annotation2.txt"), annotation);
  EXPECT_EQ(read_file(dir / "regions2.txt"), text);
}

TEST(CommandLine, SplitTableRunAndDissectionFailures) {
  TempDir dir;
  write_file(dir / "g.fa", genome_with_repeats());
  Settings settings = whole_pipeline("16");  // counting, clouds and scan at 16 letters
  // Lower than in whole_pipeline(): a 16-letter oligo of the element is seen only about four
  // times, once for each copy with both strands counted together.
  settings.push_back({"STEP1THRESHOLD", "2"});
  settings.push_back({"ENDTHRESHOLD", "3"});
  write_file(dir / "Controlfile", testutil::controlfile(settings));
  const auto r = run_oligocloud(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream regions(read_file(dir / "regions.txt"));
  long a = 0, b = 0, n = 0;
  while (regions >> a >> b) ++n;
  EXPECT_EQ(n, 4);

  // The index of oligos seen twice is written at 14 to 16 letters and stays after a successful
  // run; the listing of the 5-letter run above has no such file.
  EXPECT_FALSE(read_file(dir / "temp.index").empty());

  // Counting is off, so clouds are built from the count file of the run before, and only the scan
  // meets the missing genome.
  settings.push_back({"CALCOUNTS", "0"});
  settings.push_back({"GenomeInput", "absent.fa"});
  write_file(dir / "Controlfile", testutil::controlfile(settings));
  const auto missing = run_oligocloud(dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find(kGenomeMissing), std::string::npos);
  EXPECT_NE(missing.err.find(std::string(kScanError) + "\n"), std::string::npos) << missing.err;

  settings.push_back({"MaincloudsAssign", "absent.txt"});
  // The cloud stage has to be off here: it would write absent.txt as its own output, and the file
  // would no longer be missing.
  settings.push_back({"GETORVELS", "0"});
  write_file(dir / "Controlfile", testutil::controlfile(settings));
  const auto no_assign = run_oligocloud(dir.path());
  EXPECT_EQ(no_assign.status, 1);
  EXPECT_NE(no_assign.out.find(kCloudAssignMissing), std::string::npos);
  EXPECT_NE(no_assign.err.find("'absent.txt'"), std::string::npos);
}

}  // namespace

namespace {

TEST(CommandLine, LongOligosGrowFromASixteenLetterRun) {
  TempDir dir;
  write_file(dir / "g.fa", genome_with_repeats());
  Settings sixteen = counting("16");
  // The name has to be the stem of the next run followed by "16.txt", since that is where a run at
  // 18 letters looks for the oligos it extends.
  sixteen.push_back({"OligoSets", "oligos16.txt"});
  write_file(dir / "Controlfile", testutil::controlfile(sixteen));
  const auto first = run_oligocloud(dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  Settings eighteen = counting("18");
  eighteen.push_back({"OligoSets", "oligos"});
  write_file(dir / "Controlfile", testutil::controlfile(eighteen));
  const auto second = run_oligocloud(dir.path());
  ASSERT_EQ(second.status, 0) << second.err;
  // The element is there three times on one strand and once on the other.
  const std::string seventeen = read_file(dir / "oligos17.txt");
  const std::string eighteen_text = read_file(dir / "oligos18.txt");
  // The run to 18 letters leaves the file of 17 letters as well. One copy of the element has 600 -
  // 18 + 1 = 583 windows of 18 letters, so a hundred lines is a low bar that chance repeats in the
  // filler are not needed to reach.
  EXPECT_GT(std::count(eighteen_text.begin(), eighteen_text.end(), '\n'), 100);
  EXPECT_NE(seventeen.find(" 3\n"), std::string::npos);
  EXPECT_NE(read_file(dir / "g.rt").find("Time Taken for size 18: "), std::string::npos);
}

}  // namespace

namespace {

// Outputs are checked against the inputs before any stage runs, so that a name given
// twice cannot replace the genome or the count file.
TEST(CommandLine, AnOutputNamedLikeAnInputStopsTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    Settings change;
    std::string error;
  };
  // Counting is off in the second case so that counts.txt is purely an input. That file is not
  // created by the test, so the clash has to be found from the names alone.
  const Case cases[] = {
      {"annotation over the genome",
       {{"CloudAnnotation", "g.fa"}},
       "'g.fa' (\"CloudAnnotation\") would overwrite the input 'g.fa'"},
      {"assignment over the count file",
       {{"CALCOUNTS", "0"}, {"MaincloudsAssign", "counts.txt"}},
       "(\"MaincloudsAssign\") would overwrite the input 'counts.txt' (\"OligoSets\")"},
      {"two outputs of one name",
       {{"RepeatRegion", "annotation.txt"}},
       "\"CloudAnnotation\" and \"RepeatRegion\" name the same file 'annotation.txt'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "g.fa", kGenome);
    Settings settings = whole_pipeline("5");
    settings.insert(settings.end(), c.change.begin(), c.change.end());
    write_file(dir / "Controlfile", testutil::controlfile(settings));
    const auto r = run_oligocloud(dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // The first case names the genome as an output, so its content is compared too: a truncated
    // g.fa would still pass the listing below.
    EXPECT_EQ(read_file(dir / "g.fa"), kGenome);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"Controlfile", "g.fa"}));
  }
}

// A buffer that cannot be had where no stage expects it (here the line reader's, for a
// count file of one line of 64 MiB) ends the run with status 1 and a message, not with an
// abort.
TEST(CommandLine, MemoryThatCannotBeHadIsAFailureNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  TempDir dir;
  {
    // The braces close the stream, and so flush it, before the binary reads the file.
    std::ofstream counts(dir / "counts.txt", std::ios::binary);
    const std::string block(1 << 20, 'A');
    for (int i = 0; i < 64; ++i) counts << block;
  }
  write_file(dir / "Controlfile", testutil::controlfile(clouds_only()));
  // The limit is in units of 1024 bytes: 40000 of them are about 39 MiB of address space, less
  // than the 64 MiB line alone, yet enough for the program to start and report the failure.
  const auto r =
      testutil::run_in(dir.path(), std::string("ulimit -v 40000; '") + OLIGOCLOUD_BIN + "'");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("oligocloud: out of memory"), std::string::npos) << r.err;
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"Controlfile", "counts.txt"}));
#endif
}

// Chunks of 201 bytes at 12 letters put a line feed due when three bytes are left in the
// annotation buffer, somewhere in the first 700 kb; it must be written once.
TEST(CommandLine, AnnotationLinesAreNeverEmpty) {
  TempDir dir;
  ASSERT_EQ(testutil::run_in(dir.path(), std::string("'") + GENGENOME_BIN +
                                             "' --size 700000 --seed 5 --out g.fa --truth t.tsv")
                .status,
            0);
  // An empty assignment file is valid input: no oligo belongs to a cloud, and the scan still
  // writes an entry for each window.
  write_file(dir / "assign.txt", "");
  Settings settings = whole_pipeline("12");
  // At 12 letters a chunk of 201 bytes brings 201 - 11 = 190 new ones. The test depends on this
  // exact size; with another one the line feed may not fall due at that point of the buffer.
  settings.insert(settings.end(),
                  {{"CALCOUNTS", "0"}, {"GETORVELS", "0"}, {"CALCHUNCKSIZE", "201"}});
  write_file(dir / "Controlfile", testutil::controlfile(settings));
  const auto r = run_oligocloud(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string annotation = read_file(dir / "annotation.txt");
  // Some 700,000 windows with at least a digit and a blank each make about 1.4 million bytes, so a
  // smaller file would mean that the scan stopped early and the check below proved little.
  EXPECT_GT(annotation.size(), 1000000u);
  EXPECT_EQ(annotation.find("\n\n"), std::string::npos);
}

}  // namespace

// The catalogue of bad input and faults, tried on the built program: one row per case,
// with what the directory holds before, the exit status, a piece of the message, and
// which files must exist afterwards and which earlier files must be unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Something put in the directory before the run.
struct Plant {
  enum Kind { file, symlink, fifo } kind;
  std::string name;
  std::string content;  // the file's bytes, or the link's target
};

struct Row {
  const char* name;
  Settings settings;  // over the whole pipeline at 12 letters; an empty value drops the key
  std::vector<Plant> plants;
  std::string shell;  // run before the program, in the same shell
  int status;
  std::string message;                // a piece of standard error, or of standard output
  std::vector<std::string> exist;     // afterwards
  bool earlier_unchanged = false;     // the earlier results and the victim file are as they were
  bool limits_address_space = false;  // the sanitizers need more address space than that
};

std::string genome_text() { return testutil::six_copies_genome("chr1"); }

Settings whole_pipeline() {
  return {{"CALCOUNTS", "1"},
          {"GETORVELS", "1"},
          {"DISSECTION", "1"},
          {"OligoSize", "12"},
          {"CALCHUNCKSIZE", "100000"},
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

// The control file: the whole pipeline with the row's changes (the last value of a key
// wins; an empty value leaves the key out).
std::string control_text(const Settings& changes) {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
  for (const auto& [key, value] : whole_pipeline()) {
    values[key] = value;
    order.push_back(key);
  }
  for (const auto& [key, value] : changes) {
    if (!values.count(key)) order.push_back(key);
    values[key] = value;
  }
  std::string text;
  for (const std::string& key : order)
    if (!values[key].empty()) text += "#" + key + " > " + values[key] + "\n";
  return text;
}

const char* const kEarlier[] = {"counts.txt", "info.txt", "assign.txt", "annotation.txt",
                                "regions.txt"};

std::vector<std::string> names_starting(const TempDir& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& n : dir.files())
    if (n.rfind(prefix, 0) == 0) names.push_back(n);
  return names;
}

Settings clouds_alone() {
  return {{"CALCOUNTS", "0"}, {"DISSECTION", "0"}};
}

Settings dissection_alone() {
  return {{"CALCOUNTS", "0"}, {"GETORVELS", "0"}};
}

TEST(BadInput, Catalogue) {
  const std::string cf = "Controlfile";
  const std::vector<Row> rows = {
      // The control file.
      {"no control file", {}, {}, "rm Controlfile; ", 1, "Open Control file error.", {}, true},
      {"tab after a key",
       {{"OligoSize", ""}, {"OligoSize\t>", "12"}},
       {},
       "",
       1,
       "key \"OligoSize\" is followed by a tab",
       {},
       true},
      {"a number with letters",
       {{"WindowSize", "50x"}},
       {},
       "",
       1,
       "value \"50x\" of key \"WindowSize\"",
       {},
       true},
      {"a missing key",
       {{"RepeatRegion", ""}},
       {},
       "",
       1,
       "missing key \"RepeatRegion\"",
       {},
       true},
      {"clouds beyond 16 letters",
       {{"OligoSize", "17"}},
       {},
       "",
       1,
       "OligoSize with GETORVELS on is 17",
       {},
       true},
      {"a per cent above 100",
       {{"PercentCutoff", "1000"}},
       {},
       "",
       1,
       "PercentCutoff is 1000; it must be at most 100",
       {},
       true},
      {"a chunk below the length",
       {{"CALCHUNCKSIZE", "11"}},
       {},
       "",
       1,
       "CALCHUNCKSIZE is 11",
       {},
       true},
      // The genome.
      {"no genome",
       {{"CountGenome", "absent.fa"}},
       {},
       "",
       1,
       "cannot open the genome file 'absent.fa'",
       {},
       true},
      {"a FIFO as the genome",
       {{"CountGenome", "pipe.fa"}},
       {{Plant::fifo, "pipe.fa", ""}},
       "",
       1,
       "\"CountGenome\" 'pipe.fa' is not a regular file",
       {},
       true},
      {"a device as the genome",
       {{"GenomeInput", "/dev/zero"}},
       {},
       "",
       1,
       "\"GenomeInput\" '/dev/zero' is not a regular file",
       {},
       true},
      {"a FIFO as the normalised copy",
       {},
       {{Plant::fifo, "g.nu", ""}},
       "",
       1,
       "the normalised file 'g.nu' is not a regular file",
       {},
       true},
      {"an empty genome",
       {{"CountGenome", "empty.fa"}},
       {{Plant::file, "empty.fa", ""}},
       "",
       0,
       "the genome file 'empty.fa' is empty",
       {"counts.txt", "regions.txt"}},
      // Read as one header, an old Mac file would count as empty: it is refused, as mask
      // refuses it.
      {"carriage returns alone as line ends",
       {{"CountGenome", "mac.fa"}},
       {{Plant::file, "mac.fa", ">a\rACGTACGTACGTAC\rACGTAAAC\r"}},
       "",
       1,
       "the genome file 'mac.fa' uses carriage returns alone as line ends (line 1): convert them "
       "to line feeds first",
       {},
       true},
      {"a genome of headers only",
       {{"CountGenome", "h.fa"}, {"GenomeInput", "h.fa"}},
       {{Plant::file, "h.fa", ">one\n>two\n"}},
       "",
       0,
       "the genome file 'h.fa' holds headers but no sequence",
       {"counts.txt", "regions.txt"}},
      {"GENOMESIZE 0",
       {{"GENOMESIZE", "0"}},
       {},
       "",
       0,
       "GENOMESIZE is 0",
       {"counts.txt", "regions.txt"}},
      // The count file, read by cloud construction alone.
      {"no count file",
       clouds_alone(),
       {{Plant::file, "counts.txt", ""}},
       "rm counts.txt; ",
       1,
       "Open word count file error.",
       {},
       false},
      {"a line that is no count line",
       clouds_alone(),
       {{Plant::file, "counts.txt", "ACGTACGTACGA 5\nACGTACGTACG 5\n"}},
       "",
       1,
       "counts.txt:2: the oligo is not 12 letters",
       {},
       false},
      {"an oligo listed twice",
       clouds_alone(),
       {{Plant::file, "counts.txt", "ACGTACGTACGA 5\nCCGTACGTACGA 7\nACGTACGTACGA 6\n"}},
       "",
       1,
       "counts.txt:3: the oligo ACGTACGTACGA is listed again (first on line 1)",
       {},
       false},
      {"a count beyond 32 bits",
       clouds_alone(),
       {{Plant::file, "counts.txt", "ACGTACGTACGA 4294967296\n"}},
       "",
       1,
       "counts.txt:1: the count is larger than 4294967295",
       {},
       false},
      {"an empty count file",
       clouds_alone(),
       {{Plant::file, "counts.txt", ""}},
       "",
       0,
       "the oligo count file 'counts.txt' lists no oligo",
       {"info.txt", "assign.txt"}},
      // The assignment file, read by dissection alone.
      {"no assignment file",
       dissection_alone(),
       {{Plant::file, "assign.txt", ""}},
       "rm assign.txt; ",
       1,
       "Can not find the cloud assign file.",
       {},
       false},
      {"a cloud number beyond the signed range",
       dissection_alone(),
       {{Plant::file, "assign.txt", "ACGTACGTACGA 2147483648 5\n"}},
       "",
       1,
       "assign.txt:1: the cloud number is larger than 2147483647",
       {},
       false},
      {"an empty assignment file",
       dissection_alone(),
       {{Plant::file, "assign.txt", ""}},
       "",
       0,
       "the cloud assignment file 'assign.txt' lists no oligo",
       {"annotation.txt"}},
      // Output names.
      {"an output over the genome",
       {{"RepeatRegion", "g.fa"}},
       {},
       "",
       1,
       "(\"RepeatRegion\") would overwrite the input 'g.fa'",
       {},
       true},
      {"an output over the control file",
       {{"RepeatRegion", "Controlfile"}},
       {},
       "",
       1,
       "would overwrite the input 'Controlfile' (the control file)",
       {},
       true},
      {"two outputs of one name",
       {{"MaincloudsInfo", "assign.txt"}},
       {},
       "",
       1,
       "\"MaincloudsInfo\" and \"MaincloudsAssign\" name the same file",
       {},
       true},
      {"an output in a missing directory",
       {{"RepeatRegion", "absent/regions.txt"}},
       {},
       "",
       1,
       "its directory 'absent': No such file or directory",
       {},
       true},
      {"a link planted at the old temporary name",
       {},
       {{Plant::symlink, "counts.txt.partial", "victim.txt"}},
       "",
       0,
       "",
       {"counts.txt", "counts.txt.partial"}},
      {"a FIFO planted at the old temporary name",
       {},
       {{Plant::fifo, "annotation.txt.partial", ""}},
       "",
       0,
       "",
       {"annotation.txt"}},
      {"a link planted at the time log",
       {},
       {{Plant::symlink, "g.rt", "victim.txt"}},
       "",
       1,
       "'g.rt' is a symbolic link",
       {},
       true},
      {"an output that is a device is written in place",
       {{"CloudAnnotation", "/dev/null"}},
       {},
       "",
       0,
       "",
       {"regions.txt"}},
      // Faults.
      {"a full disk",
       {{"RepeatRegion", "/dev/full"}},
       {},
       "",
       1,
       "No space left on device",
       {},
       false},
      {"a file size limit", {}, {}, "ulimit -f 8; ", 1, "File too large", {}, false},
      {"a memory limit",
       {{"OligoSize", "16"}},
       {},
       "ulimit -v 150000; ",
       1,
       "cannot allocate the presence table of counting",
       {},
       false,
       true},
  };
  const std::string genome = genome_text();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (row.limits_address_space) continue;
#endif
    TempDir dir;
    write_file(dir / "g.fa", genome);
    write_file(dir / "victim.txt", "the victim\n");
    for (const char* name : kEarlier) write_file(dir / name, std::string("earlier ") + name + "\n");
    for (const Plant& p : row.plants) {
      std::error_code ec;
      fs::remove(dir / p.name, ec);
      if (p.kind == Plant::file) write_file(dir / p.name, p.content);
      if (p.kind == Plant::symlink) {
        ASSERT_EQ(symlink(p.content.c_str(), (dir / p.name).c_str()), 0);
      }
      if (p.kind == Plant::fifo) {
        ASSERT_EQ(mkfifo((dir / p.name).c_str(), 0600), 0);
      }
    }
    std::map<std::string, std::string> before;
    for (const std::string& name : dir.files())
      if (fs::is_regular_file(dir.path() / name) && !fs::is_symlink(dir.path() / name))
        before[name] = read_file(dir / name);
    write_file(dir / cf, control_text(row.settings));
    // A run that waits on a FIFO would hang: it is stopped, and fails the row.
    const auto r = testutil::run_in(dir.path(), row.shell + "timeout 60 '" + OLIGOCLOUD_BIN + "'");
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE((r.err + r.out).find(row.message), std::string::npos) << r.err;
    if (r.status != 0) {  // one line of its own names the fault
      EXPECT_EQ(testutil::failure_lines(r.err), 1u) << r.err;
    }
    for (const std::string& name : row.exist) {
      EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_EQ(read_file(dir / "victim.txt"), "the victim\n");
    if (row.shell.find("rm " + cf) == std::string::npos) {  // no run writes its control file
      EXPECT_EQ(read_file(dir / cf), control_text(row.settings));
    }
    if (row.earlier_unchanged) {
      for (const auto& [name, content] : before) {
        EXPECT_EQ(read_file(dir / name), content) << name;
      }
    }
    // No temporary file outlives a run.
    for (const char* name : kEarlier) {
      EXPECT_TRUE(names_starting(dir, std::string(name) + ".partial-").empty()) << name;
    }
  }
}

// Two runs in one directory that differ only in their thresholds, started together. The
// stages hand their results on through files of the same names, so a run may find a file
// it wrote replaced by the other run's before it reads it back: it must then stop and say
// so rather than go on with the other's. However the two interleave, each run either exits
// 0 or stops with that message, and every result file is wholly one run's.
TEST(BadInput, TwoRunsAtOnceDoNotMixTheirFiles) {
  TempDir dir;
  const std::string genome = genome_text();
  write_file(dir / "g.fa", genome);
  const Settings a = {{"STEP1THRESHOLD", "2"}, {"ENDTHRESHOLD", "3"}, {"CALCHUNCKSIZE", "500"}};
  const Settings b = {{"STEP1THRESHOLD", "3"}, {"ENDTHRESHOLD", "6"}, {"CALCHUNCKSIZE", "500"}};
  // Each run alone, for the results to compare with.
  std::map<std::string, std::string> alone[2];
  const Settings* settings[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    TempDir own;
    write_file(own / "g.fa", genome);
    write_file(own / "Controlfile", control_text(*settings[i]));
    ASSERT_EQ(testutil::run_oligocloud(own.path()).status, 0);
    for (const char* name : kEarlier) alone[i][name] = read_file(own / name);
  }
  ASSERT_NE(alone[0]["regions.txt"], alone[1]["regions.txt"]);
  write_file(dir / "a.ctl", control_text(a));
  write_file(dir / "b.ctl", control_text(b));
  for (int round = 0; round < 3; ++round) {
    const auto r = testutil::run_in(
        dir.path(), std::string("'") + OLIGOCLOUD_BIN + "' a.ctl > a.out 2>&1 & a=$!; '" +
                        OLIGOCLOUD_BIN + "' b.ctl > b.out 2>&1 & b=$!; wait $a; echo $?; wait $b; echo $?");
    // The exit status of each run, a line each.
    const std::string statuses[2] = {r.out.substr(0, 2), r.out.substr(2)};
    const char* const logs[2] = {"a.out", "b.out"};
    for (int i = 0; i < 2; ++i) {
      const std::string text = read_file(dir / logs[i]);
      const bool stopped = text.find("was replaced by another program after this run wrote it") !=
                           std::string::npos;
      EXPECT_EQ(statuses[i], stopped ? "1\n" : "0\n") << text;
    }
    for (const char* name : kEarlier) {
      const std::string got = read_file(dir / name);
      EXPECT_TRUE(got == alone[0][name] || got == alone[1][name]) << name;
    }
    EXPECT_TRUE(names_starting(dir, "regions.txt.partial-").empty());
  }
}

// A run killed at any point leaves every earlier result whole (here the results of the
// same settings, so whole means the same bytes) and no partial file under a result's
// name; the next run gives the same results again.
TEST(BadInput, ARunKilledAtAnyPointLeavesTheEarlierResultsWhole) {
  TempDir dir;
  std::mt19937_64 rng(5);
  std::string genome = ">chr1\n";
  for (int line = 0; line < 40000; ++line) {
    for (int j = 0; j < 60; ++j) genome += "ACGT"[rng() % 4];
    genome += '\n';
  }
  write_file(dir / "g.fa", genome);
  write_file(dir / "Controlfile", control_text({{"OligoSize", "16"}, {"CALCHUNCKSIZE", "50000"}}));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(testutil::run_oligocloud(dir.path()).status, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  std::map<std::string, std::string> results;
  for (const char* name : kEarlier) results[name] = read_file(dir / name);
  results["g.up"] = read_file(dir / "g.up");
  results["temp.index"] = read_file(dir / "temp.index");
  for (int tenth = 1; tenth <= 9; tenth += 2) {
    SCOPED_TRACE(tenth);
    if (tenth == 5) fs::remove(dir / "g.up");  // the normalisation too
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(took * tenth / 10);
    const auto r = testutil::run_in(dir.path(), std::string("'") + OLIGOCLOUD_BIN +
                                                    "' > /dev/null 2>&1 & sleep " +
                                                    std::to_string(wait.count() / 1000.0) +
                                                    "; kill -KILL $! 2>/dev/null; wait");
    for (const auto& [name, content] : results) {
      if (fs::exists(dir / name)) {
        EXPECT_EQ(read_file(dir / name), content) << name;
      }
    }
  }
  ASSERT_EQ(testutil::run_oligocloud(dir.path()).status, 0);
  for (const auto& [name, content] : results) {
    EXPECT_EQ(read_file(dir / name), content) << name;
  }
}

}  // namespace

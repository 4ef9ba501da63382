/*
 * Checks the rules that name a run's files and the checks that refuse a run before it can
 * overwrite its own inputs or mix up its outputs. The two large tables work alike: each case
 * starts from settings that pass, alters them through its `change` function, and compares the
 * detail of the returned status with the expected text, an empty text meaning acceptance. The
 * files and directories a case relies on are made in a temporary directory first, since links and
 * missing directories affect the answer. Permission faults need a forked child, because a test run
 * as root could write anywhere.
 */
#include "io/runfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

// As many characters are dropped from the end of the genome name as the suffix has, whether or not
// they are an extension. "genome.fasta" has 12 characters: without "sta" it is "genome.fa", and
// with ".up" it has 12 again. A name exactly as long as the suffix is replaced whole, so "abc"
// becomes ".nu".
TEST(RunFiles, SideFilesReplaceTheLastCharactersOfTheGenomeName) {
  struct Case {
    const char* genome;
    const char* suffix;
    const char* expected;
  };
  const Case cases[] = {
      {"genome.fa", ".up", "genome.up"},
      {"genome.fasta", ".up", "genome.fa.up"},  // the name keeps its length
      {"data/chr1.fa", ".rt", "data/chr1.rt"},
      {"abc", ".nu", ".nu"},
      {"ab", ".nu", "ab.nu"},  // shorter than the suffix: appended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.genome);
    EXPECT_EQ(side_file_name(c.genome, c.suffix), c.expected);
  }
  // The oligo length picks the suffix: up to and including kMaxDirectLength it is ".nu", one
  // letter more gives ".up".
  EXPECT_EQ(normalised_file_name("g.fa", kMaxDirectLength), "g.nu");
  EXPECT_EQ(normalised_file_name("g.fa", kMaxDirectLength + 1), "g.up");
  EXPECT_EQ(extension_file_name("oligos", 17), "oligos17.txt");
}

// The settings that the cases of check_file_roles() start from: every stage on, with counting and
// scanning reading the same genome, which must be accepted. Only names are set here; no file is
// made.
RunSettings whole_run(const std::string& dir) {
  RunSettings s;
  s.run_counting = s.run_clouds = s.run_dissection = true;
  s.k = 12;
  s.count_genome = dir + "/g.fa";
  s.count_file = dir + "/counts.txt";
  s.info_file = dir + "/info.txt";
  s.assignment_file = dir + "/assign.txt";
  s.genome_input = dir + "/g.fa";
  s.annotation_file = dir + "/annotation.txt";
  s.region_file = dir + "/regions.txt";
  return s;
}

// Every output of a switched-on stage is checked against every input and every other
// output before anything is written; the message names both keys.
TEST(RunFiles, OutputsThatWouldOverwriteAnInputOrEachOtherAreRefused) {
  // Only g.fa exists. The other names refer to nothing yet, so a clash between two outputs has to
  // be found from their paths alone.
  TempDir dir;
  const std::string d = dir.path().string();
  write_file(dir / "g.fa", ">r\nACGT\n");
  struct Case {
    const char* name;
    void (*change)(RunSettings&, const std::string&);
    std::string error;  // empty: accepted
  };
  // Some clashes are with names derived from the genome's, not with a setting. For g.fa the time
  // log is g.rt, its last three characters replaced, which is where the region file is pointed. A
  // genome called g.nu gives g.nu again as its normalised copy, so the copy would be the genome
  // itself.
  const Case cases[] = {
      {"a sound run", [](RunSettings&, const std::string&) {}, ""},
      {"the annotation over the scanned genome",
       [](RunSettings& s, const std::string&) { s.annotation_file = s.genome_input; },
       "(\"CloudAnnotation\") would overwrite the input"},
      {"the regions over the genome, named another way",
       [](RunSettings& s, const std::string& d) { s.region_file = d + "/./g.fa"; },
       "(\"RepeatRegion\") would overwrite the input '"},
      {"the cloud files over the count file",
       [](RunSettings& s, const std::string&) {
         // With counting off the count file is read, not written, so the expected message speaks
         // of an input and not of two outputs with one name.
         s.run_counting = false;
         s.info_file = s.count_file;
       },
       "(\"MaincloudsInfo\") would overwrite the input"},
      {"two outputs of one name",
       [](RunSettings& s, const std::string&) { s.assignment_file = s.info_file; },
       "\"MaincloudsInfo\" and \"MaincloudsAssign\" name the same file"},
      {"an output over the time log of counting",
       [](RunSettings& s, const std::string& d) { s.region_file = d + "/g.rt"; },
       "name the same file"},
      {"the count file over the genome",
       [](RunSettings& s, const std::string&) { s.count_file = s.count_genome; },
       "(\"OligoSets\") would overwrite the input"},
      {"the genome named like its normalised copy",
       [](RunSettings& s, const std::string& d) { s.count_genome = s.genome_input = d + "/g.nu"; },
       "is the genome file itself"},
      {"a long chain over the genome",
       [](RunSettings& s, const std::string& d) {
         // Counting alone, at 20 letters, also writes count files for shorter lengths. Their names
         // come from the count file's: "oligos" and 18 give "oligos18.txt", here the genome's own
         // name.
         s.run_clouds = s.run_dissection = false;
         s.k = 20;
         s.count_genome = d + "/oligos18.txt";
         s.count_file = d + "/oligos";
       },
       "the 18-letter count file of \"OligoSets\""},
      // What one stage writes, the next reads under the same key; the normalised copy,
      // written only when missing, may be scanned.
      {"the normalised copy scanned",
       [](RunSettings& s, const std::string& d) { s.genome_input = d + "/g.nu"; }, ""},
      {"dissection alone reads the assignment file",
       [](RunSettings& s, const std::string&) { s.run_counting = s.run_clouds = false; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings s = whole_run(d);
    c.change(s, d);
    const Status st = check_file_roles(s);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.detail();
    } else {
      EXPECT_FALSE(st.ok());
      EXPECT_NE(st.detail().find(c.error), std::string::npos) << st.detail();
    }
  }
}

TEST(RunFiles, SameFileSeesThroughLinksAndPathSpellings) {
  TempDir dir;
  write_file(dir / "a.txt", "x");
  ASSERT_EQ(symlink((dir / "a.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(link((dir / "a.txt").c_str(), (dir / "hard.txt").c_str()), 0);
  EXPECT_TRUE(same_file(dir / "a.txt", dir / "link.txt"));
  EXPECT_TRUE(same_file(dir / "a.txt", dir / "hard.txt"));
  // Neither new.txt nor the directory sub exists, so the two spellings must be matched without
  // opening either file.
  EXPECT_TRUE(same_file(dir / "new.txt", (dir.path() / "sub" / ".." / "new.txt").string()));
  EXPECT_FALSE(same_file(dir / "a.txt", dir / "b.txt"));
}

// The outputs of `mask` are checked one by one in the order of the help text (against the
// genome, against the outputs before, then their directory), the directory for --keep
// last: with several faults, the first in that order is named.
TEST(RunFiles, MaskOutputsThatClashOrCannotBeWrittenAreRefused) {
  TempDir dir;
  const std::string d = dir.path().string();
  write_file(dir / "g.fa", ">r\nACGT\n");
  ASSERT_EQ(link((dir / "g.fa").c_str(), (dir / "hard.fa").c_str()), 0);
  // This directory also has to exist for the case that reaches the genome through "kept/..".
  ASSERT_EQ(mkdir((dir / "kept").c_str(), 0755), 0);
  struct Case {
    const char* name;
    void (*change)(MaskOutputFiles&, const std::string&);
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"no file but the BED on standard output", [](MaskOutputFiles&, const std::string&) {},
       ""},
      {"every output and --keep",
       [](MaskOutputFiles& o, const std::string& d) {
         o.bed_file = d + "/r.bed";
         o.gff3_file = d + "/r.gff3";
         o.masked_file = d + "/m.fa.gz";
         o.json_file = d + "/s.json";
         o.html_file = d + "/r.html";
         o.histo_file = d + "/h.txt";
         o.keep_dir = d + "/kept";
       },
       ""},
      {"the BED over the genome, named another way",
       [](MaskOutputFiles& o, const std::string& d) { o.bed_file = d + "/kept/../g.fa"; },
       "the BED file '/kept/../g.fa' would overwrite the genome; give it another name"},
      {"the masked genome over a hard link of the genome",
       [](MaskOutputFiles& o, const std::string& d) { o.masked_file = d + "/hard.fa"; },
       "the masked genome '/hard.fa' would overwrite the genome; give it another name"},
      {"two outputs of one name, the earlier named first",
       [](MaskOutputFiles& o, const std::string& d) {
         // Set in the opposite order to that of the checks, to show that the message follows the
         // checking order.
         o.histo_file = d + "/x.txt";
         o.gff3_file = d + "/x.txt";
       },
       "the GFF3 file and the count spectrum name the same file '/x.txt'"},
      {"an output in a missing directory",
       [](MaskOutputFiles& o, const std::string& d) { o.json_file = d + "/nowhere/s.json"; },
       "cannot write the JSON summary '/nowhere/s.json': its directory '/nowhere': No such "
       "file or directory"},
      {"a clash found after an earlier output's missing directory",
       [](MaskOutputFiles& o, const std::string& d) {
         o.gff3_file = d + "/nowhere/r.gff3";
         o.json_file = o.html_file = d + "/r.txt";
       },
       "cannot write the GFF3 file '/nowhere/r.gff3'"},
      {"a missing directory found after an earlier output's clash",
       [](MaskOutputFiles& o, const std::string& d) {
         o.gff3_file = o.masked_file = d + "/r.txt";
         o.histo_file = d + "/nowhere/h.txt";
       },
       "the GFF3 file and the masked genome name the same file '/r.txt'"},
      {"a missing directory for --keep",
       [](MaskOutputFiles& o, const std::string& d) { o.keep_dir = d + "/nowhere"; },
       "the directory for --keep '/nowhere' does not exist"},
      {"a file for --keep",
       [](MaskOutputFiles& o, const std::string& d) { o.keep_dir = d + "/g.fa"; },
       "the directory for --keep '/g.fa' does not exist"},
      {"an output fault before one of --keep",
       [](MaskOutputFiles& o, const std::string& d) {
         o.keep_dir = d + "/nowhere";
         o.html_file = d + "/g.fa";
       },
       "the HTML report '/g.fa' would overwrite the genome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaskSettings s;
    s.genome = d + "/g.fa";
    c.change(s.outputs, d);
    const Status st = check_mask_files(s);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.detail();
      continue;
    }
    EXPECT_FALSE(st.ok());
    // The messages name the paths as given; the cases write them without the directory.
    std::string detail = st.detail();
    // Removes every occurrence of the temporary directory, as a message may name several paths;
    // what remains of "<dir>/x.txt" is "/x.txt".
    for (size_t at; (at = detail.find(d)) != std::string::npos;) detail.erase(at, d.size());
    // Compared from the start of the message, so a different fault reported first fails the case,
    // while an expected text may stop early.
    EXPECT_EQ(detail.substr(0, c.error.size()), c.error) << st.detail();
  }
}

// The details of check_mask_files() for each of `settings`, checked in a child process
// that runs as an unprivileged user when the tests run as root (root may write anywhere,
// so no directory is closed to it).
std::vector<std::string> details_without_privileges(const std::vector<MaskSettings>& settings) {
  int fds[2];
  if (pipe(fds) != 0) return {"no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user is changed, the process no longer has the right to
    // change its group.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    std::string text;
    for (const MaskSettings& s : settings) text += check_mask_files(s).detail() + "\n";
    const bool written = write(fds[1], text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());
    // _exit() skips the exit handlers and buffered output inherited from the parent, which would
    // otherwise run or appear twice.
    _exit(written ? 0 : 3);
  }
  // The parent's copy of the write end must be closed, or the loop below would never see the end
  // of the data. After a failed fork it sees that end at once, and the test of `child` reports the
  // failure.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return {"the child failed"};
  std::vector<std::string> details;
  // One line per settings, in their order; an accepted one leaves an empty line, which is kept as
  // an empty string.
  for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    details.push_back(text.substr(from, end - from));
  return details;
}

TEST(RunFiles, MaskOutputsInADirectoryWithoutWritePermissionAreRefused) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the unprivileged user may look inside
  const std::string locked = dir / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  MaskSettings keep;
  keep.genome = dir / "g.fa";
  keep.outputs.keep_dir = locked;
  // A copy of `keep`, so it has both faults; the expected message names only the BED file because
  // outputs are checked before the directory for --keep.
  MaskSettings bed = keep;
  bed.outputs.bed_file = locked + "/r.bed";
  EXPECT_EQ(details_without_privileges({keep, bed}),
            (std::vector<std::string>{
                "cannot write in the directory for --keep '" + locked + "': Permission denied",
                "cannot write the BED file '" + locked + "/r.bed': its directory '" + locked +
                    "': Permission denied"}));
}

}  // namespace

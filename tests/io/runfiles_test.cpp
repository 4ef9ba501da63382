#include "io/runfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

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
  EXPECT_EQ(normalised_file_name("g.fa", kMaxDirectLength), "g.nu");
  EXPECT_EQ(normalised_file_name("g.fa", kMaxDirectLength + 1), "g.up");
  EXPECT_EQ(extension_file_name("oligos", 17), "oligos17.txt");
}

RunSettings whole_run(const std::string& dir) {
  RunSettings s;
  s.run_counting = s.run_clouds = s.run_dissection = true;
  s.k = 12;
  s.count_genome = dir + "/g.fa";
  s.count_file = dir + "/counts.txt";
  s.info_file = dir + "/info.txt";
  s.assignment_file = dir + "/assign.txt";
  s.scan_genome = dir + "/g.fa";
  s.annotation_file = dir + "/annotation.txt";
  s.region_file = dir + "/regions.txt";
  return s;
}

// Every output of a switched-on stage is checked against every input and every other
// output before anything is written; the message names both keys.
TEST(RunFiles, OutputsThatWouldOverwriteAnInputOrEachOtherAreRefused) {
  TempDir dir;
  const std::string d = dir.path().string();
  write_file(dir / "g.fa", ">r\nACGT\n");
  struct Case {
    const char* name;
    void (*change)(RunSettings&, const std::string&);
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"a sound run", [](RunSettings&, const std::string&) {}, ""},
      {"the annotation over the scanned genome",
       [](RunSettings& s, const std::string&) { s.annotation_file = s.scan_genome; },
       "(\"CloudAnnotation\") would overwrite the input"},
      {"the regions over the genome, named another way",
       [](RunSettings& s, const std::string& d) { s.region_file = d + "/./g.fa"; },
       "(\"RepeatRegion\") would overwrite the input '"},
      {"the cloud files over the count file",
       [](RunSettings& s, const std::string&) {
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
       [](RunSettings& s, const std::string& d) { s.count_genome = s.scan_genome = d + "/g.nu"; },
       "is the genome file itself"},
      {"a long chain over the genome",
       [](RunSettings& s, const std::string& d) {
         s.run_clouds = s.run_dissection = false;
         s.k = 20;
         s.count_genome = d + "/oligos18.txt";
         s.count_file = d + "/oligos";
       },
       "the 18-letter count file of \"OligoSets\""},
      // What one stage writes, the next reads under the same key; the normalised copy,
      // written only when missing, may be scanned.
      {"the normalised copy scanned",
       [](RunSettings& s, const std::string& d) { s.scan_genome = d + "/g.nu"; }, ""},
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
  EXPECT_TRUE(same_file(dir / "new.txt", (dir.path() / "sub" / ".." / "new.txt").string()));
  EXPECT_FALSE(same_file(dir / "a.txt", dir / "b.txt"));
}

}  // namespace

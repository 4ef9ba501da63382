// Writing the results of `mask` together: a failure in any file leaves every earlier
// result as it was, and the BED lines on standard output come only after the files.
#include "report/maskoutputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "report/report_fixture.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// Standard output sent to a file for as long as it lives.
class CapturedStandardOutput {
 public:
  explicit CapturedStandardOutput(const std::string& path) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok_ = saved_ >= 0 && fd >= 0 && dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    if (fd >= 0) close(fd);
  }
  ~CapturedStandardOutput() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

// The masked genome cannot be written (a full disk), after the GFF3 file and while more
// BED lines wait than one buffer holds: the earlier GFF3 file stays, no kept file
// appears, and not one BED line reaches standard output.
TEST(MaskOutputs, AFailedFileLeavesTheEarlierResultsAndStandardOutputUntouched) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  constexpr uint64_t kLetters = 120000;
  write_file(dir / "g.fa", ">chr1\n" + std::string(kLetters, 'A') + "\n");
  write_file(dir / "r.gff3", "earlier\n");
  std::filesystem::create_directory(dir / "kept");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  MaskReport report;
  report.k = 11;
  for (uint64_t start = 0; start < kLetters; start += 2)
    report.regions.push_back({0, start, start + 1, 0});
  MaskOutputFiles files;
  files.gff3_file = dir / "r.gff3";
  files.masked_file = "/dev/full";
  files.keep_dir = dir / "kept";
  const CountCollector counts(2);
  std::vector<CloudCandidate> candidates;
  std::vector<std::string> names;
  Status written;
  {
    CapturedStandardOutput captured(dir / "stdout.txt");
    ASSERT_TRUE(captured.ok());
    written = write_mask_outputs(files, genome, report, counts, candidates, names);
  }
  EXPECT_FALSE(written.ok());
  EXPECT_NE(written.detail().find("'/dev/full': No space left on device"), std::string::npos)
      << written.detail();
  // Sizes, not contents: a failure here would print megabytes.
  EXPECT_EQ(read_file(dir / "stdout.txt").size(), 0u) << "BED lines on standard output";
  EXPECT_TRUE(read_file(dir / "r.gff3") == "earlier\n") << "the GFF3 file was replaced";
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"g.fa", "kept", "r.gff3", "stdout.txt"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "kept"));
  // The names of the files it set out to write, in the order it writes them.
  const std::string kept = dir / "kept";
  EXPECT_EQ(names, (std::vector<std::string>{files.gff3_file, "/dev/full", kept + "/counts11.txt",
                                             kept + "/clouds11.txt", kept + "/assign11.txt"}));
}

// The library file: an entry per family with a consensus under its class, the figures its
// class rests on after the others, and the family a piece took its class from by name;
// a family of simple sequence as its unit repeated.
TEST(MaskOutputs, TheLibraryNamesEachEntrysClassAndWhatItRestsOn) {
  reporttest::SmallReport small;
  MaskOutputFiles files;
  files.library_file = small.dir / "lib.fa";
  const CountCollector counts(2);
  std::vector<CloudCandidate> candidates;
  std::vector<std::string> names;
  {
    CapturedStandardOutput captured(small.dir / "stdout.txt");
    ASSERT_TRUE(captured.ok());
    ASSERT_TRUE(write_mask_outputs(files, small.genome, small.report, counts, candidates, names).ok());
  }
  const std::string lib = read_file(small.dir / "lib.fa");
  std::vector<std::string> headers;
  for (size_t at = lib.find('>'); at != std::string::npos; at = lib.find('>', at + 1))
    headers.push_back(lib.substr(at, lib.find('\n', at) - at));
  ASSERT_EQ(headers.size(), 3u) << lib;
  EXPECT_EQ(headers[0].rfind(">fam_1#LINE/Unknown regions=3 bases=310 length=23 ", 0), 0u) << headers[0];
  EXPECT_NE(headers[0].find(" mean_divergence="), std::string::npos);
  EXPECT_EQ(headers[0].substr(headers[0].size() - 21), " ltr=0 tir=0 tail=15A");
  EXPECT_EQ(headers[1].rfind(">fam_2#Simple_repeat unit=AT ", 0), 0u) << headers[1];
  EXPECT_EQ(headers[2].rfind(">fam_3#LINE/Unknown ", 0), 0u) << headers[2];
  EXPECT_EQ(headers[2].substr(headers[2].size() - 10), " kin=fam_1");
}

}  // namespace

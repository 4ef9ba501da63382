// Writing the results of `mask` together: a failure in any file leaves every earlier
// result as it was, and the BED lines on standard output come only after the files.
#include "report/maskoutputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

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

}  // namespace

#include "io/readback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "io/chunkreader.h"
#include "io/linereader.h"
#include "io/outputfile.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

// Opens `path` with each reader the stages use; the failure messages, or "" when it opens.
std::vector<std::string> open_failures(const std::string& path) {
  std::vector<std::string> failures;
  LineReader lines;
  failures.push_back(lines.open(path, "the oligo count file").detail());
  FilePtr file;
  failures.push_back(open_regular_file(path, "the oligo count file", file).detail());
  return failures;
}

// A file this run put in place reads back as long as it is still that file, by whatever
// spelling of its name; once another program puts another file there, both readers refuse
// it, naming it. Files this run never wrote are not its business.
TEST(ReadBack, AFileReplacedAfterThisRunWroteItIsRefused) {
  TempDir dir;
  const std::string path = dir / "counts.txt";
  BufferedWriter out;
  ASSERT_TRUE(out.open(path).ok());
  ASSERT_TRUE(out.write("ACGT 2\n"));
  ASSERT_TRUE(out.commit().ok());
  const std::vector<std::string> none = {"", ""};
  EXPECT_EQ(open_failures(path), none);
  EXPECT_EQ(open_failures(dir.path().string() + "/./counts.txt"), none);

  write_file(dir / "other.txt", "ACGT 3\n");  // another run's file, renamed into place
  ASSERT_EQ(std::rename((dir / "other.txt").c_str(), path.c_str()), 0);
  for (const std::string& failure : open_failures(path)) {
    EXPECT_NE(failure.find("the oligo count file '" + path +
                           "' was replaced by another program after this run wrote it"),
              std::string::npos)
        << failure;
  }

  write_file(dir / "never.txt", "ACGT 4\n");
  EXPECT_EQ(open_failures(dir / "never.txt"), none);
}

}  // namespace

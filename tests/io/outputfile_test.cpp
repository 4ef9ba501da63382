#include "io/outputfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

TEST(OutputFiles, AFullDiskIsAFailureNamingTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  BufferedWriter out;
  ASSERT_TRUE(out.open("/dev/full").ok());
  const std::string data(3 << 20, 'x');
  const bool written = out.write(data) && out.commit().ok();
  EXPECT_FALSE(written);
  EXPECT_NE(out.status().detail().find("'/dev/full': No space left on device"), std::string::npos)
      << out.status().detail();
}

TEST(OutputFiles, ReplacingFileAppearsOnlyWhenCommitted) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  write_file(path, "old\n");
  {
    ReplacingFile f;
    ASSERT_TRUE(f.open(path).ok());
    ASSERT_TRUE(f.write("partial\n").ok());
  }  // abandoned: the earlier file stays, the temporary one goes
  EXPECT_EQ(read_file(path), "old\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.txt"});
  ReplacingFile f;
  ASSERT_TRUE(f.open(path).ok());
  ASSERT_TRUE(f.write("new\n").ok());
  ASSERT_TRUE(f.commit().ok());
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.txt"});
}

TEST(OutputFiles, ADeviceIsWrittenInPlaceNotReplaced) {
  if (!std::filesystem::exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
  ReplacingFile f;
  ASSERT_TRUE(f.open("/dev/null").ok());
  ASSERT_TRUE(f.write("discarded\n").ok());
  ASSERT_TRUE(f.commit().ok());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_FALSE(std::filesystem::exists("/dev/null.partial"));
}

// Whatever the buffer size and however the pieces fall against it, the file holds the
// pieces in order, and text longer than the buffer goes out whole.
TEST(OutputFiles, BufferedWriterKeepsEveryByteAcrossFlushes) {
  TempDir dir;
  std::string expected;
  std::vector<std::string> pieces;
  for (int i = 0; i < 300; ++i)
    pieces.push_back(std::string(static_cast<size_t>(i % 37), 'a' + i % 26));
  pieces.push_back(std::string(100, 'Z'));
  for (const std::string& p : pieces) expected += p;
  for (size_t capacity : {1, 2, 3, 16, 64, 4096}) {
    SCOPED_TRACE(capacity);
    BufferedWriter out(capacity);
    ASSERT_TRUE(out.open(dir / "out.txt").ok());
    for (const std::string& p : pieces) ASSERT_TRUE(out.write(p));
    ASSERT_TRUE(out.commit().ok());
    EXPECT_EQ(read_file(dir / "out.txt"), expected);
  }
}

}  // namespace

#include "io/outputfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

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
  ASSERT_TRUE(f.finish().ok());  // written and closed, not yet in place
  EXPECT_EQ(read_file(path), "old\n");
  ASSERT_TRUE(f.put_in_place().ok());
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.txt"});
}

// The temporary name adds 15 bytes to the last component; where that would pass the
// longest name the directory allows, the component is cut short, never inside a
// character of UTF-8, so every name the directory takes can be written.
TEST(OutputFiles, TemporaryNamesStayWithinTheLongestName) {
  std::string accented = "x";  // then 120 two-byte characters: 241 bytes
  for (int i = 0; i < 120; ++i) accented += "\xc3\xa9";
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"dir/r.bed", "dir/r.bed.partial-XXXXXX"},
      {std::string(240, 'a'), std::string(240, 'a') + ".partial-XXXXXX"},
      {std::string("d/").append(241, 'a'), std::string("d/").append(240, 'a') + ".partial-XXXXXX"},
      {std::string("d.x/").append(255, 'a'),
       std::string("d.x/").append(240, 'a') + ".partial-XXXXXX"},
      {accented, accented.substr(0, 239) + ".partial-XXXXXX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(temporary_template(c.path, 255), c.expected);
  }
  // Two files of the longest name at once: their temporary names still differ.
  TempDir dir;
  const std::string path = dir / std::string(255, 'n');
  ReplacingFile first, second;
  ASSERT_TRUE(first.open(path).ok());
  ASSERT_TRUE(second.open(path).ok());
  ASSERT_TRUE(first.write("first\n").ok());
  ASSERT_TRUE(second.write("second\n").ok());
  EXPECT_EQ(dir.files().size(), 2u);
  ASSERT_TRUE(first.commit().ok());
  ASSERT_TRUE(second.commit().ok());
  EXPECT_EQ(read_file(path), "second\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{std::string(255, 'n')});
}

// Files under way: one finished but not in place, one being written, and one already in
// place; then `sig` is raised in this thread or in another. Does not return.
void write_then_raise(const std::string& dir, int sig, bool other_thread) {
  remove_temporaries_on_signals();
  ReplacingFile finished, open;
  BufferedWriter done;
  if (!finished.open(dir + "/a.txt").ok() || !finished.write("new a\n").ok() ||
      !finished.finish().ok() || !open.open(dir + "/b.txt").ok() || !open.write("new b\n").ok() ||
      !done.open(dir + "/c.txt").ok() || !done.write("c\n") || !done.commit().ok())
    std::_Exit(3);
  if (other_thread) {
    std::thread([sig] { raise(sig); }).join();
  } else {
    raise(sig);
  }
  std::_Exit(0);  // the signal was ignored
}

// A signal that ends the run, in whichever thread it lands, removes every temporary file
// and ends the process by that signal: the earlier files stay as they were and the one
// put in place stays. One ignored when the program started stays ignored (nohup).
TEST(OutputFilesDeathTest, EndingSignalsRemoveTheTemporaryFiles) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    for (const bool other_thread : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (other_thread ? ", another thread" : ""));
      TempDir dir;
      write_file(dir / "a.txt", "old a\n");
      EXPECT_EXIT(write_then_raise(dir.path().string(), sig, other_thread),
                  testing::KilledBySignal(sig), "");
      EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.txt", "c.txt"}));
      EXPECT_EQ(read_file(dir / "a.txt"), "old a\n");
    }
  }
  TempDir dir;
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        write_then_raise(dir.path().string(), SIGHUP, false);
      },
      testing::ExitedWithCode(0), "");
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

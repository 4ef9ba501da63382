// Reading text plain or gzip from a descriptor: every member, damage named, and the same
// text however the bytes arrive (a file at once, or a pipe a byte at a time).
#include "io/gzipinput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace {

using testutil::TempDir;

struct Read {
  TextInputResult result;
  std::string text;
};

Read read_all(int fd, size_t piece_bytes) {
  Read r;
  r.result = read_text(fd, piece_bytes, [&](const char* p, size_t n) {
    EXPECT_LE(n, piece_bytes);
    r.text.append(p, n);
    return true;
  });
  return r;
}

// Through a pipe, written one byte per write so that every header, member boundary and
// magic number arrives split.
Read read_through_pipe(const std::string& bytes) {
  int ends[2];
  if (pipe(ends) != 0) ADD_FAILURE() << "pipe failed";
  std::thread writer([&] {
    for (char c : bytes)
      if (write(ends[1], &c, 1) != 1) break;
    close(ends[1]);
  });
  Read r = read_all(ends[0], 7);
  char rest[64];  // what a failed read left, so that the writer never meets a closed pipe
  while (read(ends[0], rest, sizeof rest) > 0) {
  }
  close(ends[0]);
  writer.join();
  return r;
}

std::string gzip_of(const TempDir& dir, const std::string& text) {
  testutil::write_gzip(dir / "member.gz", text);
  return testutil::read_file(dir / "member.gz");
}

}  // namespace

TEST(ReadText, GivesTheSameTextFromFilesAndPipes) {
  TempDir dir;
  std::mt19937_64 rng(5);
  std::string long_text(300000, 'A');
  for (char& c : long_text) c = "ACGT\n"[rng() % 5];
  const std::string one = gzip_of(dir, ">a\nACGT\n"), two = gzip_of(dir, "GGCC\n>b\nTT\n");
  const std::string big = gzip_of(dir, long_text);
  std::string corrupt_check = one;
  corrupt_check[corrupt_check.size() - 6] ^= 0x40;  // the stored CRC of the text
  struct Case {
    const char* what;
    std::string bytes, text;
    TextInputFault fault;
  };
  const std::vector<Case> cases = {
      {"empty", "", "", TextInputFault::none},
      {"one plain byte", "A", "A", TextInputFault::none},
      {"plain text", ">a\nACGT\n", ">a\nACGT\n", TextInputFault::none},
      {"one member", one, ">a\nACGT\n", TextInputFault::none},
      {"two members", one + two, ">a\nACGT\nGGCC\n>b\nTT\n", TextInputFault::none},
      {"a long member", big, long_text, TextInputFault::none},
      {"padding after the last member", one + std::string(100, '\0'), ">a\nACGT\n",
       TextInputFault::none},
      {"a member cut short", big.substr(0, big.size() / 2), "", TextInputFault::damaged},
      {"a member cut inside its header", one + two.substr(0, 5), "", TextInputFault::damaged},
      {"a member cut before its checksum", one.substr(0, one.size() - 4), "",
       TextInputFault::damaged},
      {"a wrong checksum", corrupt_check, "", TextInputFault::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::write_file(dir / "in", c.bytes);
    const int fd = open((dir / "in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const Read from_file = read_all(fd, 4096);
    close(fd);
    const Read from_pipe = read_through_pipe(c.bytes);
    for (const Read* r : {&from_file, &from_pipe}) {
      EXPECT_EQ(r->result.fault, c.fault) << r->result.why;
      if (c.fault == TextInputFault::none) {
        EXPECT_EQ(r->text, c.text);
      } else {
        EXPECT_FALSE(r->result.why.empty());
      }
    }
  }
}

TEST(ReadText, StopsWhenTheReaderHasSeenEnough) {
  TempDir dir;
  testutil::write_file(dir / "in", gzip_of(dir, std::string(100000, 'A')));
  const int fd = open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  size_t calls = 0;
  const TextInputResult r = read_text(fd, 1000, [&](const char*, size_t) { return ++calls < 3; });
  close(fd);
  EXPECT_EQ(r.fault, TextInputFault::none);
  EXPECT_EQ(calls, 3u);
}

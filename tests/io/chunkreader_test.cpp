/*
 * Checks reading a file at absolute offsets and walking it in overlapping chunks. Each test writes
 * its own file, opens it, and compares the bytes or windows delivered with the known content.
 */
#include "io/chunkreader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

TEST(ChunkReader, ReadsAtAbsoluteOffsets) {
  TempDir dir;
  const std::string path = dir / "data";
  std::string content(2500000, 'A');
  content[2000000] = 'X';
  write_file(path, content);
  FilePtr f = open_file(path, "rb");
  ASSERT_TRUE(f);
  ByteBuffer buffer(1000000);
  size_t got = 0;
  ASSERT_TRUE(read_at(f.get(), path, buffer.data(), 0, buffer.size(), got).ok());
  EXPECT_EQ(got, 1000000u);
  ASSERT_TRUE(read_at(f.get(), path, buffer.data(), 2000000, buffer.size(), got).ok());
  EXPECT_EQ(got, 500000u);
  EXPECT_EQ(buffer[0], 'X');
  // Reading at the very end is no error: the status stays ok and got is 0, just as the short read
  // before it is reported through got alone.
  ASSERT_TRUE(read_at(f.get(), path, buffer.data(), 2500000, buffer.size(), got).ok());
  EXPECT_EQ(got, 0u);
}

TEST(ChunkReader, ReachesOffsetsBeyondFourGibibytes) {
  TempDir dir;
  const std::string path = dir / "sparse";
  const uint64_t offset = (uint64_t{5} << 30) + 3;  // wraps to 1 GiB + 3 in 32 bits
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out << "far";
  }
  FilePtr f = open_file(path, "rb");
  ASSERT_TRUE(f);
  char buffer[8] = {};
  size_t got = 0;
  ASSERT_TRUE(read_at(f.get(), path, buffer, offset, 8, got).ok());
  EXPECT_EQ(std::string(buffer, got), "far");
}

TEST(ChunkReader, ChunksOverlapSoThatEveryWindowLiesInExactlyOne) {
  TempDir dir;
  const std::string path = dir / "seq";
  std::string content;
  for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
  write_file(path, content);
  FilePtr f = open_file(path, "rb");
  ASSERT_TRUE(f);
  struct Case {
    size_t chunk;
    int k;
    uint64_t genome_size;
  };
  // The cases cover a chunk of exactly one window, k = 1 where chunks need no overlap, a size
  // limit one byte short of the file, one beyond its end, and a limit of 8 that leaves no window
  // of 9.
  for (const Case c : {Case{100, 7, 1000}, Case{7, 7, 1000}, Case{64, 1, 999}, Case{300, 5, 5000},
                       Case{50, 9, 8}}) {
    SCOPED_TRACE(std::to_string(c.chunk) + " " + std::to_string(c.k));
    ByteBuffer buffer(c.chunk);
    std::string windows;  // every window start, in order, once
    uint64_t offset = 0;
    const Status s = for_each_chunk(
        f.get(), path, buffer, c.k, c.genome_size, [&](const char* data, size_t size) {
          // Collecting the windows in order shows a lost one, as well as one delivered twice where
          // two chunks meet.
          for (size_t p = 0; p + static_cast<size_t>(c.k) <= size; ++p)
            windows += std::string(data + p, static_cast<size_t>(c.k)) + "|";
          offset += size;
          return Status{};
        });
    ASSERT_TRUE(s.ok());
    std::string expected;
    const size_t end = std::min<size_t>(content.size(), c.genome_size);
    for (size_t p = 0; p + static_cast<size_t>(c.k) <= end; ++p)
      expected += content.substr(p, static_cast<size_t>(c.k)) + "|";
    EXPECT_EQ(windows, expected);
  }
}

}  // namespace

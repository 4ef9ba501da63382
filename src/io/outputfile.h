// Output files whose every failure (open, write, flush, close, rename) is a Status naming
// the file: a log that grows, a file that appears only when complete, and the buffered
// writer that every result file is written through. No output is opened through a name
// that someone else could have planted: logs are not followed through symbolic links, and
// results are written under fresh temporary names created exclusively.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytebuffer.h"
#include "core/status.h"
#include "io/tempfiles.h"

// An open output file. Closing is part of writing: a file counts as written only when
// close() succeeds.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // A log that grows: opened for appending, created when missing. It must be a regular
  // file and is not opened through a symbolic link.
  Status open_log(const std::string& path);
  // Takes over a descriptor open for writing.
  Status adopt(int fd, const std::string& path);
  Status write(const char* data, size_t size);
  Status write(std::string_view text) { return write(text.data(), text.size()); }
  // With `sync`, the data also reach the disk (fdatasync) before the file is closed.
  Status close(bool sync = false);
  // Closes the file without a word, its contents being thrown away; allocates nothing, so
  // that it may run while an exception unwinds.
  void discard();
  // Bytes that the last write() got out, all of them unless it failed.
  size_t last_written() const { return last_written_; }

 private:
  Status failure(const std::string& what) const;
  FILE* file_ = nullptr;
  size_t last_written_ = 0;
  std::string path_;
};

// A file that appears under its name only when complete: it is written under a temporary
// name beside it, "<name>.partial-XXXXXX" (the name cut short when that would be too
// long), made afresh and exclusively for this file (so two runs never share one, and
// nothing planted there is written through), closed by finish() and renamed into place by
// put_in_place(). Until then an earlier file of that name is left as it was; a temporary
// file not put in place is removed, by the destructor or by a signal that ends the run. A
// name that is an existing device or FIFO (such as /dev/null, or a pipe that another
// program reads) is written in place; writing to a FIFO waits until it is read.
//
// Several files that must change together are each finished first and then all put in
// place: a failed write of any leaves every earlier file of those names as it was.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  Status open(const std::string& path);
  // Writes to standard output instead; finish() flushes it.
  Status open_standard_output();
  Status write(const char* data, size_t size) { return out_.write(data, size); }
  Status write(std::string_view text) { return out_.write(text); }
  size_t last_written() const { return out_.last_written(); }
  // Writes out what is buffered and closes the file, every step checked; a file written
  // under a temporary name is synced to the disk first, so that once renamed it holds its
  // bytes even after a crash.
  Status finish();
  // Renames the finished file to its name (nothing to do for one written in place).
  Status put_in_place();
  // finish(), then put_in_place(): for a file that changes alone.
  Status commit();

 private:
  OutputFile out_;
  std::string path_;
  TemporaryFile temporary_;
  std::optional<std::pair<dev_t, ino_t>> temp_identity_;  // for reading the file back
};

// The mode bits a new file gets here (0666 less the process's umask).
unsigned new_file_mode();

// Writes a result file through a large buffer into a ReplacingFile. Formatting code asks
// for room, writes at cursor() and moves the cursor on:
//   if (!out.reserve(n)) return out.status();
//   char* p = out.cursor(); ...; out.advance_to(p);
class BufferedWriter {
 public:
  static constexpr size_t kDefaultCapacity = size_t{1} << 20;
  explicit BufferedWriter(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  Status open(const std::string& path);
  Status open_standard_output();
  // Room for `n` more bytes at cursor(), writing out the buffer first when needed. False
  // when a write has failed; status() says why.
  bool reserve(size_t n) { return static_cast<size_t>(end_ - cursor_) >= n || make_room(n); }
  char* cursor() { return cursor_; }
  void advance_to(char* end) { cursor_ = end; }
  bool write(std::string_view text);
  bool write(const char* data, size_t size) { return write(std::string_view(data, size)); }
  // Writes out the rest and closes the file; put_in_place() then renames it.
  Status finish();
  Status put_in_place();
  // Both: for a file that changes alone.
  Status commit();
  const Status& status() const { return status_; }

 private:
  static constexpr size_t kFirstBytes = size_t{64} << 10;
  bool make_room(size_t n);
  bool flush();
  size_t capacity_;
  ReplacingFile file_;
  ByteBuffer buffer_;
  char* cursor_ = nullptr;  // the next byte to write, in buffer_
  char* end_ = nullptr;     // the end of buffer_
  size_t used() const { return static_cast<size_t>(cursor_ - buffer_.data()); }
  void resize_buffer(size_t n);
  Status prepare(const std::string& name);
  Status status_;
};

// Output files whose every failure (open, write, flush, close, rename) is a Status naming
// the file: a plain file for logs that grow, a file that appears only when complete, and
// the buffered writer that every result file is written through.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

// A file opened with fopen's `mode` ("ab" for a log that grows). Closing is part of
// writing: a file counts as written only when close() succeeds.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status open(const std::string& path, const char* mode);
  Status write(const char* data, size_t size);
  Status write(std::string_view text) { return write(text.data(), text.size()); }
  Status close();
  // Bytes that the last write() got out, all of them unless it failed.
  size_t last_written() const { return last_written_; }

 private:
  Status failure(const std::string& what) const;
  FILE* file_ = nullptr;
  size_t last_written_ = 0;
  std::string path_;
};

// A file that appears under its name only when complete: it is written under a temporary
// name beside it and renamed into place by commit(). Until then an earlier file of that
// name is left as it was; an uncommitted temporary file is removed. A name that is not a
// regular file (a device such as /dev/null, a pipe) is written in place.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  Status open(const std::string& path);
  Status write(const char* data, size_t size) { return out_.write(data, size); }
  Status write(std::string_view text) { return out_.write(text); }
  size_t last_written() const { return out_.last_written(); }
  Status commit();

 private:
  OutputFile out_;
  std::string path_;
  std::string temp_path_;
  bool pending_ = false;
};

// Name of the temporary file that ReplacingFile writes for `path`.
std::string temporary_name(const std::string& path);

// Writes a result file through a large buffer into a ReplacingFile. Formatting code asks
// for room, writes at cursor() and moves the cursor on:
//   if (!out.reserve(n)) return out.status();
//   char* p = out.cursor(); ...; out.advance_to(p);
class BufferedWriter {
 public:
  static constexpr size_t kDefaultCapacity = size_t{1} << 20;
  explicit BufferedWriter(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  Status open(const std::string& path);
  // Room for `n` more bytes at cursor(), writing out the buffer first when needed. False
  // when a write has failed; status() says why.
  bool reserve(size_t n) { return buffer_.size() - used_ >= n || make_room(n); }
  char* cursor() { return buffer_.data() + used_; }
  void advance_to(char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
  bool write(std::string_view text);
  // Writes out the rest and puts the file in place.
  Status commit();
  const Status& status() const { return status_; }

 private:
  bool make_room(size_t n);
  bool flush();
  size_t capacity_;
  ReplacingFile file_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  Status status_;
};

// Reading a text file line by line through a large buffer: lines of any length, the last
// one read also without a line feed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytebuffer.h"
#include "core/status.h"
#include "io/chunkreader.h"

class LineReader {
 public:
  // A failure names `what` (for example "the oligo count file") and the file.
  Status open(const std::string& path, const std::string& what);
  // The next line, without its line feed, valid until the next call. False at the end of
  // the file or when a read fails (then status() says why).
  bool next(std::string_view& line);
  const Status& status() const { return status_; }
  // A failure about the line that next() returned last: "<path>:<line number>: <what>".
  Status fault(const std::string& what) const {
    return Status::failure(path_ + ":" + std::to_string(line_number_) + ": " + what);
  }

 private:
  bool refill();
  std::string path_;
  std::string what_;
  FilePtr file_;
  ByteBuffer buffer_;
  size_t begin_ = 0, end_ = 0;
  std::string carry_;  // a line that runs over the end of the buffer
  bool eof_ = false;
  size_t line_number_ = 0;
  Status status_;
};

// Line-by-line reading through a large buffer.
#include "io/linereader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/readback.h"

Status LineReader::open(const std::string& path, const std::string& what) {
  path_ = path;
  what_ = what;
  file_ = open_file(path, "rb");
  if (!file_) return Status::failure("cannot open " + what + " " + describe_file_error(path));
  if (Status same = check_file_read_back(path, fileno(file_.get()), what); !same.ok()) {
    file_.reset();
    return same;
  }
  // 1 MiB at a time, less for a smaller file.
  constexpr size_t kBufferBytes = size_t{1} << 20;
  struct stat st {};
  size_t bytes = kBufferBytes;
  // The extra byte makes the first read of a small file come up short, so one refill also finds
  // the end: 10 bytes in an 11-byte buffer set eof_ at once.
  if (fstat(fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode))
    bytes = std::min(kBufferBytes, static_cast<size_t>(st.st_size) + 1);
  buffer_.resize(bytes);
  return {};
}

bool LineReader::refill() {
  begin_ = 0;
  errno = 0;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  if (end_ < buffer_.size()) {
    if (std::ferror(file_.get()))
      status_ = Status::failure("cannot read " + what_ + " " + describe_file_error(path_));
    eof_ = true;
  }
  // Bytes that arrived before a read error still count, so next() serves their whole lines first.
  return end_ > 0;
}

// The view points into buffer_ or carry_, so it holds only until the next call.
bool LineReader::next(std::string_view& line) {
  carry_.clear();
  for (;;) {
    if (begin_ == end_ && (eof_ || !refill())) {
      // After a read error the unfinished line is withheld. An empty carry_ means the file ended
      // on a line feed: "a\nb\n" gives two lines, not three.
      if (!status_.ok() || carry_.empty()) return false;
      ++line_number_;
      line = carry_;  // the last line, without a line feed
      return true;
    }
    const char* start = buffer_.data() + begin_;
    const void* feed = std::memchr(start, '\n', end_ - begin_);
    if (feed == nullptr) {
      // The next refill overwrites buffer_, so the start of a split line is saved: "AC" then
      // "GT\n" gives "ACGT".
      carry_.append(start, end_ - begin_);
      begin_ = end_;
      continue;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(feed) - start);
    begin_ += length + 1;
    ++line_number_;
    if (carry_.empty()) {
      line = std::string_view(start, length);
    } else {
      carry_.append(start, length);
      line = carry_;
    }
    return true;
  }
}

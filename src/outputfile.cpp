// Checked output files.
#include "outputfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

// Stacks three writers: BufferedWriter gathers text in memory, ReplacingFile sends it to a
// temporary file and renames that on commit, and OutputFile makes the stdio calls and turns errors
// into Status. Callers open, write, then commit or close; destruction alone drops buffered text
// and reports no error.
OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

Status OutputFile::failure(const std::string& what) const {
  return Status::failure(what + " " + describe_file_error(path_));
}

Status OutputFile::open(const std::string& path, const char* mode) {
  path_ = path;
  errno = 0;
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) return failure("cannot open for writing");
  return {};
}

Status OutputFile::write(const char* data, size_t size) {
  last_written_ = 0;
  if (file_ == nullptr) return Status::failure("cannot write '" + path_ + "': it is not open");
  if (size == 0) return {};
  errno = 0;
  last_written_ = std::fwrite(data, 1, size, file_);
  if (last_written_ != size) return failure("cannot write");
  return {};
}

Status OutputFile::close() {
  if (file_ == nullptr) return Status::failure("cannot close '" + path_ + "': it is not open");
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  // The fclose below may change errno, so the flush error is kept for the message.
  const int flush_errno = errno;
  const bool closed = std::fclose(file_) == 0;
  // Cleared even when fclose fails: the stream may not be used again, and the destructor would
  // close it twice.
  file_ = nullptr;
  if (!flushed) {
    errno = flush_errno;
    return failure("cannot write");
  }
  if (!closed) return failure("cannot close");
  return {};
}

std::string temporary_name(const std::string& path) {
  return path + ".partial";
}

ReplacingFile::~ReplacingFile() {
  // Nothing is left to remove after a successful rename or for a file written in place.
  if (!pending_) return;
  (void)out_.close();
  std::remove(temp_path_.c_str());
}

Status ReplacingFile::open(const std::string& path) {
  path_ = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a pipe (such as /dev/null) is written in place: it cannot be replaced.
    return out_.open(path, "wb");
  }
  temp_path_ = temporary_name(path);
  pending_ = true;
  return out_.open(temp_path_, "wb");
}

Status ReplacingFile::commit() {
  // Closing comes before the rename, so a failed last flush leaves the earlier file untouched.
  if (Status closed = out_.close(); !closed.ok()) return closed;
  if (!pending_) return {};
  errno = 0;
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
    return Status::failure("cannot rename " + describe_file_error(temp_path_) + " to '" + path_ +
                           "'");
  pending_ = false;
  return {};
}

Status BufferedWriter::open(const std::string& path) {
  try {
    buffer_.resize(capacity_);
  } catch (const std::bad_alloc&) {
    return Status::failure("cannot allocate the output buffer of '" + path + "'");
  }
  used_ = 0;
  status_ = file_.open(path);
  return status_;
}

bool BufferedWriter::flush() {
  // A failed status sticks, so later writes stop here and the first error is the one reported.
  if (!status_.ok()) return false;
  status_ = file_.write(buffer_.data(), used_);
  used_ = 0;
  return status_.ok();
}

bool BufferedWriter::make_room(size_t n) {
  if (!flush()) return false;
  // used_ is 0 after the flush, so a request above the capacity only enlarges an empty buffer.
  if (n > buffer_.size()) buffer_.resize(n);
  return true;
}

bool BufferedWriter::write(std::string_view text) {
  if (!reserve(text.size())) return false;
  std::memcpy(cursor(), text.data(), text.size());
  used_ += text.size();
  return true;
}

Status BufferedWriter::commit() {
  if (!flush()) return status_;
  status_ = file_.commit();
  return status_;
}

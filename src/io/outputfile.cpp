// Checked output files.
#include "io/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "io/readback.h"

// Carries output from a memory buffer to a named file, turning each checked failure into a Status.
// BufferedWriter gathers bytes and hands them to ReplacingFile, which writes through an
// OutputFile, usually to a temporary file. The order is open, write, finish, put_in_place:
// finishing flushes and closes, and only then does the rename show the result. A BufferedWriter
// keeps its first failure in status_, and later steps stop on it.
OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

Status OutputFile::failure(const std::string& what) const {
  return Status::failure(what + " " + describe_file_error(path_));
}

Status OutputFile::adopt(int fd, const std::string& path) {
  path_ = path;
  errno = 0;
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    // The message is made before the descriptor is closed, since close() may change errno. The
    // descriptor is closed here on failure, so the caller never has to.
    const Status failed = failure("cannot open for writing");
    ::close(fd);
    return failed;
  }
  return {};
}

Status OutputFile::open_log(const std::string& path) {
  path_ = path;
  errno = 0;
  // Not blocking, so that a FIFO planted at the name is found out rather than waited on.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // O_NOFOLLOW makes open() fail with ELOOP when the last part of the path is a symbolic link.
    if (errno == ELOOP)
      return Status::failure("'" + path + "' is a symbolic link; a log is not written through one");
    return failure("cannot open for appending");
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::failure("'" + path + "' is not a regular file; a log must be one");
  }
  // Only the open had to be non-blocking. F_SETFL replaces the flags as a whole, so the present
  // ones are read first to keep O_APPEND.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return adopt(fd, path);
}

Status OutputFile::write(const char* data, size_t size) {
  last_written_ = 0;
  if (file_ == nullptr) return Status::failure("cannot write '" + path_ + "': it is not open");
  if (size == 0) return {};
  errno = 0;
  // Bytes counted here may still sit in stdio's buffer, so a full disk may show up only in
  // close().
  last_written_ = std::fwrite(data, 1, size, file_);
  if (last_written_ != size) return failure("cannot write");
  return {};
}

Status OutputFile::close(bool sync) {
  if (file_ == nullptr) return Status::failure("cannot close '" + path_ + "': it is not open");
  errno = 0;
  bool flushed = std::fflush(file_) == 0;
  // A file system that cannot sync (EINVAL) keeps the data as well as it can anyway.
  if (flushed && sync && fdatasync(fileno(file_)) != 0 && errno != EINVAL) flushed = false;
  // fclose() runs even after a failed flush, to release the file, and may overwrite errno; the
  // first error is the one to report.
  const int flush_errno = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) {
    errno = flush_errno;
    return failure("cannot write");
  }
  if (!closed) return failure("cannot close");
  return {};
}

unsigned new_file_mode() {
  static const unsigned mode = [] {
    // The umask can be read only by setting it, so it is put back at once. This happens on the
    // first call alone; later changes of the umask are not seen. A umask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
  }();
  return mode;
}

Status ReplacingFile::open(const std::string& path) {
  path_ = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a FIFO cannot be replaced: it is written in place.
    errno = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Status::failure("cannot open for writing " + describe_file_error(path));
    return out_.adopt(fd, path);
  }
  errno = 0;
  const int fd = temporary_.create(path);
  if (fd < 0)
    return Status::failure("cannot create a temporary file beside " + describe_file_error(path));
  fchmod(fd, static_cast<mode_t>(new_file_mode()));  // mkstemp makes it private (0600)
  struct stat made {};
  // Taken while the descriptor is open; put_in_place() passes it on after the rename, when the
  // file is long closed.
  if (fstat(fd, &made) == 0) temp_identity_ = {made.st_dev, made.st_ino};
  return out_.adopt(fd, temporary_.path());
}

Status ReplacingFile::open_standard_output() {
  path_ = "standard output";
  errno = 0;
  // A duplicate is adopted, so that closing it in finish() leaves the process's own standard
  // output open.
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Status::failure("cannot write to " + describe_file_error(path_));
  return out_.adopt(fd, path_);
}

// Only a file under a temporary name is synced; a device, a FIFO or standard output is just
// flushed and closed.
Status ReplacingFile::finish() { return out_.close(temporary_.exists()); }

Status ReplacingFile::put_in_place() {
  if (!temporary_.exists()) return {};
  errno = 0;
  if (temporary_.put_in_place() != 0)
    return Status::failure("cannot rename " + describe_file_error(temporary_.path()) + " to '" +
                           path_ + "'");
  if (temp_identity_) note_file_put_in_place(path_, temp_identity_->first, temp_identity_->second);
  return {};
}

Status ReplacingFile::commit() {
  if (Status finished = finish(); !finished.ok()) return finished;
  return put_in_place();
}

Status BufferedWriter::prepare(const std::string& name) {
  try {
    resize_buffer(std::min(capacity_, kFirstBytes));
  } catch (const std::bad_alloc&) {
    return Status::failure("cannot allocate the output buffer of '" + name + "'");
  }
  cursor_ = buffer_.data();
  return {};
}

Status BufferedWriter::open(const std::string& path) {
  if (Status prepared = prepare(path); !prepared.ok()) return status_ = prepared;
  status_ = file_.open(path);
  return status_;
}

Status BufferedWriter::open_standard_output() {
  if (Status prepared = prepare("standard output"); !prepared.ok()) return status_ = prepared;
  status_ = file_.open_standard_output();
  return status_;
}

void BufferedWriter::resize_buffer(size_t n) {
  // Must come before the resize, which may move the bytes and leave cursor_ pointing into the old
  // buffer.
  const size_t in_use = used();
  buffer_.resize(n);
  cursor_ = buffer_.data() + in_use;
  end_ = buffer_.data() + buffer_.size();
}

bool BufferedWriter::flush() {
  if (!status_.ok()) return false;
  status_ = file_.write(buffer_.data(), used());
  // The cursor goes back even when the write failed; the bytes are then given up, as status_ stops
  // every later flush.
  cursor_ = buffer_.data();
  return status_.ok();
}

bool BufferedWriter::make_room(size_t n) {
  // The buffer grows up to its capacity before it is first written out, so that a small
  // file costs a small buffer.
  if (buffer_.size() < capacity_) {
    resize_buffer(std::min(capacity_, std::max(2 * buffer_.size(), used() + n)));
    if (static_cast<size_t>(end_ - cursor_) >= n) return true;
  }
  if (!flush()) return false;
  // One request may exceed the capacity: the buffer then grows to just that size, and nothing is
  // in use after the flush.
  if (n > buffer_.size()) resize_buffer(n);
  return true;
}

bool BufferedWriter::write(std::string_view text) {
  if (!reserve(text.size())) return false;
  std::memcpy(cursor_, text.data(), text.size());
  cursor_ += text.size();
  return true;
}

Status BufferedWriter::finish() {
  if (!flush()) return status_;
  status_ = file_.finish();
  return status_;
}

Status BufferedWriter::put_in_place() {
  // After a failed write or finish nothing is renamed, so an earlier file of that name stays as it
  // was.
  if (!status_.ok()) return status_;
  status_ = file_.put_in_place();
  return status_;
}

Status BufferedWriter::commit() {
  if (Status finished = finish(); !finished.ok()) return finished;
  return put_in_place();
}

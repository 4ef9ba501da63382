// Chunked reading at 64-bit offsets.
#include "io/chunkreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/largetable.h"
#include "io/readback.h"

FilePtr open_file(const std::string& path, const char* mode) {
  // Cleared first so that a caller testing errno after a failure, as open_normalised does for
  // ENOENT, sees no stale value.
  errno = 0;
  return FilePtr(std::fopen(path.c_str(), mode));
}

Status open_regular_file(const std::string& path, const std::string& what, FilePtr& file) {
  file.reset();
  errno = 0;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is cleared again once the
  // file is known to be regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::failure("cannot open " + what + " " + describe_file_error(path));
  struct stat st {};
  // Asked of the descriptor, not the path, so the check concerns the very file that was opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::failure(what + " '" + path + "' is not a regular file");
  }
  if (Status same = check_file_read_back(path, fd, what); !same.ok()) {
    ::close(fd);
    return same;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns fd and FileCloser closes it; before this, or when fdopen fails, fd
  // must be closed by hand.
  file.reset(fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    return Status::failure("cannot open " + what + " " + describe_file_error(path));
  }
  return {};
}

Status read_at(FILE* file, const std::string& path, char* buffer, uint64_t offset, size_t length,
               size_t& got) {
  got = 0;
  errno = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
    return Status::failure("cannot seek in " + describe_file_error(path))
        .with_message("can not go to position: " + std::to_string(offset) + "!\n");
  got = std::fread(buffer, 1, length, file);
  // A short count without a stream error is the end of the file: it succeeds, and got tells the
  // caller.
  if (got < length && std::ferror(file))
    return Status::failure("cannot read " + describe_file_error(path));
  return {};
}

Status allocate_chunk_buffer(ByteBuffer& buffer, size_t bytes) {
  try {
    buffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    return Status::failure("cannot allocate a chunk buffer of " + std::to_string(bytes) + " bytes")
        .with_message(kNoMemory);
  }
  return {};
}

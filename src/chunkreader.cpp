// Chunked reading at 64-bit offsets.
#include "chunkreader.h"

#include <cerrno>
#include <new>

#include "largetable.h"

// Opens files, reads blocks at given offsets and sizes the buffers for them, handing failures back
// as a Status.
FilePtr open_file(const std::string& path, const char* mode) {
  // Cleared so that an error left by an earlier call is not taken for this one's.
  errno = 0;
  return FilePtr(std::fopen(path.c_str(), mode));
}

Status read_at(FILE* file, const std::string& path, char* buffer, uint64_t offset, size_t length,
               size_t& got) {
  got = 0;
  errno = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
    return Status::failure("cannot seek in " + describe_file_error(path))
        .with_message("can not go to position: " + std::to_string(offset) + "!\n");
  got = std::fread(buffer, 1, length, file);
  // A short read at the end of the file succeeds, with the smaller length in got; only the
  // stream's error flag makes it a failure.
  if (got < length && std::ferror(file))
    return Status::failure("cannot read " + describe_file_error(path));
  return {};
}

Status allocate_chunk_buffer(std::vector<char>& buffer, size_t bytes) {
  try {
    buffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    return Status::failure("cannot allocate a chunk buffer of " + std::to_string(bytes) + " bytes")
        .with_message(kNoMemory);
  }
  return {};
}

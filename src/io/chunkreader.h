// Reading large files in chunks at 64-bit offsets: the genome scans of counting and
// dissection, and normalisation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/bytebuffer.h"
#include "core/status.h"

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// fopen that leaves errno set when it fails.
FilePtr open_file(const std::string& path, const char* mode);

// Opens a regular file for reading; a failure names `what` (for example "the genome
// file") and the file. A device or a FIFO is refused without waiting on it. errno stays
// set when the open itself fails.
Status open_regular_file(const std::string& path, const std::string& what, FilePtr& file);

// Reads up to `length` bytes at the absolute `offset` of `file` (named `path`) into
// `buffer`, no terminator, and stores the number read in `got`: fewer than `length` only
// at the end of the file. A failed seek fails with the message "can not go to position:
// <offset>!\n"; a failed read names the file.
Status read_at(FILE* file, const std::string& path, char* buffer, uint64_t offset, size_t length,
               size_t& got);

// A chunk buffer of `bytes` bytes (with kNoMemory when it cannot be had).
Status allocate_chunk_buffer(ByteBuffer& buffer, size_t bytes);

// Reads the first `genome_size` bytes of `file` in chunks of buffer.size() bytes and calls
// f(data, size) for each, which returns a Status to go on or stop. Consecutive chunks
// overlap by k - 1 bytes, so every window of k bytes lies whole in exactly one chunk; no
// read goes past byte genome_size - 1, the scan ends at the end of the file, and a genome
// shorter than k gives no chunk at all. buffer.size() must be at least k.
template <class F>
Status for_each_chunk(FILE* file, const std::string& path, ByteBuffer& buffer, int k,
                      uint64_t genome_size, F&& f) {
  const uint64_t window = static_cast<uint64_t>(k);
  if (genome_size < window) return {};
  const uint64_t chunk = buffer.size();
  const uint64_t step = chunk - window + 1;
  const uint64_t last_start = genome_size - window;  // of the last window
  size_t got = chunk;
  for (uint64_t offset = 0; offset <= last_start && got == chunk; offset += step) {
    const size_t length = static_cast<size_t>(std::min(chunk, genome_size - offset));
    if (Status read = read_at(file, path, buffer.data(), offset, length, got); !read.ok())
      return read;
    if (Status done = f(buffer.data(), got); !done.ok()) return done;
    if (got < length) break;  // the end of the file
  }
  return {};
}

// A result file written as it is, or BGZF-compressed when its name ends in ".gz" (any case), through
// the buffered writer (so it too appears only when complete). BGZF is gzip in blocks of
// at most 64 KiB, which every gzip reader reads and which samtools and tabix can index;
// the blocks are compressed by htslib, on the pool's threads when one is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.h"
#include "core/workers.h"
#include "io/outputfile.h"

class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  Status open(const std::string& path);
  // The pool whose threads compress the blocks; it must outlive the writing.
  void use_pool(WorkerPool* pool) { pool_ = pool; }
  // False after a failed write; status() says why.
  bool write(const char* data, size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  // Writes the last blocks and the end-of-file block, and closes the file; put_in_place()
  // then renames it.
  Status finish();
  Status put_in_place() { return out_.put_in_place(); }
  // Both: for a file that changes alone.
  Status commit();
  const Status& status() const { return status_.ok() ? out_.status() : status_; }
  bool compressed() const { return gzip_; }
  // Bytes given to write() so far.
  uint64_t written() const { return written_; }
  // Of a compressed file, after finish(): where each block after the first starts, as
  // (compressed offset, uncompressed offset), the pairs of a .gzi index.
  const std::vector<std::pair<uint64_t, uint64_t>>& block_starts() const { return starts_; }

 private:
  bool compress_pending(bool all);
  BufferedWriter out_;
  std::string path_;
  WorkerPool* pool_ = nullptr;
  bool gzip_ = false;
  std::string pending_;  // not yet compressed
  std::vector<std::string> blocks_;
  uint64_t written_ = 0;
  uint64_t compressed_ = 0, blocked_ = 0;  // bytes out, and the bytes in that they hold
  std::vector<std::pair<uint64_t, uint64_t>> starts_;
  Status status_;
};

// True when the name ends in ".gz", in any case (".GZ" too).
bool names_gzip_file(const std::string& path);

// The .gzi index of BGZF block starts, as htslib writes it: their number, then each pair,
// as 64-bit little-endian numbers.
std::string gzi_index(const std::vector<std::pair<uint64_t, uint64_t>>& starts);

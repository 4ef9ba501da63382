// A result file written as it is, or gzip-compressed when its name ends in ".gz", through
// the buffered writer (so it too appears only when complete).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>

#include "core/status.h"
#include "io/outputfile.h"

class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();

  Status open(const std::string& path);
  // False after a failed write; status() says why.
  bool write(const char* data, size_t size);
  // Ends the gzip stream and closes the file; put_in_place() then renames it.
  Status finish();
  Status put_in_place() { return out_.put_in_place(); }
  // Both: for a file that changes alone.
  Status commit();
  const Status& status() const { return status_.ok() ? out_.status() : status_; }
  bool compressed() const { return gzip_; }

 private:
  bool deflate_into_output(int flush);
  BufferedWriter out_;
  std::string path_;
  bool gzip_ = false;
  bool stream_open_ = false;
  z_stream stream_{};
  Status status_;
};

// True when the name ends in ".gz".
bool names_gzip_file(const std::string& path);

// Plain and gzip result files.
#include "io/textoutput.h"

#include <climits>

namespace {
constexpr size_t kOutChunk = size_t{256} << 10;
}  // namespace

bool names_gzip_file(const std::string& path) {
  // The length is tested first because size() - 3 would wrap around for a shorter name.
  return path.size() >= 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

TextOutput::~TextOutput() {
  if (stream_open_) deflateEnd(&stream_);
}

Status TextOutput::open(const std::string& path) {
  path_ = path;
  gzip_ = names_gzip_file(path);
  if (gzip_) {
    // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      return status_ = Status::failure("cannot start the gzip compression of '" + path + "'");
    // Set before the file is opened, so that the destructor frees the zlib state even when that
    // open fails.
    stream_open_ = true;
  }
  return out_.open(path);
}

// Runs deflate until it has taken all of the input or, with Z_FINISH, has written the trailer,
// reserving a fresh chunk of output for each round.
bool TextOutput::deflate_into_output(int flush) {
  while (true) {
    if (!out_.reserve(kOutChunk)) return false;
    stream_.next_out = reinterpret_cast<Bytef*>(out_.cursor());
    stream_.avail_out = static_cast<uInt>(kOutChunk);
    const int result = deflate(&stream_, flush);
    out_.advance_to(reinterpret_cast<char*>(stream_.next_out));
    if (result == Z_STREAM_ERROR) {
      status_ = Status::failure("the gzip compression of '" + path_ + "' failed");
      return false;
    }
    // Output space left over means that the input is used up. A chunk filled exactly leaves this
    // open and takes another round; Z_FINISH goes on until zlib reports the end of the stream.
    if (flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_out != 0) return true;
  }
}

bool TextOutput::write(const char* data, size_t size) {
  if (!status_.ok()) return false;
  if (!gzip_) return out_.write(data, size);
  while (size > 0) {
    // avail_in is a uInt, so a larger block goes in pieces: 5 GiB as 4294967295 bytes, then
    // 1073741825.
    const size_t piece = size < UINT_MAX ? size : UINT_MAX;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(piece);
    if (!deflate_into_output(Z_NO_FLUSH)) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

Status TextOutput::finish() {
  if (!status_.ok()) return status_;
  if (gzip_) {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    // status() rather than status_, as the failure may be the writer's.
    if (!deflate_into_output(Z_FINISH)) return status();
    deflateEnd(&stream_);
    // Keeps the destructor from ending the stream a second time.
    stream_open_ = false;
  }
  return out_.finish();
}

Status TextOutput::commit() {
  if (Status finished = finish(); !finished.ok()) return finished;
  return put_in_place();
}

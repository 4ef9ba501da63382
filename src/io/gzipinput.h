// Reading a file descriptor to its end as text: plain, or gzip with any number of members
// (bgzip writes many), decompressed with isa-l's inflate.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

enum class TextInputFault { none, read_error, damaged, out_of_memory };

struct TextInputResult {
  TextInputFault fault = TextInputFault::none;
  std::string why;  // what was wrong with a damaged stream, for the message
  int error_number = 0;  // errno of a read error
};

// Hands the text of `fd` to `take` in pieces of at most `piece_bytes` until the end, or until
// `take` returns false. A file that does not begin with gzip's magic bytes is plain text.
// After the last complete gzip member, bytes that do not begin another member are ignored, as
// gzip readers commonly do (tape padding); a member cut short or corrupt is a damaged file.
// Does not close `fd`.
TextInputResult read_text(int fd, size_t piece_bytes,
                          const std::function<bool(const char*, size_t)>& take);

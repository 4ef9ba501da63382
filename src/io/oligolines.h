// The lines of the oligo files the stages hand on to each other, "<oligo> <number>" (the
// count file: the count) and "<oligo> <number> <number>" (the assignment file: the cloud
// and the count): one parser, one strictness, and a reader that names the file and line
// of a fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"
#include "io/linereader.h"

// How the lines of one file look: k upper-case letters A, C, G, T, a blank, then one or
// two numbers separated by a blank, each at most its `max`. What follows the last number
// is not read.
struct OligoLineFormat {
  int k = 0;
  int numbers = 1;
  const char* names[2] = {"the count", nullptr};
  uint64_t max[2] = {UINT32_MAX, UINT32_MAX};
};

// The count file: oligo and count.
OligoLineFormat count_line_format(int k);
// The assignment file: oligo, cloud number and count.
OligoLineFormat assignment_line_format(int k);

struct OligoLine {
  std::string_view oligo;  // the k letters
  uint32_t code = 0;       // their oligo code, for k up to 16
  uint64_t numbers[2] = {};
};

// Reads `line`; returns what is wrong with it, or an empty text.
std::string parse_oligo_line(std::string_view line, const OligoLineFormat& format, OligoLine& out);

// Reads an oligo file line by line. next() returns false at the end of the file and at
// the first line that does not parse or cannot be read; status() then says which.
class OligoFileReader {
 public:
  explicit OligoFileReader(const OligoLineFormat& format) : format_(format) {}
  Status open(const std::string& path, const std::string& what) { return in_.open(path, what); }
  bool next(OligoLine& line) {
    std::string_view text;
    if (!in_.next(text)) {
      status_ = in_.status();
      return false;
    }
    if (std::string wrong = parse_oligo_line(text, format_, line); !wrong.empty()) {
      status_ = in_.fault(wrong);
      return false;
    }
    return true;
  }
  const Status& status() const { return status_; }

 private:
  OligoLineFormat format_;
  LineReader in_;
  Status status_;
};

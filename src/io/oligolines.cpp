// Parsing the lines of the count and assignment files.
#include "io/oligolines.h"

#include "core/decimal.h"
#include "core/oligocode.h"

OligoLineFormat count_line_format(int k) {
  OligoLineFormat f;
  f.k = k;
  return f;
}

OligoLineFormat assignment_line_format(int k) {
  OligoLineFormat f;
  f.k = k;
  f.numbers = 2;
  f.names[0] = "the cloud number";
  f.names[1] = "the count";
  f.max[0] = INT32_MAX;
  return f;
}

std::string parse_oligo_line(std::string_view line, const OligoLineFormat& format, OligoLine& out) {
  // The texts of a fault are made only when there is one: this runs once per line of
  // count files of many millions of lines.
  const size_t k = static_cast<size_t>(format.k);
  auto letters = [k] { return std::to_string(k) + " letters"; };
  if (line.size() < k) return "the oligo is not " + letters() + " A, C, G, T";
  uint32_t code = 0, other = 0;
  for (size_t p = 0; p < k; ++p) {
    const uint32_t c = kUpperLetterCode[static_cast<unsigned char>(line[p])];
    other |= c;
    code = (code << 2) | (c & 3u);
  }
  if ((other & kNotNucleotide) != 0) return "the oligo is not " + letters() + " A, C, G, T";
  if (line.size() <= k || line[k] != ' ') return "no blank after the oligo of " + letters();
  out.oligo = line.substr(0, k);
  out.code = code;
  size_t pos = k + 1;
  for (int n = 0; n < format.numbers; ++n) {
    if (n > 0) {
      if (pos >= line.size() || line[pos] != ' ')
        return std::string("no blank after ") + format.names[n - 1];
      ++pos;
    }
    switch (read_digit_run(line, pos, format.max[n], out.numbers[n])) {
      case DigitRun::number:
        break;
      case DigitRun::none:
        return std::string(format.names[n]) + " is not a number";
      case DigitRun::too_large:
        return std::string(format.names[n]) + " is larger than " + std::to_string(format.max[n]);
    }
  }
  return {};
}

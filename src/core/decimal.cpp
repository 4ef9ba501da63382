// Reading and writing decimal numbers.
#include "core/decimal.h"

#include <cstdio>

std::optional<uint64_t> parse_decimal(std::string_view text, uint64_t max) {
  size_t pos = 0;
  uint64_t value = 0;
  if (read_digit_run(text, pos, max, value) != DigitRun::number || pos != text.size())
    return std::nullopt;
  return value;
}

char* append_decimal(char* out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

std::string decimal_text(double value, int decimals) {
  char text[352];  // the longest double in %f with up to 17 decimals
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Decimal numbers in text: reading them strictly (the control file, the oligo files) and
// writing them fast (the result files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// The value of `text` when it is a run of decimal digits (no sign, not empty) whose value
// is at most `max`; nothing otherwise.
std::optional<uint64_t> parse_decimal(std::string_view text,
                                      uint64_t max = std::numeric_limits<uint64_t>::max());

// What the digits at the start of a text hold.
enum class DigitRun { number, none, too_large };

// Reads the run of decimal digits that starts at `pos` into `value` and moves `pos` past
// it. Reports too_large, without reading further, when the value would exceed `max`.
// Inline and without a division per digit: it reads the numbers of count files of many
// millions of lines.
inline DigitRun read_digit_run(std::string_view text, size_t& pos, uint64_t max, uint64_t& value) {
  const size_t start = pos;
  value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    uint64_t next = 0;
    if (__builtin_mul_overflow(value, uint64_t{10}, &next) ||
        __builtin_add_overflow(next, static_cast<uint64_t>(text[pos] - '0'), &next) || next > max)
      return DigitRun::too_large;
    value = next;
  }
  return pos > start ? DigitRun::number : DigitRun::none;
}

// Writes the decimal digits of `value` at `out` and returns the position after them
// (at most 20 characters).
char* append_decimal(char* out, uint64_t value);

// `value` with `decimals` digits after the point ("%.*f"), for messages and reports.
std::string decimal_text(double value, int decimals);

// Text and sequence helpers shared by the stages.
#include "stringhandle.h"

#include "oligocode.h"

std::string strreplaceright(std::string_view source, std::string_view suffix) {
  // A name exactly as long as the suffix is replaced whole.
  if (source.size() < suffix.size()) return std::string(source) + std::string(suffix);
  std::string target(source.substr(0, source.size() - suffix.size()));
  target += suffix;
  return target;
}

std::string getreversecomplement(std::string_view pattern) {
  // Indexed by letter code: the complements of A, C, G, T in that order, then N for any other
  // byte.
  static constexpr char kComplement[5] = {'T', 'G', 'C', 'A', 'N'};
  std::string target(pattern.size(), 'N');
  for (size_t p = 0; p < pattern.size(); ++p)
    target[pattern.size() - 1 - p] =
        kComplement[kLetterCode[static_cast<unsigned char>(pattern[p])]];
  return target;
}

bool issegmentvalid(std::string_view pattern) {
  for (char c : pattern)
    if (kLetterCode[static_cast<unsigned char>(c)] == kNotNucleotide) return false;
  return true;
}

bool is_period_repeat(std::string_view pattern, size_t period) {
  // Adding on the left keeps the unsigned arithmetic from wrapping when the text is shorter than
  // the period. The last unit may be partial: ACACA passes for period 2.
  for (size_t p = 0; p + period < pattern.size(); ++p)
    if (pattern[p] != pattern[p + period]) return false;
  return true;
}

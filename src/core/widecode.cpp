// Conversions between oligo texts and their wide codes.
#include "core/widecode.h"

WideCode encode_wide_oligo(std::string_view oligo, int k) {
  WideCode code = 0;
  for (int p = 0; p < k; ++p) {
    WideCode c = kLetterCode[static_cast<unsigned char>(oligo[static_cast<size_t>(p)])];
    if (c == kNotNucleotide) c = 0;
    code = (code << 2) | c;
  }
  return code;
}

std::string decode_wide_oligo(WideCode code, int k) {
  std::string s(static_cast<size_t>(k), 'A');
  for (int p = k; p > 0; --p, code >>= 2) s[static_cast<size_t>(p - 1)] = kCodeLetter[code & 3u];
  return s;
}

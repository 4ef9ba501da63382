// Conversions between oligo texts and their wide codes.
#include "core/widecode.h"

WideCode encode_wide_oligo(std::string_view oligo, int k) {
  return encode_oligo_as<WideCode>(oligo, k);
}

std::string decode_wide_oligo(WideCode code, int k) {
  std::string s(static_cast<size_t>(k), 'A');
  for (int p = k; p > 0; --p, code >>= 2) s[static_cast<size_t>(p - 1)] = kCodeLetter[code & 3u];
  return s;
}

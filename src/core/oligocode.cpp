// Conversions between oligo texts and their codes.
#include "core/oligocode.h"

#include <cstring>

uint32_t encode_oligo(std::string_view oligo, int k) { return encode_oligo_as<uint32_t>(oligo, k); }

void decode_oligo(char* out, uint32_t code, int k) {
  int p = k;
  // Filled from the end, as the last letter sits in the low bits: k = 6 copies out[2..5] here, and
  // the loop below writes out[1], then out[0].
  for (; p >= 4; p -= 4, code >>= 8) std::memcpy(out + p - 4, kQuadLetters[code & 255u].data(), 4);
  for (; p > 0; --p, code >>= 2) out[p - 1] = kCodeLetter[code & 3u];
}

std::string decode_oligo(uint32_t code, int k) {
  std::string s(static_cast<size_t>(k), 'A');
  decode_oligo(s.data(), code, k);
  return s;
}

std::string reverse_complement_letters(std::string_view letters) {
  std::string out(letters.rbegin(), letters.rend());
  for (char& c : out) {
    const uint8_t code = kUpperLetterCode[static_cast<unsigned char>(c)];
    // Complementary codes sum to 3, so G (2) becomes C (1); lower-case letters are left unchanged
    // too, though in mirrored position.
    if (code != kNotNucleotide) c = kCodeLetter[3 - code];
  }
  return out;
}

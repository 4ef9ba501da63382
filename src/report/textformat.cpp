// Spelling the numbers and names of the results of `mask`.
#include "report/textformat.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/decimal.h"
#include "library/regionnames.h"

std::string grouped_number(uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += "\u2009";
    out += digits[i];
  }
  return out;
}

std::string share_percent(double share) {
  return decimal_text(100.0 * share, share != 0 && share < 0.001 ? 3 : 1) + "%";
}

double share_of(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::string short_number(double value) {
  char text[32];
  const double a = std::fabs(value);
  static constexpr struct {
    double size;
    const char* suffix;
  } kUnits[] = {{1e12, "T"}, {1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
  for (const auto& unit : kUnits)
    if (a >= unit.size) {
      const double v = value / unit.size;
      std::snprintf(text, sizeof text, std::fabs(v) < 10 && std::fabs(v - std::round(v)) > 0.05 ? "%.1f%s" : "%.0f%s",
                    v, unit.suffix);
      return text;
    }
  if (a == 0 || a >= 10 || std::fabs(value - std::round(value)) < 1e-9)
    std::snprintf(text, sizeof text, "%.0f", value);
  else if (a >= 1)
    std::snprintf(text, sizeof text, "%.1f", value);
  else
    std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[i] (1 to 4), or 0
// when the bytes there are not one: a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a code point beyond U+10FFFF.
size_t utf8_sequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t j) { return static_cast<unsigned char>(text[j]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  // The range of the second byte narrows after E0, ED, F0 and F4 (RFC 3629).
  unsigned char low = 0x80, high = 0xbf;
  size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead >= 0xe0 && lead <= 0xef) length = 3;
  else if (lead >= 0xf0 && lead <= 0xf4) length = 4;
  else return 0;
  if (lead == 0xe0) low = 0xa0;
  if (lead == 0xed) high = 0x9f;
  if (lead == 0xf0) low = 0x90;
  if (lead == 0xf4) high = 0x8f;
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t j = 2; j < length; ++j)
    if (byte(i + j) < 0x80 || byte(i + j) > 0xbf) return 0;
  return length;
}

// Calls plain(c) for each byte below 0x80, keeps well-formed UTF-8 sequences as they are,
// and calls stray(byte) for each byte that is not part of one.
template <class Plain, class Stray>
void for_each_utf8(std::string_view text, std::string& out, Plain&& plain, Stray&& stray) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8_sequence(text, i);
    if (n == 1) plain(c);
    else if (n == 0) stray(c);
    else out.append(text.substr(i, n));
    i += n == 0 ? 1 : n;
  }
}

void append_escape(std::string& out, const char* format, unsigned char c) {
  char escaped[12];
  std::snprintf(escaped, sizeof escaped, format, c);
  out += escaped;
}

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The page is UTF-8: a byte outside a UTF-8 sequence is shown as the Latin-1 letter of
  // its value, the likeliest meaning of a header written in an older encoding.
  for_each_utf8(
      text, out,
      [&](unsigned char c) {
        switch (c) {
          case '&': out += "&amp;"; break;
          case '<': out += "&lt;"; break;
          case '>': out += "&gt;"; break;
          case '"': out += "&quot;"; break;
          case '\'': out += "&#39;"; break;
          default:
            // Control characters have no place in a page.
            out += c < 0x20 ? ' ' : static_cast<char>(c);
        }
      },
      [&](unsigned char c) { append_escape(out, "&#x%02X;", c); });
  return out;
}

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  // UTF-8 passes through, as JSON text is UTF-8; a byte outside a UTF-8 sequence becomes
  // the code point of its value (its Latin-1 reading), so that the file stays valid JSON
  // whatever a header holds.
  for_each_utf8(
      text, out,
      [&](unsigned char c) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
          append_escape(out, "\\u%04x", c);
        } else {
          out += static_cast<char>(c);
        }
      },
      [&](unsigned char c) { append_escape(out, "\\u%04x", c); });
  return out + "\"";
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string json_share(double share) {
  if (!std::isfinite(share)) return "null";  // "nan" and "inf" are no JSON
  char text[16];
  std::snprintf(text, sizeof text, "%.4g", share);
  return text;
}

std::string cloud_name(int32_t cloud) {
  return cloud != 0 ? "cloud_" + std::to_string(cloud) : "cloud_none";
}

std::string family_name(int32_t family) {
  return family != 0 ? "fam_" + std::to_string(family) : "Unknown";
}

std::string family_name(int32_t family, const std::vector<RepeatFamily>& families) {
  if (family <= 0 || static_cast<size_t>(family) > families.size()) return family_name(family);
  const std::string& given = families[static_cast<size_t>(family) - 1].name;
  return given.empty() ? family_name(family) : given;
}

std::string gff3_escaped(std::string_view text, bool seqid) {
  static constexpr std::string_view kSeqidPlain = ".:^*$@!+_?-|";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = std::isalnum(c) != 0 ||
                       (seqid ? kSeqidPlain.find(static_cast<char>(c)) != std::string_view::npos
                              : (c >= 0x20 && c < 0x7f && c != ';' && c != '=' && c != '&' &&
                                 c != ',' && c != '%'));
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}


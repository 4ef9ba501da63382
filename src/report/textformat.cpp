// Spelling the numbers and names of the results of `mask`.
#include "report/textformat.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/decimal.h"
#include "io/outputfile.h"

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

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters have no place in a page; a header may hold any byte.
        if (static_cast<unsigned char>(c) < 0x20) out += ' ';
        else out += c;
    }
  }
  return out;
}

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      // Bytes outside printable ASCII as code points of the same value, so that the file is
      // valid JSON whatever a header holds.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string json_share(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4g", share);
  return text;
}

std::string cloud_name(int32_t cloud) {
  return cloud != 0 ? "cloud_" + std::to_string(cloud) : "cloud_none";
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

bool write_decimal(BufferedWriter& out, uint64_t value) {
  if (!out.reserve(21)) return false;
  out.advance_to(append_decimal(out.cursor(), value));
  return true;
}

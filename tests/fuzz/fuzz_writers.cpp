// The result writers on any bytes. A BGZF file (text output named .gz) and the .gzi index
// made of its block starts must read back through htslib, whole and from any offset the
// index lets it seek to, as the text written. A JSON document built by the input's
// commands must be JSON (strict syntax, UTF-8), and read back it must hold what was put
// in: the containers, keys, strings (those of plain ASCII compared byte for byte),
// integers, booleans, nulls, and numbers as they were printed.
#include <htslib/bgzf.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "io/textoutput.h"
#include "report/jsonwriter.h"
#include "report/textformat.h"

namespace {

using Input = fuzzing::ByteReader;

// A directory of its own for the files, removed when the fuzzer ends (it exits through
// exit()); the names live in static arrays, which outlast every destructor.
char work_name[] = "/tmp/fuzz-writers-XXXXXX";
// The 16 spare bytes take "/out.txt.GZ", eleven characters; the terminating null is already
// counted in sizeof work_name. index_name adds four more for ".gzi".
char file_name[sizeof work_name + 16];
char index_name[sizeof file_name + 4];

// The static initialiser runs on the first call alone, so later inputs write over the same two
// files. mkdtemp fills in the X's of work_name in place, which is why both names are printed after
// it.
const char* work_file() {
  static const bool made = [] {
    if (mkdtemp(work_name) == nullptr) std::abort();
    std::snprintf(file_name, sizeof file_name, "%s/out.txt.GZ", work_name);
    std::snprintf(index_name, sizeof index_name, "%s.gzi", file_name);
    // The files go before the directory, since remove() fails on a directory that still holds
    // something.
    std::atexit([] {
      std::remove(file_name);
      std::remove(index_name);
      std::remove(work_name);
    });
    return true;
  }();
  (void)made;
  return file_name;
}

// The text: the input repeated up to 255 times, so that it spans several blocks.
void check_bgzf(const uint8_t* data, size_t size) {
  if (size == 0) return;
  std::string text;
  // A first byte of 0 gives one copy and 255 gives 256, so an input of 2000 bytes makes at most
  // 512000 bytes of text.
  for (int i = 0, times = 1 + data[0]; i < times; ++i)
    text.append(reinterpret_cast<const char*>(data), size);
  const std::string path = work_file();
  static WorkerPool pool(2);
  TextOutput out;
  out.use_pool(&pool);
  if (!out.open(path).ok() || !out.write(text) || !out.finish().ok() || !out.put_in_place().ok())
    std::abort();
  // The index is built from the block starts once the output is finished, and saved as the
  // output's path plus ".gzi", the name bgzf_index_load puts together below. fclose is checked
  // too, because buffered bytes may fail to reach the disk only then.
  const std::string gzi = gzi_index(out.block_starts());
  FILE* index = std::fopen((path + ".gzi").c_str(), "wb");
  if (index == nullptr || std::fwrite(gzi.data(), 1, gzi.size(), index) != gzi.size() ||
      std::fclose(index) != 0)
    std::abort();
  BGZF* in = bgzf_open(path.c_str(), "r");
  if (in == nullptr) __builtin_trap();
  // One byte more than the text is asked for, so that surplus data in the file shows up as a
  // longer read.
  std::string back(text.size() + 1, '\0');
  if (bgzf_read(in, back.data(), back.size()) != static_cast<ssize_t>(text.size()) ||
      back.compare(0, text.size(), text) != 0)
    __builtin_trap();
  if (bgzf_index_load(in, path.c_str(), ".gzi") != 0) __builtin_trap();
  for (size_t k = 0; k < 8 && k < size; ++k) {
    // Up to eight probes, each with its own offset and length. With 1000 bytes of input and
    // data[0] = 2 the text has 3000 bytes, and probe 0 starts at 209458 % 3000 = 2458; a last byte
    // of 1 asks for 301 bytes, a last byte of 2 for 601, cut to the 542 that remain. At least one
    // byte is always read, as the offset lies below the text's size.
    const size_t offset = (static_cast<size_t>(data[k]) * 104729u + k * 65280u) % text.size();
    const size_t n = std::min<size_t>(text.size() - offset, 1 + data[size - 1 - k] * 300u);
    std::string piece(n, '\0');
    if (bgzf_useek(in, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        bgzf_read(in, piece.data(), n) != static_cast<ssize_t>(n) ||
        text.compare(offset, n, piece) != 0)
      __builtin_trap();
  }
  bgzf_close(in);
}

// A JSON value: what was written, or what was read.
struct Value {
  // A fresh Value is null, so the paths that write or read a null leave it untouched.
  enum Kind { null, boolean, integer, number, string, array, object } kind = null;
  bool truth = false;
  long long whole = 0;
  double real = 0;
  bool integral = false;  // read: written without a fraction or an exponent
  std::string text;
  bool compare_text = true;  // false for a string of bytes beyond ASCII
  // In an object keys[i] belongs to items[i]; in an array keys stays empty. Order and repeated
  // keys therefore count in the comparison.
  std::vector<std::string> keys;
  std::vector<Value> items;
};

// `a` as written against `b` as read (whose numbers are all of kind number).
bool same(const Value& a, const Value& b) {
  // This comes before the comparison of kinds because the reader never yields kind integer. An
  // integer written as 5 but read as 5.0 or 5e0 fails here, since those are not integral.
  if (a.kind == Value::integer) return b.kind == Value::number && b.integral && a.whole == b.whole;
  if (a.kind != b.kind || a.items.size() != b.items.size() || a.keys != b.keys) return false;
  if (a.kind == Value::boolean && a.truth != b.truth) return false;
  // Exact comparison works because both sides are strtod of printed text, not the double that was
  // first drawn.
  if (a.kind == Value::number && a.real != b.real) return false;
  if (a.kind == Value::string && a.compare_text && b.compare_text && a.text != b.text) return false;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i])) return false;
  return true;
}

// `ascii` goes in and out: a caller that passes true forces ASCII and, by the short circuit,
// spends no byte on the choice. The length is 0 to 11, less if the input runs out. Masking with
// 0x7F still lets through quotes, backslashes and control characters, which the writer has to
// escape.
std::string string_of(Input& in, bool& ascii) {
  const size_t n = in.next() % 12;
  ascii = ascii || in.next() % 2 == 0;
  std::string s;
  while (s.size() < n && !in.done()) s += static_cast<char>(ascii ? in.next() & 0x7F : in.next());
  return s;
}

// Writes a value the input chooses (containers up to `depth` deep) and returns its model.
Value write_value(JsonWriter& json, Input& in, int depth) {
  Value v;
  const uint8_t command = in.next();
  const auto layout =
      command & 0x80 ? JsonWriter::Layout::member_lines : JsonWriter::Layout::one_line;
  // The low three bits choose the kind and the top bit the layout: 0x81 is an array with
  // member_lines. Every path writes exactly one value, which an object needs once its key is out;
  // command 7, and a container at depth 0, end in the null at the bottom.
  switch (command % 8) {
    case 0:
    case 1: {
      if (depth == 0) break;
      const bool object = command % 8 == 0;
      v.kind = object ? Value::object : Value::array;
      object ? json.begin_object(layout) : json.begin_array(layout);
      // Running out of input ends the members early, but the closing call below still runs, so the
      // document stays balanced.
      for (size_t n = in.next() % 5; n > 0 && !in.done(); --n) {
        if (object) {
          bool ascii = true;  // keys of ASCII alone, so that they compare
          v.keys.push_back(string_of(in, ascii));
          json.key(v.keys.back());
        }
        v.items.push_back(write_value(json, in, depth - 1));
      }
      object ? json.end_object() : json.end_array();
      return v;
    }
    case 2: {
      v.kind = Value::string;
      bool ascii = false;
      v.text = string_of(in, ascii);
      v.compare_text = ascii;
      json.string(v.text);
      return v;
    }
    case 3:
      v.kind = Value::integer;
      v.whole = static_cast<long long>(in.next()) * 1000003 - static_cast<long long>(in.next()) * 7;
      json.integer(v.whole);
      return v;
    case 4:
    case 5: {
      uint64_t bits = 0;
      // Any bit pattern can come up, infinities, NaNs and subnormals among them.
      for (int i = 0; i < 8; ++i) bits = bits << 8 | in.next();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // The model keeps what the printed text reads back as, because printing may round. Where the
      // text is "null", the model stays null as well.
      const std::string printed = command % 8 == 4 ? json_number(d) : json_share(d);
      command % 8 == 4 ? json.number(d) : json.share(d);
      if (printed == "null") return v;
      v.kind = Value::number;
      v.real = std::strtod(printed.c_str(), nullptr);
      return v;
    }
    case 6:
      v.kind = Value::boolean;
      v.truth = in.next() % 2;
      json.boolean(v.truth);
      return v;
    default:
      break;
  }
  json.null();
  return v;
}

// A strict reader of JSON text: RFC 8259 syntax, and strings of well-formed UTF-8.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}
  bool document(Value& v) {
    if (!value(v, 0)) return false;
    space();
    return i_ == s_.size();
  }

 private:
  // strchr also finds the terminating null of its list, so a null byte needs the extra test or it
  // would pass as white space.
  void space() {
    while (i_ < s_.size() && std::strchr(" \t\n\r", s_[i_]) != nullptr && s_[i_] != '\0') ++i_;
  }
  bool eat(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    if (s_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }
  bool value(Value& v, int depth) {
    // Written documents stay well below this limit: the outer array is at depth 0, containers
    // reach depth 6 and the values inside them depth 7.
    if (depth > 64) return false;
    space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{' || c == '[') return container(v, depth);
    if (c == '"') return v.kind = Value::string, string(v.text);
    if (literal("true")) return v.kind = Value::boolean, v.truth = true, true;
    if (literal("false")) return v.kind = Value::boolean, true;
    if (literal("null")) return true;
    return number(v);
  }
  bool container(Value& v, int depth) {
    const bool object = s_[i_++] == '{';
    v.kind = object ? Value::object : Value::array;
    // The empty container is settled here, so that in the loop a comma must be followed by a
    // member: in "[1,]" the bracket after the comma is read as a value and refused.
    if (eat(object ? '}' : ']')) return true;
    do {
      if (object) {
        std::string key;
        space();
        if (i_ >= s_.size() || s_[i_] != '"' || !string(key) || !eat(':')) return false;
        v.keys.push_back(key);
      }
      // The reference to the new item stays valid during the recursion, which adds only to that
      // item's own lists.
      v.items.emplace_back();
      if (!value(v.items.back(), depth + 1)) return false;
    } while (eat(','));
    return eat(object ? '}' : ']');
  }
  bool number(Value& v) {
    const size_t from = i_;
    auto digits = [&] {
      const size_t start = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > start;
    };
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    // A leading zero stands alone: of "01" only the 0 is taken, and the 1 left over then fails as
    // neither a comma nor a closing bracket.
    if (i_ < s_.size() && s_[i_] == '0')
      ++i_;
    else if (!digits())
      return false;
    v.integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
      v.integral = false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
      v.integral = false;
    }
    const std::string text = s_.substr(from, i_ - from);
    v.kind = Value::number;
    v.real = std::strtod(text.c_str(), nullptr);
    // strtoll clamps a whole number too long for 64 bits, which does no harm to a value written as
    // a number, as that is compared by `real`.
    if (v.integral) v.whole = std::strtoll(text.c_str(), nullptr, 10);
    return true;
  }
  // U+00E9, for example, becomes 0xC3 0xA9. Surrogates do not get here: string() joins a pair
  // first and refuses a lone one.
  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // On failure i_ may be left among the digits; nothing backs up, because the failure is passed up
  // and refuses the whole document.
  bool hex4(uint32_t& cp) {
    if (i_ + 4 > s_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      const int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      cp = cp << 4 | static_cast<uint32_t>(d);
    }
    return true;
  }
  // One well-formed UTF-8 sequence of two to four bytes, copied to `out`.
  bool utf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(s_[i_]);
    // 0xC0 and 0xC1 could only begin overlong forms and get 0. Leads above 0xF4 fall through to 3
    // here, so the next line has to refuse them by name.
    const size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (n == 0 || lead > 0xF4 || i_ + n > s_.size()) return false;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    uint32_t cp = lead & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s_[i_ + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. 0xE0 0x80 0x80 decodes to 0, below
    // 0x800, and is refused as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.append(s_, i_, n);
    i_ += n;
    return true;
  }
  bool string(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') return ++i_, true;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      ++i_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      // The two lists run in parallel: 'n' is at index 5 in `from`, and the line feed at index 5
      // in `to`.
      const char* const from = "\"\\/bfnrt";
      const char* const to = "\"\\/\b\f\n\r\t";
      if (const char* at = std::strchr(from, e); at != nullptr && e != '\0') {
        out += to[at - from];
        continue;
      }
      uint32_t cp = 0;
      if (e != 'u' || !hex4(cp)) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        uint32_t low = 0;
        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return false;
      }
      put_utf8(out, cp);
    }
    return false;
  }

  // Held by reference, so the text must outlive the Reader.
  const std::string& s_;
  size_t i_ = 0;
};

void check_json(const uint8_t* data, size_t size) {
  Input in{data, size};
  JsonWriter json;
  Value written;
  written.kind = Value::array;
  // data[0] is only looked at here, not taken from `in`. The outer array lets one input hold any
  // number of values in a row.
  json.begin_array(data[0] & 1 ? JsonWriter::Layout::member_lines : JsonWriter::Layout::one_line);
  while (!in.done()) written.items.push_back(write_value(json, in, 6));
  json.end_array();
  Value read;
  Reader reader(json.text());
  if (!reader.document(read) || !same(written, read)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both checks use data[0], so an empty input stops here; the upper bound limits the repeated
  // text and the work per input.
  if (size == 0 || size > 2000) return 0;
  check_bgzf(data, size);
  check_json(data, size);
  return 0;
}

// Control file readers, the chunk reader, and checked output files.
#include "readfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Where a key's value goes, and so how it is converted.
using Target = std::variant<int*, uint64_t*, std::string*>;

// Ties a key to the settings field that receives its value. The target points into the caller's
// settings object, so a value is stored as soon as its line is read, even when a later line turns
// out to be faulty.
struct KeyRule {
  std::string_view key;
  Target target;
};

// What a reader found: the keys seen, or the first fault.
struct ParseResult {
  ControlStatus status = ControlStatus::ok;
  // These views must outlive the control file's lines, so they refer to the string literals of the
  // rule table and not to the text that was read.
  std::set<std::string_view> seen;
};

ParseResult invalid(std::string& error, std::string message) {
  error = std::move(message);
  return {ControlStatus::invalid, {}};
}

std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q.append(s);
  q.push_back('"');
  return q;
}

// The pointer type held by the target selects the conversion. A number that fails to convert
// leaves its field as it was. Any text is accepted for a string, even an empty one;
// Requirements::name() rejects that later, and only when the stage is switched on.
bool store_value(const KeyRule& rule, std::string_view value) {
  if (auto* number = std::get_if<int*>(&rule.target)) return stringtonumber(value, **number);
  if (auto* large = std::get_if<uint64_t*>(&rule.target))
    return stringtolargenumber(value, **large);
  *std::get<std::string*>(rule.target) = std::string(value);
  return true;
}

// Line syntax: text up to the first "#" is skipped, then blanks; the key runs to the next
// blank; everything up to and including the next ">" is a description; after blanks the
// value runs to the next blank or the end of the line. Lines without "#" are comments.
ParseResult parse_control_file(const std::string& path, const std::vector<KeyRule>& rules,
                               std::string& error) {
  std::ifstream in(path, std::ios::binary);
  // `error` is left untouched here; report_control_status() takes the reason from errno.
  if (!in) return {ControlStatus::cannot_open, {}};
  ParseResult result;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    // A carriage return left in place would become part of the last value, so that "16\r" would be
    // refused as a number.
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CRLF line ends
    const size_t hash = line.find('#');
    if (hash == std::string::npos) continue;
    const size_t key_start = line.find_first_not_of(' ', hash + 1);
    if (key_start == std::string::npos) continue;
    // For "#OligoSize length > 16 bp" the key runs from 1 to the blank at 10, the ">" is at 18 and
    // the value lies between 20 and 22, giving "16". Only the space character counts as a blank,
    // not a tab.
    const size_t key_end = line.find(' ', key_start);
    const std::string_view key = std::string_view(line).substr(
        key_start, key_end == std::string::npos ? std::string::npos : key_end - key_start);
    const KeyRule* rule = nullptr;
    for (const KeyRule& s : rules)
      if (s.key == key) rule = &s;
    // An unknown key is skipped before the syntax checks below, so free text after a "#" is no
    // error.
    if (rule == nullptr) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (key_end == std::string::npos)
      return invalid(error, where + "key " + quoted(key) + " is not followed by a blank");
    const size_t arrow = line.find('>', key_end);
    if (arrow == std::string::npos)
      return invalid(error, where + "setting line of key " + quoted(key) + " has no \">\"");
    size_t value_start = line.find_first_not_of(' ', arrow + 1);
    // With nothing after the ">" the value is empty: a number key then fails in store_value(),
    // while a string key takes the empty text.
    if (value_start == std::string::npos) value_start = line.size();
    // find() returns npos when the value reaches the end of the line; the minimum turns that into
    // the line length.
    const size_t value_end = std::min(line.find(' ', value_start), line.size());
    const std::string_view value =
        std::string_view(line).substr(value_start, value_end - value_start);
    if (!store_value(*rule, value))
      return invalid(error, where + "value " + quoted(value) + " of key " + quoted(key) +
                                " is not a decimal number in range");
    // The rule's own key is stored because `key` is a view into `line`, which the next getline()
    // overwrites. If a key occurs twice, the later value replaces the earlier one.
    result.seen.insert(rule->key);
  }
  // The loop ends in the same way at the end of the file and on a read error; bad() tells the two
  // apart.
  if (in.bad()) return invalid(error, "cannot read control file " + describe_file_error(path));
  return result;
}

// Checks of the settings a switched-on stage needs; the first fault becomes the error.
class Requirements {
 public:
  // Only references are kept, so the path, the set of seen keys and the error text must outlive
  // this object.
  Requirements(const std::string& path, const std::set<std::string_view>& seen, std::string& error)
      : path_(path), seen_(seen), error_(error) {}

  // Stops at the first key absent from the list, so the order of the list decides which one is
  // named.
  bool keys(std::initializer_list<std::string_view> keys, std::string_view stage) {
    for (std::string_view key : keys)
      if (!seen_.count(key))
        return fail("missing key " + quoted(key) + ", needed by " + std::string(stage));
    return true;
  }
  bool name(const std::string& value, std::string_view key) {
    return !value.empty() || fail("key " + quoted(key) + " has an empty file name");
  }
  // Taking long long lets int settings be compared and printed without conversion trouble; the
  // value equal to the limit passes.
  bool at_least(long long value, long long lowest, std::string_view what) {
    return value >= lowest || fail(std::string(what) + " is " + std::to_string(value) +
                                   "; it must be at least " + std::to_string(lowest));
  }
  bool at_most(long long value, long long highest, std::string_view what, std::string_view why) {
    return value <= highest ||
           fail(std::string(what) + " is " + std::to_string(value) + "; it must be at most " +
                std::to_string(highest) + " " + std::string(why));
  }

 private:
  // Returning false lets a check be written as "condition || fail(...)". Callers join the checks
  // with &&, so nothing runs after the first fault and its message is not overwritten.
  bool fail(const std::string& message) {
    error_ = path_ + ": " + message;
    return false;
  }
  const std::string& path_;
  const std::set<std::string_view>& seen_;
  std::string& error_;
};

}  // namespace

// Converts in 64 bits first and then compares with the int range: 2147483647 is accepted and
// 2147483648 refused. `value` changes only on success.
bool stringtonumber(std::string_view text, int& value) {
  uint64_t large = 0;
  if (!stringtolargenumber(text, large) ||
      large > static_cast<uint64_t>(std::numeric_limits<int>::max()))
    return false;
  value = static_cast<int>(large);
  return true;
}

bool stringtolargenumber(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With v =
    // 1844674407370955161 a next digit 5 gives exactly the largest 64-bit value and passes, while
    // for 6 the bound drops to 1844674407370955160 and the number is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

ControlStatus ReadCountsControlfile(const std::string& path, CountsSettings& s,
                                    std::string& error) {
  const std::vector<KeyRule> rules = {
      {"OligoSize", &s.size},           {"CALCHUNCKSIZE", &s.m_nChunksize},
      {"GENOMESIZE", &s.m_nGenomesize}, {"CALCOUNTS", &s.m_nCounts},
      {"CountGenome", &s.pchGenome},    {"OligoSets", &s.pchCountfile},
  };
  const ParseResult parsed = parse_control_file(path, rules, error);
  if (parsed.status != ControlStatus::ok) return parsed.status;
  Requirements need(path, parsed.seen, error);
  // The switch itself must be present even to turn counting off; with the value 0 no other key is
  // required.
  bool ok = need.keys({"CALCOUNTS"}, "the run");
  if (ok && s.m_nCounts != 0) {
    const std::string_view stage = "the counting stage (CALCOUNTS is on)";
    // Presence is checked before the values, because an absent key leaves its default of 0 and
    // would be reported as out of range. The chunk must hold at least one oligo: for_each_chunk()
    // advances by chunk - k + 1, which is 1 for a chunk of 16 and k = 16 but 0 for a chunk of 15.
    ok = need.keys({"OligoSize", "CALCHUNCKSIZE", "GENOMESIZE", "CountGenome", "OligoSets"},
                   stage) &&
         need.name(s.pchGenome, "CountGenome") && need.name(s.pchCountfile, "OligoSets") &&
         need.at_least(s.size, 1, "OligoSize") &&
         need.at_most(s.size, 99, "OligoSize with CALCOUNTS on",
                      "(count files of long oligos are named with two digits of the length)") &&
         need.at_least(s.m_nChunksize, s.size, "CALCHUNCKSIZE");
  }
  return ok ? ControlStatus::ok : ControlStatus::invalid;
}

ControlStatus ReadOrvelsControlfile(const std::string& path, OrvelsSettings& s,
                                    std::string& error) {
  const std::vector<KeyRule> rules = {
      {"OligoSize", &s.size},
      {"ENDTHRESHOLD", &s.m_nEndthreshold},
      {"STEP1THRESHOLD", &s.m_nStep1},
      {"STEP2THRESHOLD", &s.m_nStep2},
      {"STEP3THRESHOLD", &s.m_nStep3},
      {"CALCHUNCKSIZE", &s.m_nChunksize},
      {"GENOMESIZE", &s.m_nGenomesize},
      {"WindowSize", &s.windowsize},
      {"PercentCutoff", &s.percent},
      {"GETORVELS", &s.m_nGetclouds},
      {"DISSECTION", &s.m_nDissection},
      {"OligoSets", &s.pchrepeatfile},
      {"GenomeInput", &s.pchGenome},
      {"MaincloudsInfo", &s.pchMainClouds},
      {"MaincloudsAssign", &s.pchMainAssign},
      {"CloudAnnotation", &s.pchAnnotationfile},
      {"RepeatRegion", &s.pchRegionfile},
  };
  const ParseResult parsed = parse_control_file(path, rules, error);
  if (parsed.status != ControlStatus::ok) return parsed.status;
  Requirements need(path, parsed.seen, error);
  // Four letters need two bits each, so 16 letters fill the 32 bits.
  const std::string_view why = "(oligo codes are 32 bits wide)";
  // Both switches are required, even when one of the stages is off.
  bool ok = need.keys({"GETORVELS", "DISSECTION"}, "the run");
  if (ok && s.m_nGetclouds != 0) {
    const std::string_view stage = "cloud construction (GETORVELS is on)";
    ok = need.keys({"OligoSize", "ENDTHRESHOLD", "STEP1THRESHOLD", "OligoSets", "MaincloudsInfo",
                    "MaincloudsAssign"},
                   stage) &&
         need.name(s.pchrepeatfile, "OligoSets") && need.name(s.pchMainClouds, "MaincloudsInfo") &&
         need.name(s.pchMainAssign, "MaincloudsAssign") && need.at_least(s.size, 1, "OligoSize") &&
         need.at_most(s.size, 16, "OligoSize with GETORVELS on", why);
  }
  // Skipped once the first stage has a fault, which keeps that message. The limits on OligoSize
  // are repeated here because dissection can be switched on without cloud construction.
  if (ok && s.m_nDissection != 0) {
    const std::string_view stage = "genome dissection (DISSECTION is on)";
    ok = need.keys({"OligoSize", "STEP1THRESHOLD", "STEP2THRESHOLD", "STEP3THRESHOLD",
                    "CALCHUNCKSIZE", "GENOMESIZE", "WindowSize", "PercentCutoff", "GenomeInput",
                    "MaincloudsAssign", "CloudAnnotation", "RepeatRegion"},
                   stage) &&
         need.name(s.pchGenome, "GenomeInput") && need.name(s.pchMainAssign, "MaincloudsAssign") &&
         need.name(s.pchAnnotationfile, "CloudAnnotation") &&
         need.name(s.pchRegionfile, "RepeatRegion") && need.at_least(s.size, 1, "OligoSize") &&
         need.at_most(s.size, 16, "OligoSize with DISSECTION on", why) &&
         need.at_least(s.windowsize, 1, "WindowSize") &&
         need.at_least(s.m_nChunksize, s.size, "CALCHUNCKSIZE");
  }
  return ok ? ControlStatus::ok : ControlStatus::invalid;
}

bool report_control_status(ControlStatus status, const std::string& path,
                           const std::string& error) {
  if (status == ControlStatus::cannot_open) {
    std::cout.flush();
    std::cerr << kOpenControlError << '\n';
    report_error("cannot open control file " + describe_file_error(path));
  } else if (status == ControlStatus::invalid) {
    report_error(error);
  }
  return status == ControlStatus::ok;
}

void report_error(const std::string& message) {
  // Flushing first keeps earlier standard output ahead of this message when both streams go to the
  // same place.
  std::cout.flush();
  std::cerr << "oligocloud: " << message << '\n';
}

std::string describe_file_error(const std::string& path) {
  // errno is copied before any string is built, since an allocation or another library call could
  // change it. Call this function straight after the failing operation for the same reason.
  const int err = errno;
  return "'" + path + "': " + (err != 0 ? std::strerror(err) : "unknown error");
}

FilePtr open_file(const std::string& path, const char* mode) {
  // Clears an old error code, so that a failure is not explained by an earlier, unrelated one.
  errno = 0;
  return FilePtr(std::fopen(path.c_str(), mode));
}

int readfromfile(FILE* file, char* buffer, int64_t offset, size_t length, size_t& readcount) {
  readcount = 0;
  // fseeko with off_t takes large file offsets, and a successful seek also clears the end-of-file
  // mark, so feof() below speaks of this read alone.
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    std::printf("can not go to position: %lld!\n", static_cast<long long>(offset));
    return 0;
  }
  readcount = std::fread(buffer, 1, length, file);
  // A read that ends exactly at the last byte still returns 2. Asking for 100 bytes at offset 950
  // of a 1000-byte file reads 50 and returns 1.
  if (readcount == length) return 2;
  return std::feof(file) && !std::ferror(file) ? 1 : 0;
}

bool LineReader::open(const std::string& path) {
  path_ = path;
  file_ = open_file(path, "rb");
  if (!file_) return false;
  // One MiB is the unit of reading and not a limit on line length, as next() joins the pieces of
  // longer lines.
  buffer_.resize(size_t{1} << 20);
  return true;
}

bool LineReader::refill() {
  // Overwrites the buffer from its start, so it may be called only when all its bytes have been
  // consumed.
  begin_ = 0;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  if (end_ < buffer_.size()) {
    if (std::ferror(file_.get())) failed_ = true;
    // Set after an error as well, so no further read is tried. Bytes obtained before the error are
    // still handed out.
    eof_ = true;
  }
  return end_ > 0;
}

bool LineReader::next(std::string_view& line) {
  carry_.clear();
  for (;;) {
    if (begin_ == end_ && (eof_ || !refill())) {
      // After a failed read the unfinished line in `carry_` is dropped rather than passed off as a
      // whole one. An empty carry means the file ended with a line feed, which adds no extra empty
      // line.
      if (failed_ || carry_.empty()) return false;
      ++line_number_;
      line = carry_;  // the last line, without a line feed
      return true;
    }
    const char* start = buffer_.data() + begin_;
    const void* feed = std::memchr(start, '\n', end_ - begin_);
    if (feed == nullptr) {
      // The line continues in the next block: with "AC" at the end of this one and "GT" plus a
      // line feed at the start of the next, the carry grows to "ACGT".
      carry_.append(start, end_ - begin_);
      begin_ = end_;
      continue;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(feed) - start);
    begin_ += length + 1;
    ++line_number_;
    if (carry_.empty()) {
      // A line that lies whole in the buffer is returned without copying; this is why the view
      // lasts only until the next call.
      line = std::string_view(start, length);
    } else {
      carry_.append(start, length);
      line = carry_;
    }
    return true;
  }
}

// `chunk` must not be negative, because it is cast to an unsigned size. The control file readers
// require at least the oligo length for a stage that uses it.
bool allocate_chunk_buffer(std::vector<char>& buffer, int chunk) {
  try {
    buffer.resize(static_cast<size_t>(chunk));
  } catch (const std::bad_alloc&) {
    std::printf("%s", kNoMemory);
    report_error("cannot allocate a chunk buffer of " + std::to_string(chunk) + " bytes");
    return false;
  }
  return true;
}

// Covers a file given up before close(); errors at this point are not reported.
OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool OutputFile::fail(const std::string& what) {
  // Only the first failure prints, and `ok_` then stays false until the next open(), so close()
  // returns false even if its own steps succeed.
  if (ok_) report_error(what + " " + describe_file_error(path_));
  ok_ = false;
  return false;
}

bool OutputFile::open(const std::string& path, const char* mode) {
  path_ = path;
  ok_ = true;
  errno = 0;
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) return fail("cannot open for writing");
  return true;
}

bool OutputFile::write(const char* data, size_t size) {
  last_written_ = 0;
  if (!ok_ || file_ == nullptr) return false;
  errno = 0;
  // Counts what the stream accepted. Buffered bytes can still fail to reach the file, which shows
  // only at the flush in close().
  last_written_ = size == 0 ? 0 : std::fwrite(data, 1, size, file_);
  if (last_written_ != size) return fail("cannot write");
  return true;
}

bool OutputFile::close() {
  // No open file means that open() failed or was not called, or that the file is already closed;
  // none of these counts as written.
  if (file_ == nullptr) return false;
  errno = 0;
  if (std::fflush(file_) != 0) fail("cannot write");
  const int closed = std::fclose(file_);
  // fclose() releases the stream even when it fails, so the pointer is cleared at once to keep the
  // destructor from closing it again.
  file_ = nullptr;
  if (closed != 0) fail("cannot close");
  return ok_;
}

std::string temporary_name(const std::string& path) {
  // Only a suffix is added, so the temporary file lies in the same directory and the rename stays
  // within one file system.
  return path + ".partial";
}

ReplacingFile::~ReplacingFile() {
  if (!pending_) return;
  // Closes the stream before its file is removed. `pending_` is still true here if commit() was
  // not called or failed, and false for a name written in place.
  out_.close();
  std::remove(temp_path_.c_str());
}

bool ReplacingFile::open(const std::string& path) {
  path_ = path;
  struct stat st {};
  // A name that does not exist yet makes stat() fail and takes the temporary route, as a regular
  // file does.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a pipe (such as /dev/null) is written in place: it cannot be replaced.
    direct_ = true;
    return out_.open(path, "wb");
  }
  temp_path_ = temporary_name(path);
  // Set before opening, so the destructor also cleans up after an open that fails.
  pending_ = true;
  return out_.open(temp_path_, "wb");
}

bool ReplacingFile::commit() {
  if (direct_) return out_.close();
  // Closing must succeed before the rename, or a file cut short by a full disk would replace the
  // earlier one. On failure `pending_` stays true and the destructor removes the temporary file.
  if (!out_.close()) return false;
  errno = 0;
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    report_error("cannot rename " + describe_file_error(temp_path_) + " to '" + path_ + "'");
    return false;
  }
  pending_ = false;
  return true;
}

uint64_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  // Each line is a name, a number and a unit; the number is in units of 1024 bytes, so 2048
  // becomes 2097152. If the file cannot be opened the loop does not run and the largest value is
  // returned.
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") return kib * 1024;
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::numeric_limits<uint64_t>::max();
}

bool same_file(const std::string& a, const std::string& b) {
  // Equal text counts as the same file even when nothing exists under that name. Otherwise both
  // names are looked up, and a lookup error gives false instead of an exception.
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

char* append_decimal(char* out, uint64_t value) {
  // The largest 64-bit value has 20 decimal digits. The caller must provide room for the digits at
  // `out`; no terminator is written.
  char digits[20];
  int n = 0;
  // Digits come out lowest first, so 305 is stored as 5, 0, 3 and copied backwards. Testing at the
  // end of the loop makes 0 yield one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

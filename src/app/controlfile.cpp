// Reading the control file into the settings of a run.
#include "app/controlfile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include "core/decimal.h"

namespace {

// Where a key's value goes, and so how it is read: a number that fits an int, a large
// number, a file name, or a stage switch (a number, 0 for off).
using Target = std::variant<int*, uint64_t*, std::string*, bool*>;

// Ties a key's spelling to the field it fills. The target points into a RunSettings object, so a
// rule is usable only while that object stays where it is.
struct KeyRule {
  std::string_view key;
  Target target;
};

// The type of each field picks the alternative of Target, so changing a field's type in
// RunSettings also changes how its value is read and which range is accepted. The step thresholds
// run against the letters: STEP1 fills c, STEP3 fills a.
std::vector<KeyRule> key_rules(RunSettings& s) {
  return {
      {"CALCOUNTS", &s.run_counting},      {"GETORVELS", &s.run_clouds},
      {"DISSECTION", &s.run_dissection},   {"OligoSize", &s.k},
      {"CALCHUNCKSIZE", &s.chunk_bytes},   {"GENOMESIZE", &s.genome_bytes},
      {"CountGenome", &s.count_genome},    {"OligoSets", &s.count_file},
      {"ENDTHRESHOLD", &s.core_threshold}, {"STEP1THRESHOLD", &s.classes.c},
      {"STEP2THRESHOLD", &s.classes.b},    {"STEP3THRESHOLD", &s.classes.a},
      {"MaincloudsInfo", &s.info_file},    {"MaincloudsAssign", &s.assignment_file},
      {"GenomeInput", &s.genome_input},     {"WindowSize", &s.window},
      {"PercentCutoff", &s.percent},       {"CloudAnnotation", &s.annotation_file},
      {"RepeatRegion", &s.region_file},
  };
}

// Returns false only for a value that does not parse as a number. A file name is taken as it
// stands, even when empty; check_keys refuses that later if a switched-on stage needs the name.
bool store_value(const KeyRule& rule, std::string_view value) {
  constexpr uint64_t kIntMax = std::numeric_limits<int>::max();
  if (auto* text = std::get_if<std::string*>(&rule.target)) {
    **text = std::string(value);
    return true;
  }
  const bool large = std::holds_alternative<uint64_t*>(rule.target);
  // Keys with an int or switch target are capped at the largest int, so the narrowing cast below
  // cannot overflow.
  const std::optional<uint64_t> number =
      parse_decimal(value, large ? std::numeric_limits<uint64_t>::max() : kIntMax);
  if (!number) return false;
  if (auto* n = std::get_if<int*>(&rule.target)) **n = static_cast<int>(*number);
  if (auto* n = std::get_if<uint64_t*>(&rule.target)) **n = *number;
  // Any number but 0 switches the stage on, so 2 works like 1.
  if (auto* on = std::get_if<bool*>(&rule.target)) **on = *number != 0;
  return true;
}

// Reads the setting lines into `s`; `seen` receives the keys found.
Status parse_lines(const std::string& path, RunSettings& s, std::set<std::string_view>& seen) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return Status::failure("cannot open control file " + describe_file_error(path))
        .with_stage_line(kOpenControlError);
  const std::vector<KeyRule> rules = key_rules(s);
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CRLF line ends
    // Text before the first "#" is ignored. For "#OligoSize > 16" the key spans 1 to 9, key_end is
    // 10, the arrow is at 11 and the value "16" starts at 13.
    const size_t hash = line.find('#');
    if (hash == std::string::npos) continue;
    const size_t key_start = line.find_first_not_of(' ', hash + 1);
    if (key_start == std::string::npos) continue;
    const size_t key_end = line.find(' ', key_start);
    const std::string_view key = std::string_view(line).substr(
        key_start, key_end == std::string::npos ? std::string::npos : key_end - key_start);
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const KeyRule* rule = nullptr;
    // A match does not end the loop; the prefix test needs a key longer than the rule's, so it
    // cannot fire on the rule that matched exactly.
    for (const KeyRule& r : rules) {
      if (r.key == key) rule = &r;
      // "#OligoSize\t> 5" or "#OligoSize> 5" would be an unknown key, and the key then
      // missing: name the line instead.
      if (key.size() > r.key.size() && key.substr(0, r.key.size()) == r.key &&
          (key[r.key.size()] == '\t' || key[r.key.size()] == '>'))
        return Status::failure(where + "key " + quoted(r.key) + " is followed by " +
                               (key[r.key.size()] == '\t' ? "a tab" : "\">\"") +
                               ", not by a blank");
    }
    // Unknown keys are skipped before the syntax checks below, so ordinary "#" remarks need no
    // blank or ">".
    if (rule == nullptr) continue;
    if (key_end == std::string::npos)
      return Status::failure(where + "key " + quoted(key) + " is not followed by a blank");
    const size_t arrow = line.find('>', key_end);
    if (arrow == std::string::npos)
      return Status::failure(where + "setting line of key " + quoted(key) + " has no \">\"");
    // With nothing after the arrow, value_start becomes the line's length and the value is empty,
    // instead of substr throwing on npos.
    size_t value_start = line.find_first_not_of(' ', arrow + 1);
    if (value_start == std::string::npos) value_start = line.size();
    // The value ends at the first blank and the rest of the line is ignored, so a file name cannot
    // hold blanks.
    const size_t value_end = std::min(line.find(' ', value_start), line.size());
    const std::string_view value =
        std::string_view(line).substr(value_start, value_end - value_start);
    // std::getline keeps NUL bytes, but a C file function would stop at one and open a different,
    // shorter name.
    if (value.find('\0') != std::string_view::npos)
      return Status::failure(where + "value of key " + quoted(key) + " holds a NUL byte");
    if (!store_value(*rule, value))
      return Status::failure(where + "value " + quoted(value) + " of key " + quoted(key) +
                             " is not a decimal number in range");
    // The rule's key is stored because it views a string literal; `key` views `line`, which the
    // next getline overwrites. A repeated key overwrites the earlier value, so the last one
    // counts.
    seen.insert(rule->key);
  }
  // The loop also ends on a read error; without this test a half-read file would be reported as
  // lacking keys.
  if (in.bad()) return Status::failure("cannot read control file " + describe_file_error(path));
  return {};
}

// The keys that a switched-on stage needs, and which of them name files.
struct StageKeys {
  bool on;
  std::string_view stage;
  // An initializer_list does not own its elements; they live as long as the `stages` array in
  // check_keys, so a StageKeys must not outlive it.
  std::initializer_list<std::string_view> keys;
  std::initializer_list<std::pair<std::string_view, const std::string*>> names;
};

Status check_keys(const std::string& path, const RunSettings& s,
                  const std::set<std::string_view>& seen) {
  // The first entry is always on and is checked first, so a missing switch is reported before any
  // stage that depends on it.
  const StageKeys stages[] = {
      {true, "the run", {"CALCOUNTS", "GETORVELS", "DISSECTION"}, {}},
      {s.run_counting,
       "the counting stage (CALCOUNTS is on)",
       {"OligoSize", "CALCHUNCKSIZE", "GENOMESIZE", "CountGenome", "OligoSets"},
       {{"CountGenome", &s.count_genome}, {"OligoSets", &s.count_file}}},
      {s.run_clouds,
       "cloud construction (GETORVELS is on)",
       {"OligoSize", "ENDTHRESHOLD", "STEP1THRESHOLD", "OligoSets", "MaincloudsInfo",
        "MaincloudsAssign"},
       {{"OligoSets", &s.count_file},
        {"MaincloudsInfo", &s.info_file},
        {"MaincloudsAssign", &s.assignment_file}}},
      {s.run_dissection,
       "genome dissection (DISSECTION is on)",
       {"OligoSize", "STEP1THRESHOLD", "STEP2THRESHOLD", "STEP3THRESHOLD", "CALCHUNCKSIZE",
        "GENOMESIZE", "WindowSize", "PercentCutoff", "GenomeInput", "MaincloudsAssign",
        "CloudAnnotation", "RepeatRegion"},
       {{"GenomeInput", &s.genome_input},
        {"MaincloudsAssign", &s.assignment_file},
        {"CloudAnnotation", &s.annotation_file},
        {"RepeatRegion", &s.region_file}}},
  };
  // Keys of a stage that is off may be missing or empty. The first problem found is returned.
  for (const StageKeys& stage : stages) {
    if (!stage.on) continue;
    for (std::string_view key : stage.keys)
      if (!seen.count(key))
        return Status::failure(path + ": missing key " + quoted(key) + ", needed by " +
                               std::string(stage.stage));
    for (const auto& [key, value] : stage.names)
      if (value->empty())
        return Status::failure(path + ": key " + quoted(key) + " has an empty file name");
  }
  return {};
}

}  // namespace

// True when the file begins as a FASTA file (">" on its first line that is not blank) or
// a gzip file does.
bool looks_like_genome(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char first[2] = {0, 0};
  in.read(first, 2);
  // The casts matter: where char is signed, 0x8b would read as negative and never compare equal.
  if (in.gcount() == 2 && static_cast<unsigned char>(first[0]) == 0x1f &&
      static_cast<unsigned char>(first[1]) == 0x8b)
    return true;
  // A file shorter than two bytes leaves the stream failed, and the rewind would not work without
  // clearing that first.
  in.clear();
  in.seekg(0);
  for (char c; in.get(c);)
    if (!std::isspace(static_cast<unsigned char>(c))) return c == '>';
  return false;
}

// Everything is read into a local object and moved out at the end, so on failure the caller's
// settings stay unchanged.
Status read_controlfile(const std::string& path, RunSettings& settings) {
  RunSettings s;
  std::set<std::string_view> seen;
  if (Status parsed = parse_lines(path, s, seen); !parsed.ok()) return parsed;
  // A genome given where a control file goes holds no key: say what was likely meant.
  if (seen.empty() && looks_like_genome(path))
    return Status::failure("'" + path + "' looks like a genome, not a control file; did you "
                           "mean 'oligocloud mask " + path + "'?");
  // Comes after the genome hint, since a genome would otherwise be reported as missing CALCOUNTS.
  if (Status complete = check_keys(path, s, seen); !complete.ok()) return complete;
  s.control_file = path;
  settings = std::move(s);
  return {};
}

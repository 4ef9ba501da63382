/*
 * Builds by hand the finished report that tests of the writers compare with their output, and
 * scans the pages they write. The constructor writes a small genome to a temporary directory,
 * reads it back, then fills the report's tables, which refer to one another by number: regions
 * name clouds and families, and families name entries of the library. A change to one table
 * therefore has to be carried into the others. The totals are computed from the regions and the
 * genome, so they come after both. The page helpers work on the raw text without building a tree
 * and keep no state between calls.
 */
#include "report/report_fixture.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <random>
#include <stdexcept>

#include "core/oligocode.h"
#include "mask/totals.h"

namespace reporttest {

namespace {

// Letters are cut into lines of 60, so 230 letters give three full lines and one of 50. With no
// letters only the header line comes out.
std::string fasta_record(const std::string& header, const std::string& letters) {
  std::string s = ">" + header + "\n";
  for (size_t p = 0; p < letters.size(); p += 60) s += letters.substr(p, 60) + "\n";
  return s;
}

RepeatRegion region(uint32_t record, uint64_t start, uint64_t end, int32_t cloud, int32_t family,
                    bool low_complexity = false) {
  RepeatRegion r;
  r.record = record;
  r.start = start;
  r.end = end;
  r.cloud = cloud;
  r.family = family;
  r.low_complexity = low_complexity;
  return r;
}

// Nothing checks the count: the list must not be longer than the array in the family. The callers
// pass five values in ascending order.
void set_lengths(RepeatFamily& f, std::initializer_list<uint64_t> lengths) {
  std::copy(lengths.begin(), lengths.end(), f.lengths);
}

}  // namespace

SmallReport::SmallReport() {
  std::mt19937_64 rng(2024);
  std::string chr_a = testutil::random_letters(rng, 230);
  // Replaces as many letters as it inserts, so the record stays 230 long, with N at positions 60
  // to 79.
  chr_a.replace(60, 20, std::string(20, 'N'));
  fasta = fasta_record("chrA", chr_a) +
          fasta_record(std::string(kOddName) + " a header with words",
                       testutil::random_letters(rng, 450)) +
          fasta_record("chrC", testutil::random_letters(rng, 230)) + ">empty\n";
  testutil::write_file(dir / "g.fa", fasta);
  const Status read = genome.read(dir / "g.fa");
  // A constructor has no status to return, so an exception stops the test before it uses a
  // half-built report.
  if (!read.ok()) throw std::runtime_error("the small genome cannot be read: " + read.detail());

  MaskReport& r = report;
  r.genome = dir / "g.fa";
  r.provenance = {kCommandLine, "2024-05-06T07:08:09Z", 3};
  r.k = 6;
  r.k_given = true;
  r.windows = 880;
  r.calls = {};  // segmentation
  r.model.background = {0.046875, 0.00390625};

  ClassChoice& c = r.choice;
  c.gc_share = 0.4375;
  c.mean_expected = 0.75;
  c.member_count_at_mean = 4;
  c.classes = {4, 8, 14};
  c.given[1] = true;
  c.raised[0] = c.raised[2] = true;
  c.core_threshold = 5;
  c.members = 17;
  c.widened_b = 19;
  c.widened_a = 23;
  c.table_share = 0.015625;
  c.max_share = 0.125;
  c.wide_share = 0.0275;

  r.spectrum = {{2, 900}, {3, 120}, {7, 4}, {40, 1}};
  // Members 1, 6, 3, 2, 5, 20 and 4: size bins 1, 2-3 (two), 4-7 (three), 8-15 (none),
  // 16-31.
  const char* cores[] = {"ACGTAC", "CCGATT", "GATTCA", "TTAGGC", "AACCGG", "CAGTTG", "GGGTCA"};
  const uint64_t members[] = {1, 6, 3, 2, 5, 20, 4};
  // The count is derived from the members, so that the two differ in every cloud: 20 members give
  // 101 * 20 + 7 = 2027.
  for (int i = 0; i < 7; ++i)
    r.clouds.push_back({encode_oligo(cores[i], 6), members[i], 101 * members[i] + 7});

  // Records count from 0, but clouds and families from 1, with 0 for none. The end is exclusive:
  // the first region covers positions 10 to 59 of chrA, 50 letters, under cloud 2, which is
  // clouds[1].
  r.regions = {
      region(0, 10, 60, 2, 1),   region(0, 100, 130, 0, 0, true), region(0, 150, 180, 3, 3),
      region(1, 0, 120, 1, 1),   region(1, 150, 210, 0, 2),       region(1, 300, 440, 2, 1),
      region(2, 200, 230, 5, 3),
  };
  r.library_pass = true;
  r.sensitive_search = true;
  r.alignments.resize(2);

  RepeatFamily f1;
  // An index from 0 into the library, unlike main_cloud, which counts from 1: library[1] and cloud
  // 2 share the core CCGATT.
  f1.consensus = 1;
  f1.main_cloud = 2;
  f1.clouds = 2;
  f1.regions = 3;
  f1.median_divergence = 0.1875;
  f1.bases = 310;
  // The bins must exist before they are set by index. Their sum, 120 + 140 + 50, is the 310 bases
  // of the family, as are its regions of 50, 120 and 140 letters.
  f1.landscape.assign(kLandscapeBins, 0);
  f1.landscape[3] = 120;
  f1.landscape[12] = 140;
  f1.landscape[kLandscapeBins - 1] = 50;
  set_lengths(f1, {50, 51, 120, 139, 140});
  RepeatFamily f2;
  f2.unit = "AT";
  f2.regions = 1;
  f2.bases = 60;
  set_lengths(f2, {60, 60, 60, 60, 60});
  RepeatFamily f3;
  f3.consensus = 0;
  f3.main_cloud = 5;
  f3.clouds = 3;
  f3.regions = 2;
  f3.bases = 59;
  f3.landscape.assign(kLandscapeBins, 0);
  f3.landscape[0] = 29;
  f3.landscape[7] = 30;
  set_lengths(f3, {29, 30, 31, 32, 33});
  r.families = {f1, f2, f3};
  r.library = {{std::string(37, 'A'), encode_oligo("AACCGG", 6), 5, 14, 9, 0.0625},
               {std::string(23, 'C'), encode_oligo("CCGATT", 6), 2, 11, 7, 0.15625}};
  // The second entry classed by its structure, the first by its kin, the second.
  r.library[1].repeat_class = "LINE/Unknown";
  r.library[1].class_evidence = "ltr=0 tir=0 tail=15A";
  r.library[0].repeat_class = "LINE/Unknown";
  // Also an index into the library, not a family number: entry 1 is the consensus of the first
  // family, so the library file prints kin=fam_1 for the third.
  r.library[0].kin = 1;
  r.library[0].likely_gene_family = true;
  r.for_gene_annotation = true;
  r.spared_regions = 2, r.spared_bases = 41;

  r.flagged_positions = 333;
  r.low_complexity_pass = true;
  r.totals = total_regions(r.regions, genome);
  r.stages = {{"read g.fa", 0.4, 12.3}, {"count", 1.7, 40.7}, {"clouds", 0.3, 38}};
}

// Edits the report in place, so what is not reset here, such as the genome and the class choice,
// keeps the constructor's values.
void SmallReport::find_nothing() {
  MaskReport& r = report;
  r.calls = {80, 45};
  r.library_pass = r.sensitive_search = r.low_complexity_pass = false;
  r.regions.clear();
  r.clouds.clear();
  r.families.clear();
  r.library.clear();
  r.alignments.clear();
  r.stages.clear();
  r.totals = {};
}

// One pass with a stack of open element names. Most faults are noted and the scan goes on; it
// returns early only where the text ends inside a construct.
std::string markup_faults(const std::string& text) {
  static const std::vector<std::string> kVoid = {"meta", "br", "hr", "img", "input", "link", "wbr"};
  std::string faults;
  std::vector<std::string> open;
  // Finds the words only where no letter touches them, so "info" passes while "-inf" and "NaN%"
  // are faults.
  auto is_number_fault = [](const std::string& value) {
    std::string lower;
    // The cast matters for bytes above 127, which the fixture's command line contains: they can be
    // negative as char, and the ctype functions are undefined for such values.
    for (char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string word : {"nan", "inf"})
      for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
        const bool before = at > 0 && std::isalpha(static_cast<unsigned char>(lower[at - 1]));
        const size_t end = at + word.size();
        const bool after =
            end < lower.size() && std::isalpha(static_cast<unsigned char>(lower[end]));
        if (!before && !after) return true;
      }
    return false;
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      size_t j = i + 1;
      while (j < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '#'))
        ++j;
      // Accepts the form of an entity without checking that its name exists. The semicolon is then
      // read as ordinary text.
      if (j == i + 1 || j >= text.size() || text[j] != ';')
        faults += "a bare & at " + std::to_string(i) + ": " + text.substr(i, 20) + "\n";
      i = j;
      continue;
    }
    if (text[i] != '<') {
      // npos is the largest size_t, so the minimum is right when only one of the two characters is
      // found, and npos when neither is.
      const size_t next = std::min(text.find('<', i), text.find('&', i));
      const std::string content =
          text.substr(i, next == std::string::npos ? std::string::npos : next - i);
      // Looks only at text directly inside a text element; the same word in a table cell is no
      // fault.
      if (!open.empty() && open.back() == "text" && is_number_fault(content))
        faults += "a number that is none in a text: " + content + "\n";
      if (content.find('>') != std::string::npos)
        faults += "a bare > in: " + content.substr(0, 40) + "\n";
      i = next == std::string::npos ? text.size() : next;
      continue;
    }
    if (text.compare(i, 2, "<!") == 0) {
      i = text.find('>', i);
      if (i == std::string::npos) return faults + "an unclosed <!\n";
      ++i;
      continue;
    }
    const bool closing = text.compare(i, 2, "</") == 0;
    size_t j = i + (closing ? 2 : 1);
    const size_t name_start = j;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '-'))
      ++j;
    const std::string name = text.substr(name_start, j - name_start);
    // Only the < is stepped over, so what follows it is scanned as text.
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
      faults += "a bare < at " + std::to_string(i) + ": " + text.substr(i, 20) + "\n";
      ++i;
      continue;
    }
    // The attributes, each value between double quotes.
    bool self_closed = false;
    while (j < text.size() && text[j] != '>') {
      // A quoted value is skipped whole, so a > inside it does not end the tag.
      if (text[j] == '"') {
        const size_t end = text.find('"', j + 1);
        if (end == std::string::npos)
          return faults + "an unclosed attribute value in <" + name + "\n";
        const std::string value = text.substr(j + 1, end - j - 1);
        if (is_number_fault(value))
          faults += "a number that is none in <" + name + ">: " + value + "\n";
        if (value.find('<') != std::string::npos)
          faults += "a < in an attribute of <" + name + ">\n";
        j = end + 1;
        continue;
      }
      // Each character outside quotes overwrites this, so a slash counts only when no other such
      // character follows it before the >.
      self_closed = text[j] == '/';
      ++j;
    }
    if (j >= text.size()) return faults + "an unclosed tag <" + name + "\n";
    i = j + 1;
    if (closing) {
      // A mismatched name is not popped. With g and then text open, closing g is a fault and both
      // stay open, so one missing end tag can cause several messages; the first is the one to
      // follow.
      if (open.empty() || open.back() != name)
        faults +=
            "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">") + "\n";
      else
        open.pop_back();
    } else if (!self_closed && std::find(kVoid.begin(), kVoid.end(), name) == kVoid.end()) {
      open.push_back(name);
      // A style sheet is no markup.
      if (name == "style") {
        const size_t end = text.find("</style>", i);
        if (end == std::string::npos) return faults + "an unclosed <style>\n";
        // Stops at the end tag rather than after it, so that the next round pops style from the
        // stack.
        i = end;
      }
    }
  }
  for (const std::string& name : open) faults += "<" + name + "> is never closed\n";
  return faults;
}

std::vector<std::string> attribute_values(const std::string& text, const std::string& name) {
  std::vector<std::string> values;
  // The leading space keeps a search for "x" from matching "cx". Values come back as written, with
  // entities not decoded.
  const std::string start = " " + name + "=\"";
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    const size_t from = at + start.size();
    values.push_back(text.substr(from, text.find('"', from) - from));
  }
  return values;
}

std::string plot(const std::string& html, const std::string& id) {
  // The closing quote keeps "density-2" from matching "density-24". The part starts at the id
  // attribute, so anything before it in the same tag is left out.
  const size_t from = html.find("id=\"" + id + "\"");
  if (from == std::string::npos) return "";
  return html.substr(from, html.find("</svg>", from) - from);
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace reporttest

// The .out and .tbl tables of the regions.
#include "report/repeatmaskerout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "report/textformat.h"

namespace {

// What one row says of its region's family and alignment.
struct RowFacts {
  std::string name, repeat_class;
  // Points into `report.alignments`, so the report must outlive the row's facts. Null also when
  // the alignment is to an entry other than the family's own consensus.
  const LibraryHit* hit = nullptr;  // the region's alignment to its family's consensus
  double divergence = 0;            // 0 to 1
};

// Both tables take a region's class from here, so they can't disagree on it. A low-complexity
// region is settled first, whatever its family, and keeps no hit and a divergence of 0.
RowFacts row_facts(const MaskReport& report, const RepeatRegion& r) {
  RowFacts out;
  if (r.low_complexity) {
    out.name = "low_complexity";
    out.repeat_class = "Low_complexity";
    return out;
  }
  out.name = family_name(r.family, report.families);
  out.repeat_class = "Unknown";
  // Family 0 means none, and such a region stays "Unknown". Family numbers start at 1, so family 3
  // is read at index 2.
  if (r.family != 0) {
    const RepeatFamily& f = report.families[static_cast<size_t>(r.family) - 1];
    out.repeat_class = family_class(f, report.library);
    if (r.alignment >= 0) {
      const LibraryHit& hit = report.alignments[static_cast<size_t>(r.alignment)];
      // Positions on another entry would be set against the wrong length, since the row's "(left)"
      // is worked out from the family's own consensus.
      if (hit.entry == f.consensus) out.hit = &hit;
    }
  }
  // A negative divergence means unknown and would spoil both the printed column and the estimated
  // score, so it becomes 0 here.
  out.divergence = r.divergence > 0 ? r.divergence : 0.0;
  return out;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::string repeatmasker_out(const PackedGenome& genome, const MaskReport& report) {
  std::string text =
      "   SW   perc perc perc  query          position in query              matching  "
      "repeat              position in repeat\n"
      "score   div. del. ins.  sequence       begin      end       (left)    repeat    "
      "class/family        begin  end    (left)   ID\n\n";
  char line[1024];
  size_t id = 0;
  for (const RepeatRegion& r : report.regions) {
    const RowFacts f = row_facts(report, r);
    const GenomeRecord& record = genome.records()[r.record];
    // Regions are half-open and count from 0: start 100, end 400 is 300 bases, printed as 101 to
    // 400. Unaligned at divergence 0.1, it scores 2 * 300 * 0.8 = 480; past 0.5 the product turns
    // negative and is held at 0.
    const uint64_t length = r.end - r.start;
    // Without an alignment, the score a copy of this length and divergence would get:
    // two a match, less two a mismatch.
    const long score = f.hit != nullptr
                           ? static_cast<long>(f.hit->score)
                           : std::max(0L, std::lround(2.0 * static_cast<double>(length) *
                                                      (1.0 - 2.0 * f.divergence)));
    // The alignment's strand wins over the region's own; a strand of 0 prints as "+".
    const bool reverse = f.hit != nullptr ? f.hit->reverse : r.strand < 0;
    uint64_t repeat_begin = 1, repeat_end = length, repeat_left = 0;
    if (f.hit != nullptr) {
      const uint64_t consensus =
          report
              .library[static_cast<size_t>(
                  report.families[static_cast<size_t>(r.family) - 1].consensus)]
              .sequence.size();
      // Only the start is shifted by one, as the half-open end already equals the last position
      // counted from 1.
      repeat_begin = f.hit->consensus_start + 1;
      repeat_end = f.hit->consensus_end;
      // The lengths are unsigned, so the minimum keeps an end beyond the consensus from wrapping
      // round to a huge number.
      repeat_left = consensus - std::min<uint64_t>(consensus, repeat_end);
    }
    // On the reverse strand the first repeat column is what is left before the copy's
    // start on the consensus, then its end and its beginning.
    char left[32];
    std::snprintf(left, sizeof left, "(%llu)", static_cast<unsigned long long>(repeat_left));
    // With a consensus of 300 and a hit from 20 to 250, the three columns read "21 250 (50)"
    // forward and "(50) 250 21" on the reverse strand.
    const std::string first = reverse ? std::string(left) : std::to_string(repeat_begin);
    const std::string last = reverse ? std::to_string(repeat_begin) : std::string(left);
    std::snprintf(
        line, sizeof line,
        "%5ld %5s %4s %4s  %-14s %-10llu %-10llu (%llu) %s %-9s %-19s %6s %6llu %7s %6zu\n", score,
        fixed(100.0 * f.divergence, 1).c_str(), "0.0", "0.0", record.name.c_str(),
        static_cast<unsigned long long>(r.start + 1), static_cast<unsigned long long>(r.end),
        static_cast<unsigned long long>(record.length - r.end), reverse ? "C" : "+", f.name.c_str(),
        f.repeat_class.c_str(), first.c_str(), static_cast<unsigned long long>(repeat_end),
        last.c_str(), ++id);
    text += line;
  }
  return text;
}

namespace {

// The divergence at which the bases of `diverged` (divergence, bases) reach half their
// total, the lowest first; -1 for none.
double weighted_median(std::vector<std::pair<float, uint64_t>> diverged) {
  std::sort(diverged.begin(), diverged.end());
  uint64_t total = 0, seen = 0;
  for (const auto& d : diverged) total += d.second;
  // For (0.05, 100), (0.10, 300), (0.30, 200) the total is 600: twice 100 falls short, twice 400
  // passes it, so the result is 0.10. Doubling the running sum avoids rounding half of an odd
  // total.
  for (const auto& [divergence, bases] : diverged)
    if (2 * (seen += bases) >= total) return divergence;
  return -1;
}

}  // namespace

// Tallies the regions by class in one pass, then lays the tallies out in the fixed order, followed
// by the classes that order lacks.
std::vector<ClassTotal> class_totals(const MaskReport& report) {
  struct Tally {
    uint64_t regions = 0, bases = 0;
    std::set<int32_t> families;
    std::vector<std::pair<float, uint64_t>> diverged;  // divergence, bases
  };
  std::map<std::string, Tally> by_class;
  for (const RepeatRegion& r : report.regions) {
    std::string c = row_facts(report, r).repeat_class;
    // "LINE/L1" is tallied under "LINE"; a class without a slash is kept whole, because `find`
    // then gives npos.
    Tally& t = by_class[c.substr(0, c.find('/'))];
    ++t.regions;
    t.bases += r.end - r.start;
    // Regions without a family still count towards the class's regions and bases, but not towards
    // its families or median.
    if (r.family == 0) continue;
    t.families.insert(r.family);
    // Tests the region's own value, not the one from `row_facts`, where unknown has already become
    // 0 and would pull the median down.
    if (r.divergence >= 0) t.diverged.push_back({r.divergence, r.end - r.start});
  }
  std::vector<std::string> order = {"SINE",   "LINE",      "LTR",           "DNA",
                                    "RC",     "Satellite", "Simple_repeat", "Low_complexity",
                                    "Unknown"};
  // The map is sorted by name, so the extra classes follow in a stable order, each once.
  for (const auto& [c, n] : by_class)
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  std::vector<ClassTotal> out;
  for (const std::string& c : order) {
    // A listed class with no regions keeps these defaults: zero counts and a median of -1.
    ClassTotal total{c};
    if (const auto it = by_class.find(c); it != by_class.end())
      total = {c, it->second.regions, it->second.bases, it->second.families.size(),
               weighted_median(std::move(it->second.diverged))};
    out.push_back(std::move(total));
  }
  return out;
}

std::string repeatmasker_tbl(const PackedGenome& genome, const MaskReport& report) {
  const uint64_t letters = genome.letters();
  const uint64_t* bases = genome.base_counts();
  const uint64_t gc = bases[1] + bases[2];
  const std::vector<ClassTotal> classes = class_totals(report);
  // Every region falls in exactly one class, so this sum matches the rows below. A base lying in
  // two regions would count twice.
  uint64_t masked = 0;
  for (const ClassTotal& c : classes) masked += c.bases;
  // The share is of all letters, N included, while the GC level below is of the nucleotides alone.
  // An empty genome gives 0 instead of a division by zero.
  auto share = [&](uint64_t n) {
    return letters ? 100.0 * static_cast<double>(n) / static_cast<double>(letters) : 0.0;
  };
  char line[256];
  std::string text = "==================================================\n";
  // Appended directly, not through `line`, so a long path isn't cut at the buffer's size.
  text += "file name: " + report.genome + "\n";
  std::snprintf(line, sizeof line, "sequences: %14zu\n", genome.records().size());
  text += line;
  std::snprintf(line, sizeof line, "total length: %11llu bp  (%llu bp excl N/X-runs)\n",
                static_cast<unsigned long long>(letters),
                static_cast<unsigned long long>(genome.nucleotides()));
  text += line;
  std::snprintf(line, sizeof line, "GC level: %15.2f %%\n",
                genome.nucleotides()
                    ? 100.0 * static_cast<double>(gc) / static_cast<double>(genome.nucleotides())
                    : 0.0);
  text += line;
  std::snprintf(line, sizeof line, "bases masked: %11llu bp ( %5.2f %%)\n",
                static_cast<unsigned long long>(masked), share(masked));
  text += line;
  text += "==================================================\n";
  text += "               number of      length   percentage\n";
  text += "               elements     occupied  of sequence\n";
  text += "--------------------------------------------------\n";
  for (const ClassTotal& c : classes) {
    std::snprintf(line, sizeof line, "%-16s %8llu %11llu bp %8.2f %%\n", (c.name + ":").c_str(),
                  static_cast<unsigned long long>(c.regions),
                  static_cast<unsigned long long>(c.bases), share(c.bases));
    text += line;
  }
  text += "==================================================\n";
  return text;
}

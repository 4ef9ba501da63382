// The `mask` job, stage by stage.
#include "app/maskrun.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "thresholds/background.h"
#include "clouds/clouds.h"
#include "count/counting.h"
#include "core/decimal.h"
#include "io/fastagenome.h"
#include "report/maskoutputs.h"
#include "scan/presencetable.h"
#include "scan/recordscan.h"
#include "io/runfiles.h"
#include "count/twopasscount.h"

namespace {

// A count this unlikely for an oligo of sequence without repeats makes it a cloud member,
// whatever its expected count (a normal genome has about 10^9 to 10^10 oligos, and a few
// thousand chance members flag no region).
constexpr double kChanceTail = 1e-4;
// No threshold chosen from the data goes below this count.
constexpr uint32_t kLowestMemberCount = 3;
// Counts of class B and A, relative to the class C count of the same oligo.
constexpr double kClassBRatio = 2.0, kClassARatio = 10.0 / 3.0;
constexpr size_t kCountChunkLetters = size_t{1} << 20;

double peak_mib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The progress lines on standard error, and the time and memory of each stage.
class Progress {
 public:
  Progress(bool quiet, int stages) : quiet_(quiet), stages_(stages), terminal_(isatty(2) != 0) {}

  void begin(const std::string& name) {
    name_ = name;
    shown_ = -1;
    start_ = std::chrono::steady_clock::now();
    ++number_;
    if (!quiet_ && terminal_)
      std::fprintf(stderr, "oligocloud: [%d/%d] %s ...", number_, stages_, name.c_str());
  }
  void end(const std::string& detail, std::vector<StageFigures>& stages) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    stages.push_back({name_, seconds, peak_mib()});
    if (quiet_) return;
    std::fprintf(stderr, "%soligocloud: [%d/%d] %s: %s (%.1f s, peak %.0f MiB)\n",
                 terminal_ ? "\r\033[K" : "", number_, stages_, name_.c_str(), detail.c_str(),
                 seconds, stages.back().peak_mib);
  }
  // A bar of the stage's progress, on a terminal only, redrawn when the per cent changes.
  ProgressHook bar() {
    if (quiet_ || !terminal_) return nullptr;
    return [this](uint64_t done, uint64_t total) {
      const int percent = total == 0 ? 100 : static_cast<int>(100 * done / total);
      if (percent == shown_) return;
      shown_ = percent;
      constexpr int kWidth = 30;
      const int filled = percent * kWidth / 100;
      std::fprintf(stderr, "\r\033[Koligocloud: [%d/%d] %s [%s%s] %3d%%", number_, stages_,
                   name_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                   std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
    };
  }
  void note(const std::string& line) {
    if (!quiet_) std::fprintf(stderr, "oligocloud: %s\n", line.c_str());
  }

 private:
  bool quiet_;
  int stages_;
  bool terminal_;
  int number_ = 0;
  int shown_ = -1;  // the per cent the bar shows
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};

// The class C count of each oligo: its own (the count that sequence of the genome's
// composition without repeats reaches only by a rare chance), or the one the user gave.
class MemberRule {
 public:
  MemberRule(const BackgroundModel& model, int k, double windows, int given)
      : model_(model), k_(k), windows_(windows), given_(given), quantile_(kChanceTail) {}
  double member_count(uint32_t code) {
    if (given_ != 0) return given_;
    return std::max(kLowestMemberCount, quantile_(model_.expected(code, k_, windows_, true)));
  }
  bool is_member(uint32_t code, uint64_t count) {
    return !is_simple_repeat_code(code, k_) && static_cast<double>(count) >= member_count(code);
  }

 private:
  const BackgroundModel& model_;
  int k_;
  double windows_;
  int given_;
  QuantileCache quantile_;
};

// One member oligo as the table sees it.
struct Judged {
  uint32_t code = 0;
  uint32_t count = 0;
  float ratio = 0;  // count over the oligo's own member count
  bool b = false, a = false;
};

// Class membership and the order in which members go into the table.
std::vector<Judged> judge_oligos(const std::vector<CountedOligo>& counted, MemberRule& rule,
                                 const ClassThresholds& given) {
  std::vector<Judged> judged;
  for (const CountedOligo& o : counted) {
    if (!rule.is_member(o.code, o.count)) continue;
    const float ratio = static_cast<float>(o.count / rule.member_count(o.code));
    Judged j{o.code, o.count, ratio, false, false};
    j.b = given.b != 0 ? o.count >= static_cast<uint32_t>(given.b) : ratio >= kClassBRatio;
    j.a = given.a != 0 ? o.count >= static_cast<uint32_t>(given.a) : ratio >= kClassARatio;
    judged.push_back(j);
  }
  std::sort(judged.begin(), judged.end(), [](const Judged& x, const Judged& y) {
    return x.ratio != y.ratio ? x.ratio > y.ratio : x.code < y.code;
  });
  return judged;
}

struct TableOutcome {
  size_t members = 0;            // oligos entered (class C and above)
  size_t widened_b = 0, widened_a = 0;
  double lowest_ratio[3] = {1, kClassBRatio, kClassARatio};  // of C, B, A as entered
  bool raised[3] = {false, false, false};
  double share = 0;  // of all oligos (or complementary pairs at 16 letters) in the table
};

// Fills the table greedily, the most over-represented oligos first: every member with its
// one-substitution neighbours, then the two-substitution neighbours of class B and A, then
// the three-substitution ones of class A. A class whose threshold was chosen from the data
// stops where the next oligo would take the table above `limit` bits; that raises its
// threshold. A class given by the user is entered whole.
TableOutcome fill_table(PresenceTable& table, const std::vector<Judged>& judged,
                        const ClassThresholds& given, uint64_t limit, WorkerPool& pool) {
  TableOutcome outcome;
  CountedWidening widening(table);
  const bool given_class[3] = {given.c != 0, given.b != 0, given.a != 0};
  std::vector<uint32_t> batch;
  for (int radius = 1; radius <= 3; ++radius) {
    const int c = radius - 1;
    const size_t eligible_end = radius == 1 ? judged.size() : outcome.members;
    size_t entered = 0;
    auto eligible = [radius](const Judged& j) {
      return radius == 1 || (radius == 2 && (j.b || j.a)) || (radius == 3 && j.a);
    };
    // Enters one oligo; false when it took the table beyond the limit and was taken back.
    auto enter_one = [&](const Judged& j) {
      widening.add(j.code, radius);
      if (given_class[c] || widening.bits_set() <= limit) return true;
      widening.undo_last();
      outcome.raised[c] = true;
      outcome.lowest_ratio[c] = j.ratio;
      return false;
    };
    // Oligos go in by batches that the threads share; a batch that would take the table
    // beyond the limit is taken back and entered one by one, to stop where one at a time
    // would have stopped. Batches hold about a million neighbours.
    const size_t ball = substitution_ball_size(table.k(), radius);
    const size_t batch_size =
        pool.threads() == 1 ? 1 : std::max<size_t>((size_t{1} << 20) / ball, pool.threads());
    bool stopped = false;
    for (size_t i = 0; i < eligible_end && !stopped;) {
      batch.clear();
      const size_t from = i;
      for (; i < eligible_end && batch.size() < batch_size; ++i) {
        const Judged& j = judged[i];
        if (!eligible(j)) continue;
        batch.push_back(j.code);
      }
      if (batch.empty()) continue;
      if (batch.size() > 1) {
        widening.add_batch(batch, radius, pool);
        if (given_class[c] || widening.bits_set() <= limit) {
          entered += batch.size();
          continue;
        }
        widening.undo_last();
      }
      for (size_t b = from; b < i; ++b) {
        const Judged& j = judged[b];
        if (!eligible(j)) continue;
        if (!enter_one(j)) {
          stopped = true;
          break;
        }
        ++entered;
      }
    }
    if (radius == 1) outcome.members = entered;
    if (radius == 2) outcome.widened_b = entered;
    if (radius == 3) outcome.widened_a = entered;
  }
  outcome.share =
      static_cast<double>(widening.bits_set()) / static_cast<double>(table.possible_entries());
  return outcome;
}

Status check_outputs(const MaskSettings& settings) {
  const MaskOutputFiles& m = settings.outputs;
  struct Output {
    const std::string& path;
    const char* role;
  };
  const Output outputs[] = {{m.bed_file, "the BED file"},        {m.gff3_file, "the GFF3 file"},
                            {m.masked_file, "the masked genome"}, {m.json_file, "the JSON summary"},
                            {m.html_file, "the HTML report"},      {m.histo_file, "the count spectrum"}};
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const Output& out = outputs[i];
    if (out.path.empty()) continue;
    if (same_file(out.path, settings.genome))
      return Status::failure(std::string(out.role) + " '" + out.path +
                             "' would overwrite the genome; give it another name");
    for (size_t j = 0; j < i; ++j)
      if (!outputs[j].path.empty() && same_file(out.path, outputs[j].path))
        return Status::failure(std::string(outputs[j].role) + " and " + out.role +
                               " name the same file '" + out.path + "'");
    if (Status writable = check_output_location(out.path, out.role); !writable.ok())
      return writable;
  }
  if (!m.keep_dir.empty()) {
    struct stat st {};
    if (stat(m.keep_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Status::failure("the directory for --keep '" + m.keep_dir + "' does not exist");
    if (access(m.keep_dir.c_str(), W_OK | X_OK) != 0)
      return Status::failure("cannot write in the directory for --keep " +
                             describe_file_error(m.keep_dir));
  }
  return {};
}

std::string percent_text(double share) {
  return decimal_text(100.0 * share, share < 0.001 ? 3 : 2) + "%";
}

}  // namespace

Status run_mask(const MaskSettings& m) {
  if (Status ok = check_outputs(m); !ok.ok()) return ok;
  MaskReport report;
  report.genome = m.genome;
  report.k_given = m.k != 0;
  report.window = m.window;
  report.percent = m.percent;
  ClassChoice& choice = report.choice;
  choice.given[0] = m.classes.c != 0;
  choice.given[1] = m.classes.b != 0;
  choice.given[2] = m.classes.a != 0;
  choice.core_given = m.core_threshold != 0;
  Progress progress(m.quiet, 5);
  WorkerPool pool(static_cast<unsigned>(std::max(m.threads, 1)));

  // Reading.
  progress.begin("reading " + m.genome);
  PackedGenome genome;
  if (Status read = genome.read(m.genome); !read.ok()) return read;
  progress.end(std::to_string(genome.records().size()) + " records, " +
                   std::to_string(genome.letters()) + " letters, " +
                   std::to_string(genome.nucleotides()) + " of them A, C, G, T",
               report.stages);
  if (genome.nucleotides() == 0)
    warn("the genome '" + m.genome + "' holds no letter A, C, G or T: no region is found");

  // Counting.
  const int k = m.k != 0 ? m.k : default_oligo_length(genome.nucleotides());
  const uint64_t windows = valid_windows(genome, k);
  report.k = k;
  report.windows = windows;
  progress.begin("counting oligos of " + std::to_string(k) + " letters");
  BackgroundModel model;
  model.build(genome, pool);
  MemberRule rule(model, k, static_cast<double>(windows), m.classes.c);
  // Only members are kept, unless the count file of every oligo seen twice is asked for.
  uint64_t floor = kLowestMemberCount;
  for (int given : {m.classes.c, m.classes.b, m.classes.a})
    if (given != 0) floor = std::min<uint64_t>(floor, static_cast<uint64_t>(given));
  CountCollector::Filter members;
  if (m.outputs.keep_dir.empty())
    members = [&rule](uint32_t code, uint64_t count) { return rule.is_member(code, count); };
  else
    floor = 2;
  CountCollector counts(floor, members);
  // An oligo and its reverse complement are counted together at every length: a repeat
  // copy counts the same on either strand, and the table of presence bits costs a
  // quarter of a byte per possible oligo where one counter each would cost four.
  const ProgressHook counting_bar = progress.bar();
  Status counted =
      count_canonical_in_memory(genome, k, kCountChunkLetters, pool, 0, counts, &counting_bar);
  if (!counted.ok()) return counted;
  report.spectrum = counts.spectrum();
  progress.end(std::to_string(counts.distinct()) + " oligos seen twice or more", report.stages);

  // Thresholds and the presence table.
  progress.begin("choosing thresholds and filling the presence table");
  choice.gc_share = model.gc_share();
  const double space = static_cast<double>(code_space(k)) / 2.0;  // complementary pairs
  choice.mean_expected = static_cast<double>(windows) / space;
  choice.member_count_at_mean =
      m.classes.c != 0 ? static_cast<uint32_t>(m.classes.c)
                       : std::max(kLowestMemberCount,
                                  poisson_upper_quantile(choice.mean_expected, kChanceTail));
  std::vector<Judged> judged = judge_oligos(counts.oligos(), rule, m.classes);
  if (m.outputs.keep_dir.empty()) {
    counts.oligos().clear();
    counts.oligos().shrink_to_fit();
  }
  PresenceTable table;
  if (Status allocated = table.allocate(k, true); !allocated.ok()) return allocated;
  const uint64_t limit =
      static_cast<uint64_t>(m.max_share / 100.0 * static_cast<double>(table.possible_entries()));
  const TableOutcome filled = fill_table(table, judged, m.classes, limit, pool);
  choice.table_share = filled.share;
  choice.max_share = m.max_share / 100.0;
  const uint32_t base = choice.member_count_at_mean;
  auto at_mean = [&](int given, double ratio) -> uint32_t {
    return given != 0 ? static_cast<uint32_t>(given)
                      : static_cast<uint32_t>(std::ceil(base * ratio - 1e-9));
  };
  choice.classes = {static_cast<int>(at_mean(m.classes.c, filled.lowest_ratio[0])),
                    static_cast<int>(at_mean(m.classes.b, filled.lowest_ratio[1])),
                    static_cast<int>(at_mean(m.classes.a, filled.lowest_ratio[2]))};
  choice.core_threshold =
      m.core_threshold != 0 ? m.core_threshold : static_cast<int>(choice.member_count_at_mean);
  choice.members = filled.members;
  choice.widened_b = filled.widened_b;
  choice.widened_a = filled.widened_a;
  progress.end(std::to_string(filled.members) + " member oligos, " +
                   percent_text(filled.share) + " of all oligos in the table",
               report.stages);
  std::string raised;
  for (int c = 0; c < 3; ++c)
    if (filled.raised[c]) {
      choice.raised[c] = true;
      raised += std::string(raised.empty() ? "" : ", ") + "CBA"[c];
    }
  progress.note(
      "k " + std::to_string(k) + (m.k != 0 ? " (given)" : " (from the genome's size)") +
      "; class thresholds at the mean expected count " + decimal_text(choice.mean_expected, 3) +
      ": C " + std::to_string(choice.classes.c) + ", B " + std::to_string(choice.classes.b) +
      ", A " + std::to_string(choice.classes.a) +
      " (each oligo is judged against its own expected count" +
      (raised.empty() ? std::string()
                      : "; " + raised + " raised to keep the table within --max-share") +
      "); the table holds " + percent_text(filled.share) + " of all oligos");
  // Raising the higher classes is routine on a repeat-rich genome; losing members is not.
  if (filled.raised[0])
    warn("the class C threshold chosen from the data was raised so that the presence table "
         "holds at most " + decimal_text(m.max_share, 2) + "% of all oligos (--max-share): oligos "
         "seen fewer than " + std::to_string(choice.classes.c) +
         " times at the mean expected count are left out");
  if (filled.share > choice.max_share)
    warn("with the thresholds given, the presence table holds " + percent_text(filled.share) +
         " of all oligos (more than --max-share " + decimal_text(m.max_share, 2) +
         "%): sequence without repeats will be flagged; raise --class-c, --class-b or --class-a");

  // Clouds.
  progress.begin("growing clouds");
  std::vector<CloudCandidate> candidates;
  if (Status s = resize_or_fail(candidates, filled.members, "the cloud candidates"); !s.ok())
    return s;
  for (size_t i = 0; i < filled.members; ++i)
    candidates[i] = CloudCandidate{judged[i].code, judged[i].count, 0, false};
  judged.clear();
  judged.shrink_to_fit();
  size_t searched = 0;
  if (Status grown =
          grow_main_clouds(candidates, k, choice.core_threshold, pool, report.clouds, searched);
      !grown.ok())
    return grown;
  CloudLookup lookup;
  {
    // Where both strands of an oligo are members, the one of higher count names it.
    std::vector<CloudCandidate> by_count = candidates;
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const CloudCandidate& a, const CloudCandidate& b) { return a.count > b.count; });
    if (Status built = lookup.build(by_count, k); !built.ok()) return built;
  }
  progress.end(std::to_string(report.clouds.size()) + " clouds", report.stages);

  // Scan.
  progress.begin("scanning the records");
  uint64_t flagged = 0;
  const ProgressHook scan_bar = progress.bar();
  if (Status scanned =
          scan_records(genome, table, m.window, m.percent, pool, report.regions, flagged,
                       &scan_bar);
      !scanned.ok())
    return scanned;
  trim_region_edges(genome, table, m.window, m.percent, pool, report.regions);
  table = PresenceTable();
  name_regions(genome, lookup, report.clouds.size(), pool, report.regions);
  report.flagged_positions = flagged;
  uint64_t in_regions = 0;
  for (const RepeatRegion& r : report.regions) in_regions += r.end - r.start;
  report.bases_in_regions = in_regions;
  const double region_share =
      genome.letters() > 0 ? static_cast<double>(in_regions) / static_cast<double>(genome.letters())
                           : 0.0;
  progress.end(std::to_string(report.regions.size()) + " regions, " +
                   percent_text(region_share) + " of the genome",
               report.stages);

  // Results, each written whole.
  if (Status written = write_mask_outputs(m.outputs, genome, report, counts, candidates); !written.ok())
    return written;
  return {};
}

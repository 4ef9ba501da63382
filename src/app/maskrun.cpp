// The `mask` job: its stages in order, with their progress lines, notes and warnings.
#include "app/maskrun.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/progress.h"
#include "core/decimal.h"
#include "core/largetable.h"
#include "io/fastagenome.h"
#include "io/runfiles.h"
#include "library/givenlibrary.h"
#include "mask/memoryplan.h"
#include "mask/stage1_count.h"
#include "mask/stage2_classes.h"
#include "mask/stage3_clouds.h"
#include "mask/stage4_regions.h"
#include "mask/stage5_families.h"
#include "mask/stage6_lowcomplexity.h"
#include "mask/totals.h"
#include "report/maskoutputs.h"
#include "report/maskreport.h"

namespace {

// The time now, UTC, as ISO 8601 says: 2027-01-03T21:40:00Z.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0 ? text : "";
}

std::string percent_text(double share) {
  return decimal_text(100.0 * share, share < 0.001 ? 3 : 2) + "%";
}

// One run between its stages: what it was given, what it has found so far, and its
// progress lines. Each stage hands the engine's record of what it found to the report.
class MaskRun {
 public:
  explicit MaskRun(const MaskSettings& settings)
      : m_(settings),
        progress_(settings.quiet,
                  7 + !settings.no_library_pass + settings.dust + !settings.given_library.empty(),
                  report_.stages),
        pool_(std::make_unique<WorkerPool>(static_cast<unsigned>(std::max(settings.threads, 1)))) {
    report_.genome = m_.genome;
    report_.provenance = {m_.command_line, utc_now(), std::max(m_.threads, 1)};
    report_.k_given = m_.k != 0;
    report_.library_pass = !m_.no_library_pass;
    report_.sensitive_search = m_.sensitive && !m_.no_library_pass;
    report_.low_complexity_pass = m_.dust;
    report_.for_gene_annotation = m_.for_gene_annotation;
  }

  // Runs one step; a stage that cannot have the memory it needs where it does not say so
  // itself fails naming what it was doing, as every other failure names its stage.
  Status guarded(Status (MaskRun::*step)()) {
    Status done;
    try {
      done = (this->*step)();
    } catch (const std::bad_alloc&) {
      done = Status::out_of_memory("out of memory " + progress_.stage());
    }
    // Each thread holds buffers of its own: one thread may fit where several do not.
    const unsigned threads = pool_->threads();
    if (done.memory_short() && threads > 1)
      return std::move(done).with_advice("each of the " + std::to_string(threads) +
                                         " threads holds buffers of its own: fewer threads "
                                         "(-t) need less memory");
    return done;
  }

  // Threads that the system would not start (a process or memory limit) leave the run
  // slower; the user hears of it, and of the way out.
  void warn_missing_threads() const {
    const unsigned asked = static_cast<unsigned>(std::max(m_.threads, 1));
    if (pool_->threads() < asked)
      warn("only " + std::to_string(pool_->threads()) + " of the " + std::to_string(asked) +
           " threads asked for could be started (a limit on processes or memory); the run goes "
           "on with " + std::to_string(pool_->threads()) + ": ask for fewer with -t");
  }

  // The library the user brought is read first: a fault in it is told before the long
  // stages.
  Status read_given_library() {
    if (m_.given_library.empty()) return {};
    progress_.begin("reading the library " + m_.given_library);
    if (Status read = ::read_given_library(m_.given_library, given_); !read.ok()) return read;
    uint64_t letters = 0;
    for (const FamilyConsensus& c : given_) letters += c.sequence.size();
    progress_.end(std::to_string(given_.size()) + " entries, " + std::to_string(letters) +
                  " letters");
    return {};
  }

  Status read() {
    progress_.begin("reading " + m_.genome);
    genome_.track_lower_case(m_.outputs.keep_case && !m_.outputs.masked_file.empty());
    if (Status read = genome_.read(m_.genome, pool_.get()); !read.ok()) return read;
    progress_.end(std::to_string(genome_.records().size()) + " records, " +
                  std::to_string(genome_.letters()) + " letters, " +
                  std::to_string(genome_.nucleotides()) + " of them A, C, G, T");
    if (genome_.nucleotides() == 0)
      warn("the genome '" + m_.genome + "' holds no letter A, C, G or T: no region is found");
    // The names of the kept files hold k, which may come from the genome's size: they are
    // checked as soon as it is known, before the long stages.
    report_.k = mask_oligo_length(m_, genome_);
    if (genome_.nucleotides() != 0) warn_short_records();
    warn_bed_comment_names();
    const bool kept_names_new = m_.k == 0 && !m_.outputs.keep_dir.empty();
    if (kept_names_new)
      if (Status named = check_mask_files(m_, report_.k); !named.ok()) return named;
    return plan_memory();
  }

  // The run's peak, known from the genome's letters, k and the threads, is fitted within
  // --memory or the job's cgroup limit before the tables are made: with fewer threads
  // where that is enough, else refused with both figures.
  Status plan_memory() {
    MemoryNeed need = mask_memory_need(genome_.letters(), report_.k, pool_->threads());
    const MemoryLimit limit = mask_memory_limit(m_.memory_bytes);
    if (Status fits = fit_memory_need(need, limit); !fits.ok()) return fits;
    if (need.threads == pool_->threads()) return {};
    warn(fewer_threads_warning(need, pool_->threads(), limit));
    pool_ = std::make_unique<WorkerPool>(need.threads);
    report_.provenance.threads = static_cast<int>(need.threads);
    return {};
  }

  Status count() {
    progress_.begin("counting oligos of " + std::to_string(report_.k) + " letters");
    if (Status counted = count_genome_oligos(genome_, progress_.bar(), m_, *pool_, counts_);
        !counted.ok())
      return counted;
    report_.windows = counts_.windows;
    report_.spectrum = counts_.counts->spectrum();
    progress_.end(std::to_string(counts_.counts->distinct()) + " oligos seen twice or more");
    return {};
  }

  Status choose() {
    progress_.begin("choosing thresholds and filling the presence table");
    if (Status chosen = choose_classes(counts_, m_, *pool_, classes_); !chosen.ok()) return chosen;
    report_.choice = classes_.choice;
    progress_.end(std::to_string(report_.choice.members) + " member oligos, " +
                  percent_text(report_.choice.table_share) + " of all oligos in the table");
    tell_choice();
    return {};
  }

  Status grow() {
    progress_.begin("growing clouds");
    if (Status grown = grow_clouds(classes_, report_.k, m_, *pool_, clouds_); !grown.ok())
      return grown;
    progress_.end(std::to_string(clouds_.clouds.size()) + " clouds");
    return {};
  }

  Status scan() {
    progress_.begin("scanning the records");
    if (Status scanned = find_regions(genome_, classes_, clouds_, progress_.bar(), m_, *pool_, calls_);
        !scanned.ok())
      return scanned;
    report_.flagged_positions = calls_.flagged_positions;
    report_.calls = calls_.rule;
    report_.model = calls_.model;
    progress_.end(std::to_string(calls_.regions.size()) + " regions");
    return {};
  }

  // The library, then (unless --no-library-pass) the search of the genome against it,
  // each with its progress line, and the regions named.
  Status families() {
    progress_.begin(m_.only_library ? "taking the given library" : "building the family library");
    FamilyProgress steps;
    steps.building = progress_.bar();
    steps.searching = progress_.bar();
    steps.library_built = [&](const std::vector<FamilyConsensus>& library) {
      if (m_.no_library_pass) return;
      progress_.end(std::to_string(library.size()) + " families with a consensus");
      progress_.begin("searching the genome against the library");
    };
    if (Status found = find_families(genome_, clouds_, calls_, steps, m_, *pool_, annotation_, given_);
        !found.ok())
      return found;
    totals_ = total_regions(annotation_.regions, genome_);
    report_.spared_regions = annotation_.spared_regions;
    report_.spared_bases = annotation_.spared_bases;
    std::string regions = regions_text(totals_);
    if (m_.for_gene_annotation)
      regions += "; " + std::to_string(annotation_.spared_regions) + " regions (" +
                 std::to_string(annotation_.spared_bases) +
                 " bases) of host gene families and segmental duplications left unmasked";
    progress_.end(m_.no_library_pass ? std::to_string(annotation_.library.size()) +
                                           " families with a consensus; " + regions
                                     : std::to_string(annotation_.alignments.size()) +
                                           " copies aligned; " + regions);
    return {};
  }

  // Low-complexity stretches, added as regions of their own where no repeat region holds
  // them.
  Status mask_low_complexity() {
    if (!m_.dust) return {};
    progress_.begin("finding low-complexity sequence");
    if (Status added = add_low_complexity_regions(genome_, m_, *pool_, annotation_); !added.ok())
      return added;
    totals_ = total_regions(annotation_.regions, genome_);
    progress_.end(std::to_string(totals_.low_complexity_regions) + " stretches, " +
                  std::to_string(totals_.low_complexity_bases) + " bases outside repeats; " +
                  regions_text(totals_));
    return {};
  }

  // The results, once no stage changes the regions any more: each written whole; the time
  // of writing them is in the summaries, which are written last.
  Status write() {
    report_.totals = totals_;
    report_.clouds = std::move(clouds_.clouds);
    report_.library = std::move(annotation_.library);
    report_.alignments = std::move(annotation_.alignments);
    report_.families = std::move(annotation_.families);
    report_.regions = std::move(annotation_.regions);
    progress_.begin("writing the results");
    std::vector<std::string> files;
    bool ended = false;
    auto end = [&] {
      progress_.end(std::to_string(files.size()) + (files.size() == 1 ? " file" : " files"));
      ended = true;
    };
    const Status written = write_mask_outputs(m_.outputs, genome_, report_, *counts_.counts,
                                              clouds_.candidates, files, pool_.get(), end);
    if (written.ok() && !ended) end();
    return written;
  }

 private:
  // The note on the thresholds chosen, and the warnings where they had to give way.
  void tell_choice() {
    const ClassChoice& choice = report_.choice;
    std::string raised;
    for (int c = 0; c < 3; ++c)
      if (choice.raised[c]) raised += std::string(raised.empty() ? "" : ", ") + "CBA"[c];
    progress_.note(
        "k " + std::to_string(report_.k) + (m_.k != 0 ? " (given)" : " (from the genome's size)") +
        "; class thresholds at the mean expected count " + decimal_text(choice.mean_expected, 3) +
        ": C " + std::to_string(choice.classes.c) + ", B " + std::to_string(choice.classes.b) +
        ", A " + std::to_string(choice.classes.a) +
        " (each oligo is judged against its own expected count" +
        (raised.empty() ? std::string()
                        : "; " + raised + " raised to keep the table within --max-share" +
                              (choice.wide_share > 0 && (choice.raised[1] || choice.raised[2])
                                   ? " (with neighbours two or three substitutions away, "
                                     "within " + percent_text(choice.wide_share) + ")"
                                   : "")) +
        "); the table holds " + percent_text(choice.table_share) + " of all oligos");
    // Raising the higher classes is routine on a repeat-rich genome; losing members is not.
    if (choice.raised[0])
      warn("the class C threshold chosen from the data was raised so that the presence table "
           "holds at most " + decimal_text(m_.max_share, 2) + "% of all oligos (--max-share): oligos "
           "seen fewer than " + std::to_string(choice.classes.c) +
           " times at the mean expected count are left out");
    if (choice.table_share > choice.max_share)
      warn("with the thresholds given, the presence table holds " +
           percent_text(choice.table_share) + " of all oligos (more than --max-share " +
           decimal_text(m_.max_share, 2) +
           "%): sequence without repeats will be flagged; raise --class-c, --class-b or --class-a");
  }

  // Records shorter than k hold no oligo: when all are, counting finds nothing.
  void warn_short_records() const {
    const uint64_t k = static_cast<uint64_t>(report_.k);
    for (const GenomeRecord& record : genome_.records())
      if (record.length >= k) return;
    warn("every record of '" + m_.genome + "' is shorter than k (" + std::to_string(k) +
         " letters): no oligo can be counted and no region found");
  }

  // BED readers take lines that begin with "#", "track" or "browser" for comments and
  // headers, and so drop the regions of records named that way without a word.
  void warn_bed_comment_names() const {
    constexpr size_t kNamesShown = 3;
    std::string names;
    size_t found = 0;
    for (const GenomeRecord& record : genome_.records()) {
      const std::string_view name = record.name;
      if (!name.starts_with('#') && !name.starts_with("track") && !name.starts_with("browser"))
        continue;
      if (++found <= kNamesShown) names += std::string(found > 1 ? ", '" : "'") + record.name + "'";
    }
    if (found == 0) return;
    if (found > kNamesShown) names += " and " + std::to_string(found - kNamesShown) + " more";
    warn("BED readers skip lines that begin with '#', 'track' or 'browser' as comments and "
         "headers, so they will not see the regions of " +
         std::string(found > 1 ? "the records " : "the record ") + names);
  }

  static std::string regions_text(const RegionTotals& totals) {
    return std::to_string(totals.regions) + " regions, " + percent_text(totals.genome_share) +
           " of the genome";
  }

  const MaskSettings& m_;
  MaskReport report_;
  Progress progress_;
  std::unique_ptr<WorkerPool> pool_;
  PackedGenome genome_;
  OligoCounts counts_;
  MemberClasses classes_;
  CloudSet clouds_;
  RegionCalls calls_;
  std::vector<FamilyConsensus> given_;  // the library the user brought
  RepeatAnnotation annotation_;
  RegionTotals totals_;  // summed after each stage that changes the regions
};

// Settings that are allowed but that the user can hardly have meant.
void warn_about_settings(const MaskSettings& settings) {
  if (settings.percent == 0)
    warn("--percent 0 counts every window as a repeat, flagged positions or not: the regions "
         "will cover nearly whole records");
  if (settings.outputs.hard_mask && settings.outputs.masked_file.empty())
    warn("--hard has no effect without --masked");
  if (settings.outputs.keep_case && settings.outputs.masked_file.empty())
    warn("--keep-case has no effect without --masked");
}

}  // namespace

Status run_mask(const MaskSettings& settings) {
  if (settings.memory_bytes != 0) cap_available_memory(settings.memory_bytes);
  if (Status ok = check_mask_files(settings, settings.k); !ok.ok()) return ok;
  warn_about_settings(settings);
  MaskRun run(settings);
  run.warn_missing_threads();
  for (Status (MaskRun::*step)() :
       {&MaskRun::read_given_library, &MaskRun::read, &MaskRun::count, &MaskRun::choose, &MaskRun::grow, &MaskRun::scan,
        &MaskRun::families, &MaskRun::mask_low_complexity, &MaskRun::write})
    if (Status done = run.guarded(step); !done.ok()) return done;
  return {};
}

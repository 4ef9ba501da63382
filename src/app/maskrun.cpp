// The `mask` job: its stages in order, with their progress lines, notes and warnings.
#include "app/maskrun.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/progress.h"
#include "clouds/cloudstage.h"
#include "core/decimal.h"
#include "core/largetable.h"
#include "count/genomecount.h"
#include "io/fastagenome.h"
#include "io/runfiles.h"
#include "io/textoutput.h"
#include "library/familylibrary.h"
#include "report/maskoutputs.h"
#include "report/maskreport.h"
#include "scan/lowcomplexity.h"
#include "scan/maskscan.h"
#include "thresholds/classchoice.h"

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
        progress_(settings.quiet, 7 + !settings.no_library_pass + settings.dust, report_.stages),
        pool_(static_cast<unsigned>(std::max(settings.threads, 1))) {
    report_.genome = m_.genome;
    report_.provenance = {m_.command_line, utc_now(), std::max(m_.threads, 1)};
    report_.k_given = m_.k != 0;
    report_.library_pass = !m_.no_library_pass;
    report_.low_complexity_pass = m_.dust;
  }

  Status read() {
    progress_.begin("reading " + m_.genome);
    genome_.track_lower_case(m_.outputs.keep_case && !m_.outputs.masked_file.empty());
    if (Status read = genome_.read(m_.genome, &pool_); !read.ok()) return read;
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
    return kept_names_new ? check_mask_files(m_, report_.k) : Status{};
  }

  Status count() {
    progress_.begin("counting oligos of " + std::to_string(report_.k) + " letters");
    if (Status counted = count_genome(genome_, m_, report_.k, pool_, progress_.bar(), count_);
        !counted.ok())
      return counted;
    report_.windows = count_.windows;
    report_.spectrum = count_.counts->spectrum();
    progress_.end(std::to_string(count_.counts->distinct()) + " oligos seen twice or more");
    return {};
  }

  Status choose() {
    progress_.begin("choosing thresholds and filling the presence table");
    if (Status chosen = choose_classes(m_, *count_.rule, count_.counts->oligos(), pool_, chosen_);
        !chosen.ok())
      return chosen;
    report_.choice = chosen_.choice;
    progress_.end(std::to_string(report_.choice.members) + " member oligos, " +
                  percent_text(report_.choice.table_share) + " of all oligos in the table");
    tell_choice();
    return {};
  }

  Status grow() {
    progress_.begin("growing clouds");
    if (Status grown = grow_clouds(chosen_.judged, report_.choice.members, report_.k,
                                   report_.choice.core_threshold, pool_, grown_);
        !grown.ok())
      return grown;
    report_.clouds = std::move(grown_.clouds);
    progress_.end(std::to_string(report_.clouds.size()) + " clouds");
    return {};
  }

  Status scan() {
    progress_.begin("scanning the records");
    if (Status scanned = find_regions(genome_, chosen_.table, grown_.lookup, region_call_rule(m_),
                                      pool_, progress_.bar(), found_);
        !scanned.ok())
      return scanned;
    report_.flagged_positions = found_.flagged_positions;
    report_.calls = found_.rule;
    report_.model = found_.model;
    progress_.end(std::to_string(found_.regions.size()) + " regions");
    return {};
  }

  // The consensus library, after the scan: seeded by the cloud cores, then by the oligos
  // of the regions that no consensus of those holds.
  Status build_library() {
    progress_.begin("building the family library");
    if (Status built =
            build_consensus_library(genome_, report_.clouds, report_.k, pool_, report_.library,
                                    &grown_.candidates);
        !built.ok())
      return built;
    const std::vector<LibrarySeed> more =
        seeds_of_unnamed_regions(genome_, grown_.lookup, report_.library, pool_, found_.regions);
    if (Status added = add_to_consensus_library(genome_, more, report_.k, pool_, report_.library,
                                                &grown_.candidates);
        !added.ok())
      return added;
    if (m_.no_library_pass) {
      name_regions();
      progress_.end(std::to_string(report_.library.size()) + " families with a consensus; " +
                    regions_text());
    } else {
      progress_.end(std::to_string(report_.library.size()) + " families with a consensus");
    }
    return {};
  }

  // The second pass, after the library, searching the genome outside the scan's regions.
  Status search_library() {
    if (m_.no_library_pass) return {};
    progress_.begin("searching the genome against the library");
    if (Status searched = add_library_copies(genome_, report_.library, pool_, found_);
        !searched.ok())
      return searched;
    name_regions();
    progress_.end(std::to_string(report_.alignments.size()) + " copies aligned; " + regions_text());
    return {};
  }

  // Low-complexity stretches, added as regions of their own where no repeat region holds
  // them.
  Status mask_low_complexity() {
    if (!m_.dust) return {};
    progress_.begin("finding low-complexity sequence");
    const std::vector<RepeatRegion> low = find_low_complexity(genome_, pool_);
    const uint64_t before = report_.bases_in_regions;
    add_low_complexity(report_.regions, low);
    uint64_t bases = 0;
    report_.low_complexity_regions = 0;
    for (const RepeatRegion& r : report_.regions) {
      bases += r.end - r.start;
      report_.low_complexity_regions += r.low_complexity;
    }
    report_.bases_in_regions = bases;
    report_.low_complexity_bases = bases - before;
    genome_share_ = genome_.letters() > 0 ? static_cast<double>(bases) /
                                                static_cast<double>(genome_.letters())
                                          : 0.0;
    progress_.end(std::to_string(report_.low_complexity_regions) + " stretches, " +
                  std::to_string(report_.low_complexity_bases) + " bases outside repeats; " +
                  regions_text());
    return {};
  }

  void name_regions() {
    name_found_regions(genome_, grown_.lookup, report_.clouds, report_.library, pool_, found_);
    report_.regions = std::move(found_.regions);
    report_.alignments = std::move(found_.alignments);
    report_.families = std::move(found_.families);
    report_.bases_in_regions = found_.bases_in_regions;
    genome_share_ = found_.genome_share;
  }

  std::string regions_text() const {
    return std::to_string(report_.regions.size()) + " regions, " + percent_text(genome_share_) +
           " of the genome";
  }

  // Results, each written whole; the time of writing them is in the summaries, which are
  // written last.
  Status write() {
    progress_.begin("writing the results");
    bool ended = false;
    const Status written = write_mask_outputs(
        m_.outputs, genome_, report_, *count_.counts, grown_.candidates, &pool_, [&] {
          progress_.end(std::to_string(written_files()) + " files");
          ended = true;
        });
    if (written.ok() && !ended) progress_.end(std::to_string(written_files()) + " files");
    return written;
  }

  // The files asked for, standard output aside.
  int written_files() const {
    const MaskOutputFiles& o = m_.outputs;
    const bool indexed = !o.masked_file.empty() && names_gzip_file(o.masked_file);
    int files = 0;
    for (const std::string* f : {&o.bed_file, &o.gff3_file, &o.masked_file, &o.json_file,
                                 &o.html_file, &o.histo_file, &o.library_file})
      files += !f->empty();
    return files + (indexed ? 2 : 0) + (o.keep_dir.empty() ? 0 : 3);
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

  const MaskSettings& m_;
  MaskReport report_;
  Progress progress_;
  WorkerPool pool_;
  PackedGenome genome_;
  GenomeCount count_;
  ChosenClasses chosen_;
  GrownClouds grown_;
  FoundRegions found_;
  double genome_share_ = 0;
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
  Status done = run.read();
  if (done.ok()) done = run.count();
  if (done.ok()) done = run.choose();
  if (done.ok()) done = run.grow();
  if (done.ok()) done = run.scan();
  if (done.ok()) done = run.build_library();
  if (done.ok()) done = run.search_library();
  if (done.ok()) done = run.mask_low_complexity();
  if (done.ok()) done = run.write();
  return done;
}

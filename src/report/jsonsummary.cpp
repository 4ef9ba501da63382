// Writing the JSON summary of `mask`, one section after another in the order of the file.
#include "report/jsonsummary.h"

#include <algorithm>

#include "core/oligocode.h"
#include "report/jsonwriter.h"
#include "report/textformat.h"

namespace {

using Layout = JsonWriter::Layout;

// Writes two arrays into the object that parameters() has open, so it must run between that
// method's begin_object() and end_object(). The first turns choice.given round: a class that was
// given reads false, one worked out from the data reads true.
void classes_from_data(JsonWriter& j, const ClassChoice& choice) {
  j.key("classes_from_data").begin_array();
  for (bool given : choice.given) j.boolean(!given);
  j.end_array();
  j.key("raised").begin_array();
  // The index picks the letter from "CBA", so raised[0] is class C and raised[2] class A, the
  // order in which parameters() writes the thresholds. With raised = {true, false, true} the array
  // is ["C", "A"]; with none raised it is empty, but the key stays.
  for (int c = 0; c < 3; ++c)
    if (choice.raised[c]) j.string(std::string(1, "CBA"[c]));
  j.end_array();
}

// Writes the settings the run ended up with, whether given or worked out from the data. Which keys
// follow region_calls depends on the way regions were called, so a reader of the file has to look
// at that value first.
void parameters(JsonWriter& j, const MaskReport& report) {
  const ClassChoice& choice = report.choice;
  j.key("parameters").begin_object(Layout::member_lines);
  j.key("k").integer(report.k);
  j.key("k_from_data").boolean(!report.k_given);
  j.key("class_c").integer(choice.classes.c);
  j.key("class_b").integer(choice.classes.b);
  j.key("class_a").integer(choice.classes.a);
  classes_from_data(j, choice);
  j.key("core").integer(choice.core_threshold);
  const RegionCallRule& calls = report.calls;
  j.key("region_calls").string(calls.segments() ? "segmentation" : "window");
  if (calls.segments()) {
    // The window and percent keys are kept as null when regions come from segmentation, so both
    // are present in either mode. The two background keys exist only in this branch.
    j.key("window").null();
    j.key("percent").null();
    j.key("background_table_hits").number(report.model.background.table);
    j.key("background_member_hits").number(report.model.background.member);
  } else {
    j.key("window").integer(calls.window);
    j.key("percent").integer(calls.percent);
  }
  // The two keys ending in _percent are scaled here, so a stored 0.05 is written as 5. The
  // gc_share below is written as it is held, without that factor.
  j.key("max_share_percent").number(choice.max_share * 100.0);
  j.key("wide_neighbour_share_percent").number(choice.wide_share * 100.0);
  j.key("mean_expected_count").number(choice.mean_expected);
  j.key("gc_share").number(choice.gc_share);
  j.key("library_pass").boolean(report.library_pass);
  j.key("sensitive_search").boolean(report.sensitive_search);
  j.key("low_complexity_pass").boolean(report.low_complexity_pass);
  j.key("for_gene_annotation").boolean(report.for_gene_annotation);
  j.end_object();
}

// The share goes out unscaled, unlike the two percentages in parameters(); the other three members
// are plain counts.
void presence_table(JsonWriter& j, const ClassChoice& choice) {
  j.key("presence_table").begin_object();
  j.key("share").number(choice.table_share);
  j.key("member_oligos").integer(choice.members);
  j.key("widened_by_two").integer(choice.widened_b);
  j.key("widened_by_three").integer(choice.widened_a);
  j.end_object();
}

// These are sizes of whole lists, so they can exceed what later sections show: clouds counts every
// cloud of the report, while the clouds section lists only those in facts.named_clouds. The
// regions count takes in low-complexity regions held in the same list, which also have figures of
// their own below.
void totals(JsonWriter& j, const PackedGenome& genome, const MaskReport& report) {
  j.key("totals").begin_object();
  j.key("records").integer(genome.records().size());
  j.key("letters").integer(genome.letters());
  j.key("nucleotides").integer(genome.nucleotides());
  j.key("windows").integer(report.windows);
  j.key("flagged_positions").integer(report.flagged_positions);
  j.key("regions").integer(report.regions.size());
  j.key("bases_in_repeats").integer(report.totals.bases);
  j.key("clouds").integer(report.clouds.size());
  j.key("families").integer(report.families.size());
  j.key("library_alignments").integer(report.alignments.size());
  j.key("low_complexity_regions").integer(report.totals.low_complexity_regions);
  j.key("low_complexity_bases").integer(report.totals.low_complexity_bases);
  j.key("regions_spared_for_gene_annotation").integer(report.spared_regions);
  j.key("bases_spared_for_gene_annotation").integer(report.spared_bases);
  j.end_object();
}

void records(JsonWriter& j, const PackedGenome& genome, const ReportFacts& facts) {
  j.key("records").begin_array(Layout::member_lines);
  // The index r reads the genome's records and both per-record lists of the facts, so the facts
  // must have been gathered from this same genome, with one entry per record in the same order.
  for (size_t r = 0; r < genome.records().size(); ++r) {
    const GenomeRecord& record = genome.records()[r];
    j.begin_object();
    j.key("name").string(record.name);
    j.key("length").integer(record.length);
    j.key("bases_in_repeats").integer(facts.record_bases[r]);
    j.key("regions").integer(facts.record_regions[r]);
    j.end_object();
  }
  j.end_array();
}

// The families, in the order of their numbers: the most bases first.
void families(JsonWriter& j, const MaskReport& report) {
  j.key("families").begin_array(Layout::member_lines);
  // Maps an index in the library to the number of the family it belongs to. It is built once
  // before the loop because kin, further down, is a library index while family_name() takes a
  // family number.
  const std::vector<int32_t> family_of_entry =
      family_of_entries(report.families, report.library.size());
  for (size_t i = 0; i < report.families.size(); ++i) {
    const RepeatFamily& f = report.families[i];
    j.begin_object();
    // Family numbers start at 1, since 0 in a region means that no family names it. The family at
    // index 0 is therefore written as 1, and the same shift is needed in the call to
    // family_name().
    j.key("family").integer(i + 1);
    j.key("name").string(family_name(static_cast<int32_t>(i + 1), report.families));
    j.key("class").string(family_class(f, report.library));
    // Only a family of simple sequence has a unit; for the others the key is left out rather than
    // written empty.
    if (!f.unit.empty()) j.key("unit").string(f.unit);
    j.key("clouds").integer(f.clouds);
    j.key("main_cloud").integer(static_cast<uint64_t>(f.main_cloud));
    // Cloud numbers start at 1 too: main_cloud 7 reads report.clouds[6]. The test for a positive
    // number must come before the subtraction, as 0 would wrap round to a huge index after the
    // cast to size_t.
    j.key("main_core")
        .string(
            f.main_cloud > 0
                ? decode_oligo(report.clouds[static_cast<size_t>(f.main_cloud) - 1].core, report.k)
                : "");
    j.key("regions").integer(f.regions);
    j.key("bases_covered").integer(f.bases);
    // A negative consensus index means the family has no library entry. The pointer is then null
    // and the members below fall back to zero, false or an empty text, so each of these keys is
    // still present in every family.
    const FamilyConsensus* c =
        f.consensus >= 0 ? &report.library[static_cast<size_t>(f.consensus)] : nullptr;
    j.key("consensus_length").integer(c != nullptr ? c->sequence.size() : 0);
    j.key("seed_copies").integer(c != nullptr ? c->copies : 0);
    j.key("copies_aligned").integer(c != nullptr ? c->aligned : 0);
    // Written as a fraction, where the FASTA library shows the same figure in per cent: 0.123 here
    // is 12.3% there. A family without a consensus gets 0, which only its consensus_length of 0
    // tells from a true zero.
    j.key("mean_divergence").number(c != nullptr ? family_divergence(f, *c) : 0.0);
    // A negative value marks a median that is not known, and the key is then absent, unlike the
    // mean above, which falls back to 0.
    if (f.median_divergence >= 0) j.key("median_divergence").number(f.median_divergence);
    j.key("class_evidence").string(c != nullptr ? c->class_evidence : "");
    j.key("likely_gene_family").boolean(c != nullptr && c->likely_gene_family);
    // Names the family behind the entry's kin in two steps: kin 4 reads family_of_entry[4], and
    // the number found there goes to family_name(). A negative kin means there is none, so it must
    // be tested before the lookup.
    j.key("class_from")
        .string(c != nullptr && c->kin >= 0
                    ? family_name(family_of_entry[static_cast<size_t>(c->kin)], report.families)
                    : "");
    j.key("region_lengths").begin_object();
    constexpr const char* kQuantiles[5] = {"shortest", "first_quartile", "median",
                                           "third_quartile", "longest"};
    // The names and f.lengths are matched by position alone, so both must keep the order from
    // shortest to longest.
    for (size_t q = 0; q < 5; ++q) j.key(kQuantiles[q]).integer(f.lengths[q]);
    j.end_object();
    // Bases by divergence from the consensus, a per cent a bin (the last: 50 or more).
    j.key("landscape").begin_array();
    for (uint64_t bases : f.landscape) j.integer(bases);
    j.end_array();
    j.end_object();
  }
  j.end_array();
}

// The clouds that name at least one region, the most bases first, then the regions that
// no cloud names.
void clouds(JsonWriter& j, const MaskReport& report, const ReportFacts& facts) {
  j.key("clouds").begin_array(Layout::member_lines);
  // The values of named_clouds are cloud numbers from 1, not indexes. For c = 3 the summary is
  // report.clouds[2], but the facts are read at cloud_regions[3] and cloud_bases[3], because their
  // slot 0 is taken by the regions without a cloud.
  for (const size_t c : facts.named_clouds) {
    const CloudSummary& cloud = report.clouds[c - 1];
    j.begin_object();
    j.key("cloud").integer(c);
    j.key("core").string(decode_oligo(cloud.core, report.k));
    j.key("members").integer(cloud.members);
    j.key("count_sum").integer(cloud.total);
    j.key("regions").integer(facts.cloud_regions[c]);
    j.key("bases_covered").integer(facts.cloud_bases[c]);
    j.end_object();
  }
  j.end_array();
  j.key("regions_without_cloud").begin_object();
  // Slot 0 of both lists gathers the regions that have no cloud, so they are reported apart and
  // not as a cloud numbered 0.
  j.key("regions").integer(facts.cloud_regions[0]);
  j.key("bases").integer(facts.cloud_bases[0]);
  j.end_object();
}

// [count, oligos] pairs, observed and as sequence without repeats would give them.
void spectra(JsonWriter& j, const MaskReport& report, const ReportFacts& facts) {
  j.key("spectrum").begin_array();
  for (const auto& [count, oligos] : report.spectrum) {
    j.begin_array();
    j.integer(count);
    j.integer(oligos);
    j.end_array();
  }
  j.end_array();
  j.key("random_spectrum").begin_array();
  for (const auto& [count, oligos] : facts.random_spectrum) {
    j.begin_array();
    j.integer(count);
    // Uses number() where the observed pairs use integer(), since an expected number of oligos
    // need not be whole.
    j.number(oligos);
    j.end_array();
  }
  j.end_array();
}

void cloud_sizes(JsonWriter& j, const ReportFacts& facts) {
  j.key("cloud_sizes").begin_array();
  for (const CloudSizeBin& bin : facts.cloud_sizes) {
    j.begin_object();
    j.key("from").integer(bin.from);
    j.key("to").integer(bin.to);
    j.key("clouds").integer(bin.clouds);
    j.end_object();
  }
  j.end_array();
}

void density(JsonWriter& j, const PackedGenome& genome, const ReportFacts& facts) {
  j.key("density").begin_object();
  j.key("bin").integer(facts.density_bin);
  j.key("records").begin_array(Layout::member_lines);
  // The densities may cover only some of the records, so the name is looked up through d.record
  // and not through the position in this list. The bin width is written once above and holds for
  // every series.
  for (const RecordDensity& d : facts.densities) {
    j.begin_object();
    j.key("name").string(genome.records()[d.record].name);
    j.key("shares").begin_array();
    // Uses share(), with four significant digits against the six of number(), which keeps these
    // long arrays short: 0.123456 becomes 0.1235.
    for (const double share : d.shares) j.share(share);
    j.end_array();
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

// Holds the stages recorded by the time of the call. The summary is therefore written after the
// other result files, and the time taken to write it cannot be part of it.
void stages(JsonWriter& j, const MaskReport& report) {
  j.key("stages").begin_array(Layout::member_lines);
  for (const StageFigures& stage : report.stages) {
    j.begin_object();
    j.key("name").string(stage.name);
    j.key("seconds").number(stage.seconds);
    j.key("peak_mib").number(stage.peak_mib);
    j.end_object();
  }
  j.end_array();
}

}  // namespace

// Opens the outermost object and lets each section add its own keys to it, so the order of the
// calls is the order of the file. Every section must close what it opens, or the next one would
// land inside it. The facts must come from the same genome and report, as the sections use them
// with shared indexes.
std::string json_summary(const PackedGenome& genome, const MaskReport& report,
                         const ReportFacts& facts) {
  JsonWriter j;
  j.begin_object(Layout::member_lines);
  j.key("program").string("oligocloud");
  j.key("version").string(OLIGOCLOUD_VERSION);
  j.key("genome").string(report.genome);
  parameters(j, report);
  presence_table(j, report.choice);
  totals(j, genome, report);
  records(j, genome, facts);
  families(j, report);
  clouds(j, report, facts);
  spectra(j, report, facts);
  cloud_sizes(j, facts);
  density(j, genome, facts);
  stages(j, report);
  // Last, after the stages: what differs between two runs of the same genome and settings.
  j.key("provenance").begin_object();
  j.key("version").string(OLIGOCLOUD_VERSION);
  j.key("command_line").string(report.provenance.command_line);
  j.key("started").string(report.provenance.started);
  j.key("threads").integer(report.provenance.threads);
  j.key("input_bytes").integer(genome.text_bytes());
  j.key("input_md5").string(genome.text_md5());
  j.end_object();
  j.end_object();
  // The outermost object has to be closed first, as that adds the final line feed. The text is
  // copied out of the local writer.
  return j.text();
}

namespace {

// The genome's file name without its folder and its FASTA and gzip extensions.
std::string sample_name(const std::string& path) {
  if (path == "-") return "standard input";
  std::string name = path.substr(path.find_last_of('/') == std::string::npos
                                     ? 0
                                     : path.find_last_of('/') + 1);
  // Each extension is tried once, in this order, with .gz first so that the one beneath it can go
  // too: "chr.fa.gz" becomes "chr.fa" and then "chr". The size test leaves alone a name that is
  // nothing but an extension, so ".fa" does not become empty.
  for (const char* ext : {".gz", ".fa", ".fasta", ".fna", ".fas"})
    if (name.size() > std::string(ext).size() &&
        name.compare(name.size() - std::string(ext).size(), std::string::npos, ext) == 0)
      name.resize(name.size() - std::string(ext).size());
  return name;
}

// A column of the row MultiQC shows for a genome.
struct MultiqcColumn {
  // Ties the column to its figure: the same key must be written in the data part of
  // multiqc_summary().
  const char* key;
  const char* title;
  const char* description;
  // A Python format string that MultiQC applies to the figure: "{:,.1f}" shows 12345.67 as
  // 12,345.7.
  const char* format;
  const char* suffix;
  // Whether the column's scale is fixed at 0 to 100.
  bool percent;
};
// This table yields only the headers. The figures are written one by one in multiqc_summary(), so
// a column added, renamed or removed here needs the same change there.
constexpr MultiqcColumn kMultiqcColumns[] = {
    {"masked_percent", "Masked", "Share of the genome's letters in repeat regions", "{:,.1f}",
     "%", true},
    {"regions", "Regions", "Repeat regions", "{:,.0f}", "", false},
    {"families", "Families", "Families with a consensus in the library that name regions",
     "{:,.0f}", "", false},
    {"library_alignments", "Copies aligned", "Copies aligned to the library by its search",
     "{:,.0f}", "", false},
    {"seconds", "Time", "Time of the stages", "{:,.1f}", " s", false},
    {"peak_mib", "Peak memory", "Peak memory of the run", "{:,.0f}", " MiB", false},
};

}  // namespace

std::string multiqc_summary(const PackedGenome& genome, const MaskReport& report) {
  double seconds = 0, peak = 0;
  // Times add up over the stages, but peaks do not, so the largest is taken: stages of 10 s at 200
  // MiB and 5 s at 350 MiB give 15 s and 350 MiB. Without stages both stay 0.
  for (const StageFigures& stage : report.stages) {
    seconds += stage.seconds;
    peak = std::max(peak, stage.peak_mib);
  }
  JsonWriter j;
  j.begin_object(Layout::member_lines);
  j.key("id").string("oligocloud");
  j.key("section_name").string("oligocloud");
  j.key("description").string("Repeat regions found by oligocloud mask.");
  j.key("plot_type").string("table");
  j.key("pconfig").begin_object();
  j.key("id").string("oligocloud_table");
  j.key("title").string("oligocloud: repeats");
  j.end_object();
  // Titles, units and formats of the columns: without them MultiQC shows the keys as they
  // are and every count with a decimal.
  j.key("headers").begin_object(Layout::member_lines);
  for (const MultiqcColumn& c : kMultiqcColumns) {
    j.key(c.key).begin_object();
    j.key("title").string(c.title);
    j.key("description").string(c.description);
    j.key("format").string(c.format);
    if (c.suffix[0] != '\0') j.key("suffix").string(c.suffix);
    if (c.percent) {
      j.key("min").integer(0);
      j.key("max").integer(100);
    }
    j.end_object();
  }
  j.end_object();
  j.key("data").begin_object(Layout::member_lines);
  // The member's name is the row's name in the table, so it must be the shortened file name and
  // not the whole path.
  j.key(sample_name(report.genome)).begin_object();
  // Divides by all letters of the genome, not by its nucleotides alone: 250 bases in repeats out
  // of 1000 letters give 25. The guard matters for a genome without letters, where 0/0 would be
  // written as null.
  j.key("masked_percent")
      .number(genome.letters() > 0 ? 100.0 * static_cast<double>(report.totals.bases) /
                                         static_cast<double>(genome.letters())
                                   : 0.0);
  j.key("regions").integer(report.regions.size());
  // Counts only families with a consensus, so it can be lower than the families total of the JSON
  // summary: of 10 families, 3 of them known only by a repeated unit, it gives 7.
  j.key("families").integer(static_cast<uint64_t>(
      std::count_if(report.families.begin(), report.families.end(),
                    [](const RepeatFamily& f) { return f.consensus >= 0; })));
  j.key("library_alignments").integer(report.alignments.size());
  j.key("seconds").number(seconds);
  j.key("peak_mib").number(peak);
  j.end_object();
  j.end_object();
  j.end_object();
  return j.text();
}

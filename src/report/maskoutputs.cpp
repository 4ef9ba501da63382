// Writing the results of `mask`.
#include "report/maskoutputs.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <optional>
#include <span>

#include "core/decimal.h"
#include "io/outputfile.h"
#include "io/outputset.h"
#include "io/runfiles.h"
#include "io/runfilewriters.h"
#include "io/textoutput.h"
#include "report/htmlreport.h"
#include "report/jsonsummary.h"
#include "report/reportfacts.h"
#include "report/repeatmaskerout.h"
#include "report/textformat.h"

namespace {

constexpr size_t kMaskBlockLetters = size_t{1} << 20;

// A BED line per region, formatted in a buffer of lines and written a block at a time, so
// that the same code writes a plain file, standard output and a BGZF file.
template <class Output>
Status write_bed(Output& out, const PackedGenome& genome, const std::vector<RepeatRegion>& regions,
                 const std::vector<RepeatFamily>& families) {
  constexpr size_t kBlock = size_t{1} << 20;
  std::string lines;
  for (const RepeatRegion& r : regions) {
    lines += genome.records()[r.record].name;
    lines += '\t';
    lines += std::to_string(r.start);
    lines += '\t';
    lines += std::to_string(r.end);
    lines += '\t';
    lines += r.low_complexity ? "low_complexity" : family_name(r.family, families);
    lines += '\n';
    if (lines.size() >= kBlock) {
      if (!out.write(lines.data(), lines.size())) return out.status();
      lines.clear();
    }
  }
  if (!lines.empty() && !out.write(lines.data(), lines.size())) return out.status();
  return {};
}

// Interspersed repeats are repeat_region; those named by a family of simple sequence are
// tandem_repeat, with their unit; low-complexity stretches are low_complexity_region. A region whose best alignment to the library is to the
// consensus of its own family has that alignment's strand and score, its identity, and
// (when the alignment spans it whole) the consensus letters as its Target; a region named
// by a consensus has its divergence from it in per cent, and (without an alignment) the
// strand its oligos read on against the consensus.
template <class Output>
Status write_gff3(Output& out, const PackedGenome& genome, const MaskReport& report) {
  const std::vector<RepeatFamily>& families = report.families;
  // The program and the genome it read, which do not change with the run's threads or
  // file names; the command line and the date are in the JSON summary.
  std::string text = "##gff-version 3\n#!processor oligocloud " OLIGOCLOUD_VERSION
                     "\n#!input-md5 " + genome.text_md5() + "\n";
  std::vector<std::string> seqids;
  for (const GenomeRecord& record : genome.records()) {
    seqids.push_back(gff3_escaped(record.name, true));
    if (record.length > 0)
      text += "##sequence-region " + seqids.back() + " 1 " + std::to_string(record.length) + "\n";
  }
  if (!out.write(text.data(), text.size())) return out.status();
  size_t number = 0;
  for (const RepeatRegion& r : report.regions) {
    if (r.low_complexity) {
      text = seqids[r.record] + "\toligocloud\tlow_complexity_region\t" +
             std::to_string(r.start + 1) + "\t" + std::to_string(r.end) + "\t.\t.\t.\tID=repeat" +
             std::to_string(++number) + ";Name=low_complexity;class=Low_complexity\n";
      if (!out.write(text.data(), text.size())) return out.status();
      continue;
    }
    const RepeatFamily* family = r.family != 0 ? &families[static_cast<size_t>(r.family) - 1] : nullptr;
    const std::string* unit = family != nullptr && !family->unit.empty() ? &family->unit : nullptr;
    const LibraryHit* hit =
        r.alignment >= 0 ? &report.alignments[static_cast<size_t>(r.alignment)] : nullptr;
    if (hit != nullptr && (family == nullptr || family->consensus != hit->entry)) hit = nullptr;
    text = seqids[r.record] + "\toligocloud\t" + (unit ? "tandem_repeat" : "repeat_region") + "\t" +
           std::to_string(r.start + 1) + "\t" + std::to_string(r.end) + "\t" +
           (hit ? std::to_string(hit->score) : ".") + "\t" +
           (hit ? (hit->reverse ? "-" : "+") : r.strand > 0 ? "+" : r.strand < 0 ? "-" : ".") +
           "\t.\tID=repeat" + std::to_string(++number) + ";Name=" + gff3_escaped(family_name(r.family, families), false) +
           ";cloud=" + (r.cloud != 0 ? std::to_string(r.cloud) : "none") +
           (unit ? ";class=Simple_repeat;unit=" + *unit
                 : ";class=" + (family != nullptr
                                      ? gff3_escaped(family_class(*family, report.library), false)
                                      : std::string("Unknown")));
    if (hit != nullptr) {
      if (hit->start == r.start && hit->end == r.end)
        text += ";Target=" + gff3_escaped(family_name(r.family, families), false) + " " + std::to_string(hit->consensus_start + 1) +
                " " + std::to_string(hit->consensus_end);
      text += ";identity=" + decimal_text(static_cast<double>(hit->matches) /
                                              static_cast<double>(hit->columns),
                                          3);
    }
    if (r.divergence >= 0) text += ";divergence=" + decimal_text(100.0 * r.divergence, 1);
    if (family != nullptr && family->consensus >= 0 &&
        report.library[static_cast<size_t>(family->consensus)].likely_gene_family)
      text += ";gene_family=likely";
    text += '\n';
    if (!out.write(text.data(), text.size())) return out.status();
  }
  return {};
}

// The genome with the regions in lower case (or N), its headers and line widths kept,
// written in blocks of about kMaskBlockLetters.
class MaskedGenomeWriter {
 public:
  MaskedGenomeWriter(TextOutput& out, const PackedGenome& genome,
                     const std::vector<RepeatRegion>& regions, bool hard, bool keep_case)
      : out_(out), genome_(genome), regions_(regions), hard_(hard), keep_case_(keep_case) {}

  bool add_record(size_t r) {
    const GenomeRecord& record = genome_.records()[r];
    block_ += '>';
    block_ += record.header;
    block_ += '\n';
    const uint64_t width = std::max<uint64_t>(record.line_width, 1);
    // Its line of the .fai index: name, length, offset of the first letter, letters and
    // bytes per line (samtools lists no record without letters).
    if (record.length > 0)
      fai_ += record.name + "\t" + std::to_string(record.length) + "\t" +
              std::to_string(out_.written() + block_.size()) + "\t" + std::to_string(width) +
              "\t" + std::to_string(width + 1) + "\n";
    // Blocks of a fixed number of letters, whatever the width (a line may be longer than
    // memory allows to hold twice), with line feeds at the record's own width.
    for (uint64_t from = 0; from < record.length; from += kMaskBlockLetters) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kMaskBlockLetters, record.length - from));
      letters_.resize(n);
      genome_.copy_letters(record.start + from, n, letters_.data());
      if (keep_case_)
        genome_.for_each_lower_run(record.start + from, record.start + from + n,
                                   [&](uint64_t a, uint64_t b) {
                                     for (uint64_t p = a; p < b; ++p) {
                                       char& c = letters_[static_cast<size_t>(p - record.start - from)];
                                       c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                                     }
                                   });
      mask_letters(r, from);
      for (size_t done = 0; done < n;) {
        const uint64_t column = (from + done) % width;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n - done, width - column));
        block_.append(letters_.data() + done, piece);
        done += piece;
        if (column + piece == width || from + done == record.length) block_ += '\n';
      }
      if (block_.size() >= kMaskBlockLetters && !flush()) return false;
    }
    return true;
  }

  bool flush() {
    const bool ok = out_.write(block_.data(), block_.size());
    block_.clear();
    return ok;
  }

  // The .fai index of what was written, as samtools faidx makes it.
  const std::string& fai() const { return fai_; }

 private:
  // Masks the letters from `from` on of record r that lie in its regions.
  void mask_letters(size_t r, uint64_t from) {
    const uint64_t to = from + letters_.size();
    while (next_region_ < regions_.size() && regions_[next_region_].record < r) ++next_region_;
    for (size_t i = next_region_; i < regions_.size() && regions_[i].record == r; ++i) {
      if (regions_[i].start >= to) break;
      for (uint64_t p = std::max(regions_[i].start, from); p < std::min(regions_[i].end, to); ++p) {
        char& c = letters_[static_cast<size_t>(p - from)];
        c = hard_ ? 'N' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
  }

  TextOutput& out_;
  const PackedGenome& genome_;
  const std::vector<RepeatRegion>& regions_;
  const bool hard_;
  const bool keep_case_;
  std::string block_, fai_;
  std::vector<char> letters_;
  size_t next_region_ = 0;  // the first region of the record being written
};

// `fai` receives the lines of its .fai index.
Status write_masked(TextOutput& out, const PackedGenome& genome,
                    const std::vector<RepeatRegion>& regions, bool hard, bool keep_case,
                    std::string& fai) {
  MaskedGenomeWriter writer(out, genome, regions, hard, keep_case);
  for (size_t r = 0; r < genome.records().size(); ++r)
    if (!writer.add_record(r)) return out.status();
  if (!writer.flush()) return out.status();
  fai = writer.fai();
  return {};
}

// One entry per family with a consensus, in the form alignment-based maskers and
// classifiers read: ">fam_<n>#<class>" and the figures after a blank, those of its
// structure that its class rests on last; a family of simple
// sequence as ">fam_<n>#Simple_repeat", its unit repeated.
Status write_library(TextOutput& out, const MaskReport& report) {
  constexpr size_t kLine = 60, kSimpleLetters = 60;
  const std::vector<int32_t> family_of_entry = family_of_entries(report.families, report.library.size());
  for (size_t i = 0; i < report.families.size(); ++i) {
    const RepeatFamily& f = report.families[i];
    if (f.consensus < 0 && f.unit.empty()) continue;
    std::string sequence, text(1, '>');
    text += family_name(static_cast<int32_t>(i + 1), report.families);
    auto figure = [&text](const char* name, const std::string& value) {
      text.append(" ").append(name).append("=").append(value);
    };
    if (f.consensus >= 0) {
      const FamilyConsensus& c = report.library[static_cast<size_t>(f.consensus)];
      sequence = c.sequence;
      text += "#" + c.repeat_class;
      figure("regions", std::to_string(f.regions));
      figure("bases", std::to_string(f.bases));
      figure("length", std::to_string(c.sequence.size()));
      if (c.given_name.empty()) {  // a given entry grew from no seed of this genome
        figure("seed_copies", std::to_string(c.copies));
        figure("copies_aligned", std::to_string(c.aligned));
      }
      figure("mean_divergence", decimal_text(100.0 * family_divergence(f, c), 1) + "%");
      if (f.median_divergence >= 0)
        figure("median_divergence", decimal_text(100.0 * f.median_divergence, 1) + "%");
      if (!c.class_evidence.empty()) text += " " + c.class_evidence;
      if (c.beside >= 0) text += " beside=" + family_name(family_of_entry[static_cast<size_t>(c.beside)], report.families);
      if (c.kin >= 0) text += " kin=" + family_name(family_of_entry[static_cast<size_t>(c.kin)], report.families);
    } else {
      while (sequence.size() < kSimpleLetters) sequence += f.unit;
      text += "#Simple_repeat";
      figure("unit", f.unit);
      figure("regions", std::to_string(f.regions));
      figure("bases", std::to_string(f.bases));
    }
    text += '\n';
    for (size_t at = 0; at < sequence.size(); at += kLine)
      text.append(sequence, at, kLine).push_back('\n');
    if (!out.write(text)) return out.status();
  }
  return {};
}

template <class Output>
Status write_text(Output& out, const std::string& text) {
  return out.write(text) ? Status{} : out.status();
}

Status write_histo(TextOutput& out, const MaskReport& report) {
  std::string text;
  for (const auto& [count, number] : report.spectrum)
    text.append(std::to_string(count)).append(" ").append(std::to_string(number)).append("\n");
  return write_text(out, text);
}

// The JSON summary and the HTML report show the same facts, worked out once when needed.
class LazyFacts {
 public:
  LazyFacts(const PackedGenome& genome, const MaskReport& report)
      : genome_(genome), report_(report) {}
  const ReportFacts& operator()() {
    if (!facts_) facts_ = gather_report_facts(genome_, report_);
    return *facts_;
  }

 private:
  const PackedGenome& genome_;
  const MaskReport& report_;
  std::optional<ReportFacts> facts_;
};

// A result file: written whole and closed under its temporary name by write(), renamed
// into place by put_in_place() once every file is written. A summary holds the time of
// writing the files before it.
struct ResultFile {
  bool wanted;
  std::string path;
  std::function<Status()> write;
  std::function<Status()> put_in_place;
  bool summary = false;
  std::vector<std::string> stale_first = {};  // removed just before it is put in place
};

ResultFile as_summary(ResultFile file) {
  file.summary = true;
  return file;
}

// A file whose earlier indexes go before it is put in place, its own following it.
ResultFile indexed_by(ResultFile file, const CompanionFiles& companions) {
  if (companions.indexed) file.stale_first = {companions.fai, companions.gzi};
  return file;
}

// A file opened on `out` at `path` and filled by `fill`.
template <class Output, class Fill>
ResultFile staged(bool wanted, Output& out, const std::string& path, Fill fill) {
  return {wanted, path,
          [&out, &path, fill] {
            if (Status s = out.open(path); !s.ok()) return s;
            if (Status s = fill(out); !s.ok()) return s;
            return out.finish();
          },
          [&out] { return out.put_in_place(); }};
}

// The BED lines on standard output, once every file is written and before any is put in
// place: a failed write there (a full disk, a closed pipe) leaves every earlier file of
// the run's names as it was.
Status write_bed_to_standard_output(const PackedGenome& genome,
                                    const std::vector<RepeatRegion>& regions,
                                    const std::vector<RepeatFamily>& families) {
  BufferedWriter bed;
  if (Status s = bed.open_standard_output(); !s.ok()) return s;
  if (Status s = write_bed(bed, genome, regions, families); !s.ok()) return s;
  return bed.finish();
}

// Every file written and closed before any is renamed: a failed write (a full disk, a
// size limit) leaves each earlier file of these names as it was. `written` receives the
// names of the files wanted, first; `before_summaries` runs before the first summary,
// which come last, and `before_renames` once all are written.
Status write_then_put_in_place(std::span<const ResultFile> results,
                               std::vector<std::string>& written,
                               const std::function<void()>& before_summaries,
                               const std::function<Status()>& before_renames) {
  written.clear();
  for (const ResultFile& file : results)
    if (file.wanted) written.push_back(file.path);
  bool summaries = false;
  for (const ResultFile& file : results) {
    if (file.summary && !summaries && before_summaries) before_summaries();
    summaries = summaries || file.summary;
    if (file.wanted)
      if (Status s = file.write(); !s.ok()) return s;
  }
  if (Status s = before_renames(); !s.ok()) return s;
  std::vector<PlacedFile> placed;
  for (const ResultFile& file : results)
    if (file.wanted) placed.push_back({file.path, file.put_in_place, file.stale_first});
  return put_in_place_together(placed);
}

// The writers of every result file, alive until all are put in place.
struct ResultWriters {
  ResultWriters(WorkerPool* pool, int k) : kept_counts(k) {
    for (TextOutput* o : {&masked, &bed, &gff3, &json, &html, &histo, &library, &out, &tbl})
      o->use_pool(pool);
  }
  // The files of names given: BGZF when the name ends in .gz.
  TextOutput masked, bed, gff3, json, html, histo, library, out, tbl;
  // The files of names made here, never .gz.
  BufferedWriter kept_clouds, kept_assignment, masked_fai, masked_gzi, multiqc;
  CountFileWriter kept_counts;
  std::string fai;  // of the masked genome, as it is written
};

Status write_kept_counts(CountFileWriter& out, const CountCollector& counts) {
  for (const CountedOligo& o : counts.oligos())
    if (!out.add(o.code, o.count)) return out.status();
  return {};
}

// The count, cloud and assignment files of a control-file run, for --keep (none wanted
// without it), under the names of `kept`.
std::vector<ResultFile> kept_run_files(bool keep, const KeptFiles& kept, ResultWriters& w,
                                       const MaskReport& report, const CountCollector& counts,
                                       std::vector<CloudCandidate>& candidates) {
  std::vector<ResultFile> files;
  files.push_back(staged(keep, w.kept_counts, kept.counts, [&counts](CountFileWriter& out) {
    return write_kept_counts(out, counts);
  }));
  files.push_back(staged(keep, w.kept_clouds, kept.clouds, [&report](BufferedWriter& out) {
    return write_cloud_lines(report.clouds, report.k, out);
  }));
  files.push_back(staged(keep, w.kept_assignment, kept.assignment,
                         [&candidates, k = report.k](BufferedWriter& out) {
                           return write_assignment_lines(candidates, k, out);
                         }));
  return files;
}

// The summaries, written last so that they hold the time of writing the others: the JSON,
// the MultiQC file beside it (for MultiQC run on a folder of results) and the HTML report.
std::vector<ResultFile> summary_files(const MaskOutputFiles& m, const CompanionFiles& companions,
                                      const PackedGenome& genome, const MaskReport& report,
                                      LazyFacts& facts, ResultWriters& w) {
  std::vector<ResultFile> files;
  files.push_back(as_summary(staged(!m.json_file.empty(), w.json, m.json_file,
                                    [&genome, &report, &facts](TextOutput& out) {
                                      return write_text(out, json_summary(genome, report, facts()));
                                    })));
  files.push_back(as_summary(staged(!m.json_file.empty(), w.multiqc, companions.multiqc,
                                    [&genome, &report](BufferedWriter& out) {
                                      return write_text(out, multiqc_summary(genome, report));
                                    })));
  files.push_back(as_summary(staged(!m.html_file.empty(), w.html, m.html_file,
                                    [&genome, &report, &facts](TextOutput& out) {
                                      return write_text(out, html_report(genome, report, facts()));
                                    })));
  return files;
}

}  // namespace

Status write_mask_outputs(const MaskOutputFiles& files, const PackedGenome& genome,
                          const MaskReport& report, const CountCollector& counts,
                          std::vector<CloudCandidate>& candidates,
                          std::vector<std::string>& written, WorkerPool* pool,
                          const std::function<void()>& before_summaries) {
  const MaskOutputFiles& m = files;
  LazyFacts facts{genome, report};
  const std::vector<RepeatRegion>& regions = report.regions;
  const bool keep = !m.keep_dir.empty();
  const KeptFiles kept = keep ? kept_files(m.keep_dir, report.k) : KeptFiles{};
  const CompanionFiles companions = companion_files(m);
  ResultWriters w(pool, report.k);
  std::vector<ResultFile> results = {
      staged(!m.gff3_file.empty(), w.gff3, m.gff3_file,
             [&](TextOutput& out) { return write_gff3(out, genome, report); }),
      indexed_by(staged(!m.masked_file.empty(), w.masked, m.masked_file,
                        [&](TextOutput& out) {
                          return write_masked(out, genome, regions, m.hard_mask, m.keep_case,
                                              w.fai);
                        }),
                 companions),
      // After the masked genome, whose blocks and record offsets they index.
      staged(companions.indexed, w.masked_fai, companions.fai,
             [&](BufferedWriter& out) { return write_text(out, w.fai); }),
      staged(
          companions.indexed, w.masked_gzi, companions.gzi,
          [&](BufferedWriter& out) { return write_text(out, gzi_index(w.masked.block_starts())); }),
      staged(!m.histo_file.empty(), w.histo, m.histo_file,
             [&](TextOutput& out) { return write_histo(out, report); }),
      staged(!m.library_file.empty(), w.library, m.library_file,
             [&](TextOutput& out) { return write_library(out, report); }),
      staged(!m.out_file.empty(), w.out, m.out_file,
             [&](TextOutput& out) { return write_text(out, repeatmasker_out(genome, report)); }),
      staged(!m.tbl_file.empty(), w.tbl, m.tbl_file,
             [&](TextOutput& out) { return write_text(out, repeatmasker_tbl(genome, report)); }),
  };
  for (ResultFile& file : kept_run_files(keep, kept, w, report, counts, candidates))
    results.push_back(std::move(file));
  results.push_back(staged(!m.bed_file.empty(), w.bed, m.bed_file, [&](TextOutput& out) {
    return write_bed(out, genome, regions, report.families);
  }));
  for (ResultFile& file : summary_files(m, companions, genome, report, facts, w))
    results.push_back(std::move(file));
  return write_then_put_in_place(results, written, before_summaries, [&] {
    return m.bed_file.empty() ? write_bed_to_standard_output(genome, regions, report.families)
                              : Status{};
  });
}

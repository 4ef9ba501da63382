// Writing the results of `mask`.
#include "report/maskoutputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "core/decimal.h"
#include "report/htmlreport.h"
#include "core/oligocode.h"
#include "io/outputfile.h"
#include "report/reportfacts.h"
#include "io/textoutput.h"

namespace {

constexpr size_t kMaskBlockLetters = size_t{1} << 20;

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      // Bytes outside printable ASCII as code points of the same value, so that the file is
      // valid JSON whatever a header holds.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// A GFF3 column value: characters outside the set the format allows unescaped are written
// as %XX.
std::string gff3_escaped(std::string_view text, bool seqid) {
  static constexpr std::string_view kSeqidPlain = ".:^*$@!+_?-|";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = std::isalnum(c) != 0 ||
                       (seqid ? kSeqidPlain.find(static_cast<char>(c)) != std::string_view::npos
                              : (c >= 0x20 && c < 0x7f && c != ';' && c != '=' && c != '&' &&
                                 c != ',' && c != '%'));
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

bool write_decimal(BufferedWriter& out, uint64_t value) {
  if (!out.reserve(21)) return false;
  out.advance_to(append_decimal(out.cursor(), value));
  return true;
}

Status write_bed(BufferedWriter& out, const PackedGenome& genome,
                 const std::vector<RepeatRegion>& regions) {
  for (const RepeatRegion& r : regions) {
    const std::string& name = genome.records()[r.record].name;
    const std::string cloud = cloud_name(r.cloud);
    if (!out.write(name) || !out.write("\t") || !write_decimal(out, r.start) ||
        !out.write("\t") || !write_decimal(out, r.end) || !out.write("\t") || !out.write(cloud) ||
        !out.write("\n"))
      return out.status();
  }
  return {};
}

Status write_gff3(BufferedWriter& out, const PackedGenome& genome,
                  const std::vector<RepeatRegion>& regions) {
  std::string text = "##gff-version 3\n";
  std::vector<std::string> seqids;
  for (const GenomeRecord& record : genome.records()) {
    seqids.push_back(gff3_escaped(record.name, true));
    if (record.length > 0)
      text += "##sequence-region " + seqids.back() + " 1 " + std::to_string(record.length) + "\n";
  }
  if (!out.write(text)) return out.status();
  size_t number = 0;
  for (const RepeatRegion& r : regions) {
    const std::string cloud = cloud_name(r.cloud);
    text = seqids[r.record] + "\toligocloud\trepeat_region\t" + std::to_string(r.start + 1) +
           "\t" + std::to_string(r.end) + "\t.\t.\t.\tID=repeat" + std::to_string(++number) +
           ";Name=" + cloud + ";cloud=" + (r.cloud != 0 ? std::to_string(r.cloud) : "none") + "\n";
    if (!out.write(text)) return out.status();
  }
  return {};
}

// The genome with the regions in lower case (or N), its headers and line widths kept.
Status write_masked(TextOutput& out, const PackedGenome& genome,
                    const std::vector<RepeatRegion>& regions, bool hard) {
  std::string block;
  std::vector<char> letters;
  size_t next_region = 0;
  auto flush = [&]() -> bool {
    const bool ok = out.write(block.data(), block.size());
    block.clear();
    return ok;
  };
  for (size_t r = 0; r < genome.records().size(); ++r) {
    const GenomeRecord& record = genome.records()[r];
    block += '>';
    block += record.header;
    block += '\n';
    const uint64_t width = std::max<uint64_t>(record.line_width, 1);
    // Blocks of whole lines, so that line feeds fall at the record's own width.
    const uint64_t step = std::max<uint64_t>(kMaskBlockLetters / width, 1) * width;
    for (uint64_t from = 0; from < record.length; from += step) {
      const uint64_t n = std::min(step, record.length - from);
      letters.resize(static_cast<size_t>(n));
      genome.copy_letters(record.start + from, static_cast<size_t>(n), letters.data());
      while (next_region < regions.size() && regions[next_region].record < r) ++next_region;
      for (size_t i = next_region; i < regions.size() && regions[i].record == r; ++i) {
        const uint64_t a = std::max(regions[i].start, from);
        const uint64_t b = std::min(regions[i].end, from + n);
        if (regions[i].start >= from + n) break;
        for (uint64_t p = a; p < b; ++p) {
          char& c = letters[static_cast<size_t>(p - from)];
          c = hard ? 'N' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
      }
      for (uint64_t line = 0; line < n; line += width) {
        block.append(letters.data() + line, static_cast<size_t>(std::min(width, n - line)));
        block += '\n';
      }
      if (block.size() >= kMaskBlockLetters && !flush()) return out.status();
    }
  }
  if (!flush()) return out.status();
  return {};
}

Status write_histo(BufferedWriter& out, const MaskReport& report) {
  for (const auto& [count, number] : report.spectrum)
    if (!write_decimal(out, count) || !out.write(" ") || !write_decimal(out, number) ||
        !out.write("\n"))
      return out.status();
  return {};
}

std::string json_summary(const PackedGenome& genome, const MaskReport& report,
                         const ReportFacts& facts) {
  const ClassChoice& choice = report.choice;
  const int k = report.k;
  const std::vector<uint64_t>& record_bases = facts.record_bases;
  const std::vector<uint64_t>& record_regions = facts.record_regions;
  const std::vector<uint64_t>& cloud_bases = facts.cloud_bases;
  const std::vector<uint64_t>& cloud_regions = facts.cloud_regions;
  std::string j = "{\n";
  j += "  \"program\": \"oligocloud\",\n";
  j += "  \"version\": " + json_string(OLIGOCLOUD_VERSION) + ",\n";
  j += "  \"genome\": " + json_string(report.genome) + ",\n";
  j += "  \"parameters\": {\n";
  j += "    \"k\": " + std::to_string(k) + ",\n";
  j += "    \"k_from_data\": " + std::string(report.k_given ? "false" : "true") + ",\n";
  j += "    \"class_c\": " + std::to_string(report.choice.classes.c) + ",\n";
  j += "    \"class_b\": " + std::to_string(report.choice.classes.b) + ",\n";
  j += "    \"class_a\": " + std::to_string(report.choice.classes.a) + ",\n";
  j += "    \"classes_from_data\": [" + std::string(choice.given[0] ? "false" : "true") + ", " +
       (choice.given[1] ? "false" : "true") + ", " + (choice.given[2] ? "false" : "true") + "],\n";
  j += "    \"raised\": [";
  bool first_raised = true;
  for (int c = 0; c < 3; ++c)
    if (choice.raised[c]) {
      j += std::string(first_raised ? "" : ", ") + "\"" + "CBA"[c] + "\"";
      first_raised = false;
    }
  j += "],\n";
  j += "    \"core\": " + std::to_string(report.choice.core_threshold) + ",\n";
  j += "    \"window\": " + std::to_string(report.window) + ",\n";
  j += "    \"percent\": " + std::to_string(report.percent) + ",\n";
  j += "    \"max_share_percent\": " + json_number(choice.max_share * 100.0) + ",\n";
  j += "    \"mean_expected_count\": " + json_number(report.choice.mean_expected) + ",\n";
  j += "    \"gc_share\": " + json_number(report.choice.gc_share) + "\n";
  j += "  },\n";
  j += "  \"presence_table\": {\"share\": " + json_number(report.choice.table_share) +
       ", \"member_oligos\": " + std::to_string(report.choice.members) +
       ", \"widened_by_two\": " + std::to_string(report.choice.widened_b) +
       ", \"widened_by_three\": " + std::to_string(report.choice.widened_a) + "},\n";
  j += "  \"totals\": {\"records\": " + std::to_string(genome.records().size()) +
       ", \"letters\": " + std::to_string(genome.letters()) +
       ", \"nucleotides\": " + std::to_string(genome.nucleotides()) +
       ", \"windows\": " + std::to_string(report.windows) +
       ", \"flagged_positions\": " + std::to_string(report.flagged_positions) +
       ", \"regions\": " + std::to_string(report.regions.size()) +
       ", \"bases_in_repeats\": " + std::to_string(report.bases_in_regions) +
       ", \"clouds\": " + std::to_string(report.clouds.size()) + "},\n";
  j += "  \"records\": [";
  for (size_t r = 0; r < genome.records().size(); ++r) {
    const GenomeRecord& record = genome.records()[r];
    j += std::string(r ? ",\n" : "\n") + "    {\"name\": " + json_string(record.name) +
         ", \"length\": " + std::to_string(record.length) +
         ", \"bases_in_repeats\": " + std::to_string(record_bases[r]) +
         ", \"regions\": " + std::to_string(record_regions[r]) + "}";
  }
  j += "\n  ],\n";
  // The clouds that name at least one region, the most bases first.
  const std::vector<size_t>& named = facts.named_clouds;
  j += "  \"clouds\": [";
  for (size_t i = 0; i < named.size(); ++i) {
    const size_t c = named[i];
    const CloudSummary& cloud = report.clouds[c - 1];
    j += std::string(i ? ",\n" : "\n") + "    {\"cloud\": " + std::to_string(c) +
         ", \"core\": \"" + decode_oligo(cloud.core, k) + "\", \"members\": " +
         std::to_string(cloud.members) + ", \"count_sum\": " + std::to_string(cloud.total) +
         ", \"regions\": " + std::to_string(cloud_regions[c]) +
         ", \"bases_covered\": " + std::to_string(cloud_bases[c]) + "}";
  }
  j += "\n  ],\n";
  j += "  \"regions_without_cloud\": {\"regions\": " + std::to_string(cloud_regions[0]) +
       ", \"bases\": " + std::to_string(cloud_bases[0]) + "},\n";
  j += "  \"spectrum\": [";
  for (size_t i = 0; i < report.spectrum.size(); ++i)
    j += std::string(i ? ", " : "") + "[" + std::to_string(report.spectrum[i].first) + ", " +
         std::to_string(report.spectrum[i].second) + "]";
  j += "],\n";
  j += "  \"random_spectrum\": [";
  for (size_t i = 0; i < facts.random_spectrum.size(); ++i)
    j += std::string(i ? ", " : "") + "[" + std::to_string(facts.random_spectrum[i].first) + ", " +
         json_number(facts.random_spectrum[i].second) + "]";
  j += "],\n";
  j += "  \"cloud_sizes\": [";
  for (size_t i = 0; i < facts.cloud_sizes.size(); ++i)
    j += std::string(i ? ", " : "") + "{\"from\": " + std::to_string(facts.cloud_sizes[i].from) +
         ", \"to\": " + std::to_string(facts.cloud_sizes[i].to) +
         ", \"clouds\": " + std::to_string(facts.cloud_sizes[i].clouds) + "}";
  j += "],\n";
  j += "  \"density\": {\"bin\": " + std::to_string(facts.density_bin) + ", \"records\": [";
  for (size_t i = 0; i < facts.densities.size(); ++i) {
    const RecordDensity& d = facts.densities[i];
    j += std::string(i ? ",\n" : "\n") + "    {\"name\": " +
         json_string(genome.records()[d.record].name) + ", \"shares\": [";
    for (size_t b = 0; b < d.shares.size(); ++b) {
      char share[16];
      std::snprintf(share, sizeof share, "%.4g", d.shares[b]);
      j += std::string(b ? ", " : "") + share;
    }
    j += "]}";
  }
  j += "\n  ]},\n";
  j += "  \"stages\": [";
  for (size_t i = 0; i < report.stages.size(); ++i)
    j += std::string(i ? ",\n" : "\n") + "    {\"name\": " + json_string(report.stages[i].name) +
         ", \"seconds\": " + json_number(report.stages[i].seconds) +
         ", \"peak_mib\": " + json_number(report.stages[i].peak_mib) + "}";
  j += "\n  ]\n}\n";
  return j;
}

}  // namespace

std::string cloud_name(int32_t cloud) {
  return cloud != 0 ? "cloud_" + std::to_string(cloud) : "cloud_none";
}

Status write_mask_outputs(const MaskOutputFiles& files, const PackedGenome& genome,
                          const MaskReport& report,
                          const CountCollector& counts, std::vector<CloudCandidate>& candidates) {
  const MaskOutputFiles& m = files;
  const int k = report.k;
  // Every file is written under its temporary name first; they are put in place together.
  BufferedWriter gff3, json, html, histo;
  TextOutput masked;
  if (!m.gff3_file.empty()) {
    if (Status s = gff3.open(m.gff3_file); !s.ok()) return s;
    if (Status s = write_gff3(gff3, genome, report.regions); !s.ok()) return s;
  }
  if (!m.masked_file.empty()) {
    if (Status s = masked.open(m.masked_file); !s.ok()) return s;
    if (Status s = write_masked(masked, genome, report.regions, m.hard_mask); !s.ok()) return s;
  }
  if (!m.histo_file.empty()) {
    if (Status s = histo.open(m.histo_file); !s.ok()) return s;
    if (Status s = write_histo(histo, report); !s.ok()) return s;
  }
  std::unique_ptr<CountFileWriter> count_file;
  if (!m.keep_dir.empty()) {
    const std::string stem = m.keep_dir + "/", length = std::to_string(k);
    count_file = std::make_unique<CountFileWriter>(k);
    if (Status s = count_file->open(stem + "counts" + length + ".txt"); !s.ok()) return s;
    for (const CountedOligo& o : counts.oligos())
      if (!count_file->add(o.code, o.count)) return count_file->status();
    if (Status s = write_cloud_information(report.clouds, k, stem + "clouds" + length + ".txt");
        !s.ok())
      return s;
    if (Status s = write_assignment(candidates, k, stem + "assign" + length + ".txt"); !s.ok())
      return s;
    if (Status s = count_file->commit(); !s.ok()) return s;
  }
  if (!m.json_file.empty() || !m.html_file.empty()) {
    const ReportFacts facts = gather_report_facts(genome, report);
    if (!m.json_file.empty()) {
      if (Status s = json.open(m.json_file); !s.ok()) return s;
      if (!json.write(json_summary(genome, report, facts))) return json.status();
    }
    if (!m.html_file.empty()) {
      if (Status s = html.open(m.html_file); !s.ok()) return s;
      if (!html.write(html_report(genome, report, facts))) return html.status();
    }
  }
  BufferedWriter bed;
  if (Status s = m.bed_file.empty() ? bed.open_standard_output() : bed.open(m.bed_file); !s.ok())
    return s;
  if (Status s = write_bed(bed, genome, report.regions); !s.ok()) return s;
  if (!m.gff3_file.empty())
    if (Status s = gff3.commit(); !s.ok()) return s;
  if (!m.masked_file.empty())
    if (Status s = masked.commit(); !s.ok()) return s;
  if (!m.histo_file.empty())
    if (Status s = histo.commit(); !s.ok()) return s;
  if (!m.json_file.empty())
    if (Status s = json.commit(); !s.ok()) return s;
  if (!m.html_file.empty())
    if (Status s = html.commit(); !s.ok()) return s;
  return bed.commit();
}

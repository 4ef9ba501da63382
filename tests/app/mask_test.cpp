// `oligocloud mask` end to end: coordinates, formats checked by bedtools, input forms that
// must give the same result, the defaults on random and planted genomes, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::run_in;
using testutil::run_oligocloud;
using testutil::TempDir;
using testutil::write_file;
using testutil::write_gzip;

struct Interval {
  std::string record;
  uint64_t start = 0, end = 0;  // 0-based, end excluded
};

struct PlantedGenome {
  std::string fasta;
  std::map<std::string, uint64_t> lengths;
  std::vector<Interval> planted;
  std::vector<std::string> consensus;  // of each family planted
};

std::string random_bases(std::mt19937_64& rng, size_t n) {
  static const char kBases[] = "ACGT";
  std::string s(n, 'A');
  for (char& c : s) c = kBases[rng() % 4];
  return s;
}

std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return r;
}

// Three records: one with copies of two repeat families (3% substitutions, either strand),
// one shorter than any oligo, and one with copies and runs of N. `families` 0 gives random
// sequence only.
PlantedGenome planted_genome(uint64_t seed, int families = 2) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> consensus;
  for (int f = 0; f < families; ++f) consensus.push_back(random_bases(rng, 300 + 100 * f));
  PlantedGenome g;
  g.consensus = consensus;
  struct Record {
    std::string name;
    size_t length;
    bool n_runs;
  };
  for (const Record& r : {Record{"chr1", 150000, false}, Record{"tiny", 8, false},
                          Record{"chr3", 120000, true}}) {
    std::string seq = random_bases(rng, r.length);
    if (r.length > 1000) {
      for (size_t at = 2000; at + 3000 < r.length; at += 3000 + rng() % 2000) {
        if (consensus.empty()) break;
        std::string copy = consensus[rng() % consensus.size()];
        for (char& c : copy)
          if (rng() % 100 < 3) c = "ACGT"[rng() % 4];
        if (rng() % 2) copy = reverse_complement(copy);
        seq.replace(at, copy.size(), copy);
        g.planted.push_back({r.name, at, at + copy.size()});
      }
      if (r.n_runs)
        for (size_t at = 1000; at + 600 < r.length; at += 40000) seq.replace(at, 500, 500, 'N');
    }
    g.lengths[r.name] = r.length;
    g.fasta += ">" + r.name + " test record\n";
    for (size_t p = 0; p < seq.size(); p += 60) g.fasta += seq.substr(p, 60) + "\n";
  }
  return g;
}

struct NamedInterval {
  Interval interval;
  std::string name, line;
};

std::vector<NamedInterval> read_named_bed(const std::string& text) {
  std::vector<NamedInterval> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    NamedInterval n;
    n.line = line;
    EXPECT_TRUE(static_cast<bool>(f >> n.interval.record >> n.interval.start >> n.interval.end >> n.name))
        << line;
    out.push_back(n);
  }
  return out;
}

std::vector<Interval> read_bed(const std::string& text) {
  std::vector<Interval> out;
  for (const NamedInterval& n : read_named_bed(text)) {
    EXPECT_EQ(n.name.rfind("fam_", 0), 0u) << n.line;
    out.push_back(n.interval);
  }
  return out;
}

// Shares of the planted bases in regions and of the other bases in regions.
std::pair<double, double> accuracy(const PlantedGenome& g, const std::vector<Interval>& regions) {
  std::map<std::string, std::vector<uint8_t>> in_region, planted;
  for (const auto& [name, length] : g.lengths) {
    in_region[name].assign(length, 0);
    planted[name].assign(length, 0);
  }
  for (const Interval& i : regions)
    std::fill(in_region[i.record].begin() + i.start, in_region[i.record].begin() + i.end, 1);
  for (const Interval& i : g.planted)
    std::fill(planted[i.record].begin() + i.start, planted[i.record].begin() + i.end, 1);
  uint64_t hit = 0, planted_total = 0, false_hits = 0, other = 0;
  for (const auto& [name, length] : g.lengths)
    for (uint64_t p = 0; p < length; ++p) {
      const bool r = in_region[name][p], t = planted[name][p];
      planted_total += t;
      other += !t;
      hit += r && t;
      false_hits += r && !t;
    }
  return {planted_total ? double(hit) / planted_total : 0.0, double(false_hits) / other};
}


std::string lower_case_sequence(const std::string& fasta) {
  std::string out;
  std::istringstream in(fasta);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '>')
      for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += line + "\n";
  }
  return out;
}

TEST(Mask, FindsPlantedRepeatsInRecordCoordinates) {
  TempDir dir;
  const PlantedGenome g = planted_genome(1);
  write_file(dir / "g.fa", g.fasta);
  const auto r = run_oligocloud(dir.path(),
                                "mask g.fa --gff3 g.gff3 --masked m.fa --json s.json --histo h.txt "
                                "--library lib.fa");
  ASSERT_EQ(r.status, 0) << r.err;
  // The files the progress line counts are those the run made, the MultiQC summary beside
  // the JSON one among them.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"g.fa", "g.gff3", "h.txt", "lib.fa", "m.fa",
                                                   "s.json", "s_mqc.json"}));
  EXPECT_NE(r.err.find("writing the results: 6 files"), std::string::npos) << r.err;
  const std::vector<Interval> regions = read_bed(r.out);
  ASSERT_FALSE(regions.empty());
  for (size_t i = 0; i < regions.size(); ++i) {
    const Interval& x = regions[i];
    ASSERT_TRUE(g.lengths.count(x.record)) << x.record;
    EXPECT_NE(x.record, "tiny");
    EXPECT_LT(x.start, x.end);
    EXPECT_LE(x.end, g.lengths.at(x.record));
    if (i > 0 && regions[i - 1].record == x.record) {
      EXPECT_LE(regions[i - 1].end, x.start);
    }
  }
  const auto [found, other] = accuracy(g, regions);
  EXPECT_GE(found, 0.90);
  EXPECT_LE(other, 0.01);

  // GFF3: a header with the program and the MD5 of the genome read, the records, and one
  // repeat_region per BED line, 1-based.
  const std::string gff3 = read_file(dir / "g.gff3");
  const auto md5 = run_in(dir.path(), "md5sum < g.fa | cut -c1-32");
  ASSERT_EQ(md5.status, 0) << md5.err;
  EXPECT_EQ(gff3.rfind("##gff-version 3\n#!processor oligocloud " OLIGOCLOUD_VERSION
                       "\n#!input-md5 " + md5.out +
                           "##sequence-region chr1 1 150000\n"
                           "##sequence-region tiny 1 8\n##sequence-region chr3 1 120000\n",
                       0),
            0u)
      << gff3.substr(0, 300);
  const Interval& first = regions.front();
  // No alignment's score; the strand its consensus's oligos read on, or none.
  const std::string line = first.record + "\toligocloud\trepeat_region\t" +
                           std::to_string(first.start + 1) + "\t" + std::to_string(first.end) + "\t.\t";
  const size_t at = gff3.find(line);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(std::string("+-.").find(gff3[at + line.size()]), std::string::npos);
  EXPECT_EQ(gff3.compare(at + line.size() + 1, 23, "\t.\tID=repeat1;Name=fam_"), 0);
  EXPECT_EQ(std::count(gff3.begin(), gff3.end(), '\n'), static_cast<long>(6 + regions.size()));

  // The masked genome: the same headers and line width, lower case exactly in the regions.
  const std::string masked = read_file(dir / "m.fa");
  ASSERT_EQ(masked.size(), g.fasta.size());
  bool header = false;
  uint64_t lower = 0;
  for (size_t i = 0; i < masked.size(); ++i) {
    header = masked[i] == '>' || (header && masked[i - 1] != '\n');
    const char c = masked[i];
    ASSERT_EQ(header ? c : std::toupper(static_cast<unsigned char>(c)), g.fasta[i]) << i;
    lower += !header && std::islower(static_cast<unsigned char>(c));
  }
  uint64_t in_regions = 0;
  for (const Interval& x : regions) in_regions += x.end - x.start;
  EXPECT_EQ(lower, in_regions);

  // The library: one entry per planted family, as alignment-based maskers read it, its
  // consensus the planted one on either strand within a few letters.
  std::istringstream library(read_file(dir / "lib.fa"));
  std::vector<std::pair<std::string, std::string>> entries;  // header, sequence
  for (std::string line; std::getline(library, line);) {
    if (line.rfind(">", 0) == 0)
      entries.push_back({line, ""});
    else if (!entries.empty())
      entries.back().second += line;
  }
  ASSERT_EQ(entries.size(), g.consensus.size());
  for (const std::string& planted : g.consensus) {
    size_t matched = 0;
    for (const auto& [header, sequence] : entries) {
      EXPECT_EQ(header.rfind(">fam_", 0), 0u) << header;
      EXPECT_NE(header.find("#Unknown regions="), std::string::npos) << header;
      EXPECT_TRUE(testutil::is_acgt(sequence)) << header;
      const std::string piece = planted.substr(100, 40);
      if (sequence.find(piece) == std::string::npos &&
          sequence.find(reverse_complement(piece)) == std::string::npos)
        continue;
      ++matched;
      EXPECT_NEAR(static_cast<double>(sequence.size()), static_cast<double>(planted.size()), 15.0)
          << header;
      // The entry's name is a family of the BED.
      std::string bed_name = "\t";
      bed_name.append(header, 1, header.find('#') - 1).push_back('\n');
      EXPECT_NE(r.out.find(bed_name), std::string::npos) << header;
    }
    EXPECT_EQ(matched, 1u);
  }

  // The count spectrum: "count number" lines, ascending, from 2.
  const std::string histo = read_file(dir / "h.txt");
  EXPECT_EQ(histo.rfind("2 ", 0), 0u) << histo.substr(0, 40);
  // The summary is JSON that a pipeline can read.
  const auto json = run_in(dir.path(),
                           "python3 -c 'import json; d = json.load(open(\"s.json\")); "
                           "print(len(d[\"records\"]), d[\"totals\"][\"regions\"], "
                           "d[\"parameters\"][\"k\"], len(d[\"stages\"]))'");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "3 " + std::to_string(regions.size()) + " 11 8\n");
  EXPECT_NE(r.err.find("class thresholds"), std::string::npos) << r.err;
  // Its provenance: the command line, the threads, and the genome's size and MD5.
  const auto provenance = run_in(
      dir.path(),
      "python3 -c 'import json; p = json.load(open(\"s.json\"))[\"provenance\"]; "
      "print(p[\"command_line\"].split(\" \")[1], p[\"threads\"] > 0, p[\"input_bytes\"], "
      "p[\"input_md5\"], len(p[\"started\"]))'");
  ASSERT_EQ(provenance.status, 0) << provenance.err;
  EXPECT_EQ(provenance.out, "mask True " + std::to_string(g.fasta.size()) + " " +
                                md5.out.substr(0, 32) + " 20\n");
}

// A library the user brings, with the planted consensi: beside the library built here or
// alone, it finds at least what the run without it finds, and its names and classes reach
// the BED, the GFF3 (escaped there) and the .out.
TEST(Mask, AGivenLibraryNamesTheRegionsInBothModes) {
  TempDir dir;
  const PlantedGenome g = planted_genome(1);
  write_file(dir / "g.fa", g.fasta);
  write_gzip(dir / "given.fa.gz", ">rep;A=1#SINE/Alu planted first\n" + g.consensus[0] +
                                      "\n>plainB\tno class\n" + g.consensus[1] + "\n");
  const auto own = run_oligocloud(dir.path(), "mask -q g.fa");
  ASSERT_EQ(own.status, 0) << own.err;
  const double own_found = accuracy(g, read_bed(own.out)).first;
  for (const char* mode : {"", "--only-library "}) {
    SCOPED_TRACE(mode);
    const auto r = run_oligocloud(dir.path(), std::string("mask -q ") + mode +
                                                  "--with-library given.fa.gz g.fa --gff3 r.gff3 "
                                                  "--out r.out --library lib.fa");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Interval> regions;
    std::map<std::string, size_t> names;
    for (const NamedInterval& n : read_named_bed(r.out)) {
      regions.push_back(n.interval);
      ++names[n.name];
    }
    // Both planted families are named by their given entries, and nothing else is: the
    // entries built here repeat them and are dropped.
    EXPECT_EQ(names.size(), 2u) << r.out;
    EXPECT_GT(names["rep;A=1"], 0u);
    EXPECT_GT(names["plainB"], 0u);
    const auto [found, other] = accuracy(g, regions);
    EXPECT_GE(found, own_found - 0.005);
    EXPECT_LE(other, 0.01);
    const std::string gff3 = read_file(dir / "r.gff3");
    EXPECT_NE(gff3.find(";Name=rep%3BA%3D1;"), std::string::npos);
    EXPECT_NE(gff3.find(";Name=plainB;"), std::string::npos);
    EXPECT_NE(gff3.find(";class=SINE/Alu"), std::string::npos);
    EXPECT_EQ(gff3.find("Name=fam_"), std::string::npos);
    const std::string out = read_file(dir / "r.out");
    EXPECT_NE(out.find(" rep;A=1   SINE/Alu "), std::string::npos) << out.substr(0, 600);
    EXPECT_NE(out.find(" plainB    Unknown "), std::string::npos);
    const std::string lib = read_file(dir / "lib.fa");
    // Written back under their names, with no figures of a seed they never had.
    EXPECT_NE(lib.find(">rep;A=1#SINE/Alu regions="), std::string::npos) << lib.substr(0, 200);
    EXPECT_EQ(lib.find("seed_copies"), std::string::npos) << lib.substr(0, 200);
  }
}

// A library that an earlier run wrote, given back: a family built here does not take the
// "fam_<n>" that a given entry bears.
TEST(Mask, AFamilyBuiltHereTakesNoGivenName) {
  TempDir dir;
  const PlantedGenome g = planted_genome(1);
  write_file(dir / "g.fa", g.fasta);
  write_file(dir / "given.fa", ">fam_1#LINE\n" + g.consensus[0] + "\n>fam_2#SINE\n" +
                                   g.consensus[0].substr(0, 100) + "\n");
  const auto r = run_oligocloud(dir.path(), "mask -q --with-library given.fa g.fa");
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<Interval>> by_name;
  for (const NamedInterval& n : read_named_bed(r.out)) by_name[n.name].push_back(n.interval);
  ASSERT_EQ(by_name.size(), 2u) << r.out;
  ASSERT_EQ(by_name.count("fam_1"), 1u);
  // The other family, the second planted one, is built here: its name is none given.
  const std::string other = std::prev(by_name.end())->first == "fam_1"
                                ? by_name.begin()->first
                                : std::prev(by_name.end())->first;
  EXPECT_NE(other, "fam_2");
  EXPECT_EQ(other.rfind("fam_", 0), 0u);
}

// The given library is an input like the genome: read before the long stages, and never
// overwritten by an output.
TEST(Mask, AGivenLibraryIsCheckedAsAnInput) {
  TempDir dir;
  write_file(dir / "g.fa", testutil::six_copies_genome("chr1"));
  write_file(dir / "given.fa", ">x#LINE\nACGTACGTACGT\n");
  write_file(dir / "protein.fa", ">orf\nMEEPQSDPSV\n");
  const struct {
    const char* args;
    int status;
    const char* error;
  } cases[] = {
      {"--only-library g.fa", 2, "'--only-library' needs a library"},
      {"--with-library given.fa --library given.fa g.fa", 1,
       "the family library 'given.fa' would overwrite the library given (--with-library)"},
      {"--with-library protein.fa g.fa", 1, "the library 'protein.fa', line 2 (entry 'orf'): 'E'"},
      {"--with-library none.fa g.fa", 1, "cannot open the library 'none.fa'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = run_oligocloud(dir.path(), std::string("mask ") + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("reading g.fa"), std::string::npos) << r.err;
    EXPECT_EQ(testutil::read_file(dir / "given.fa"), ">x#LINE\nACGTACGTACGT\n");
  }
}

TEST(Mask, BedtoolsAcceptsTheRegionsAndTheMaskedGenome) {
  TempDir dir;
  write_file(dir / "g.fa", planted_genome(2).fasta);
  for (const char* mode : {"", "--hard"}) {
    SCOPED_TRACE(mode);
    const auto r = run_oligocloud(dir.path(), std::string("mask -q g.fa -o r.bed --gff3 r.gff3 "
                                                          "--masked m.fa ") + mode);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("[1/5]"), std::string::npos) << r.err;  // -q: no progress lines
    for (const char* file : {"r.bed", "r.gff3"}) {
      const auto merged = run_in(dir.path(), std::string("bedtools merge -i ") + file);
      EXPECT_EQ(merged.status, 0) << merged.err;
      EXPECT_FALSE(merged.out.empty());
    }
    std::remove((dir / "m.fa.fai").c_str());
    const auto fasta = run_in(dir.path(), "bedtools getfasta -tab -fi m.fa -bed r.bed");
    ASSERT_EQ(fasta.status, 0) << fasta.err;
    std::istringstream lines(fasta.out);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
      const std::string seq = line.substr(line.find('\t') + 1);
      for (char c : seq)
        ASSERT_TRUE(*mode ? c == 'N' : std::islower(static_cast<unsigned char>(c))) << line;
      ++n;
    }
    EXPECT_EQ(n, read_bed(read_file(dir / "r.bed")).size());
  }
}

TEST(Mask, GzipAndSoftMaskedInputGiveTheSameResults) {
  TempDir dir;
  const PlantedGenome g = planted_genome(3);
  write_file(dir / "g.fa", g.fasta);
  write_gzip(dir / "g.fa.gz", g.fasta);
  write_file(dir / "lower.fa", lower_case_sequence(g.fasta));
  std::map<std::string, std::string> bed, masked;
  for (const char* input : {"g.fa", "g.fa.gz", "lower.fa"}) {
    const auto r = run_oligocloud(dir.path(), std::string("mask -q --masked m.fa.gz ") + input);
    ASSERT_EQ(r.status, 0) << r.err;
    bed[input] = r.out;
    const auto unzipped = run_in(dir.path(), "gzip -dc m.fa.gz");
    ASSERT_EQ(unzipped.status, 0);
    masked[input] = unzipped.out;
  }
  EXPECT_FALSE(bed["g.fa"].empty());
  EXPECT_EQ(bed["g.fa.gz"], bed["g.fa"]);
  EXPECT_EQ(bed["lower.fa"], bed["g.fa"]);
  EXPECT_EQ(masked["g.fa.gz"], masked["g.fa"]);
}

// A masked genome written compressed is BGZF with the .fai and .gzi indexes samtools
// makes for it, so that a slice of it can be read at once, and the slice is the input's;
// BED and GFF3 files named .gz are BGZF as well.
TEST(Mask, TheCompressedMaskedGenomeIsIndexedAsSamtoolsIndexesIt) {
  TempDir dir;
  write_file(dir / "g.fa", planted_genome(6).fasta);
  const auto r = run_oligocloud(dir.path(), "mask -q -t 2 --masked m.fa.gz -o r.bed g.fa");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto copied = run_in(dir.path(), "cp m.fa.gz s.fa.gz && samtools faidx s.fa.gz");
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(read_file(dir / "m.fa.gz.fai"), read_file(dir / "s.fa.gz.fai"));
  EXPECT_EQ(read_file(dir / "m.fa.gz.gzi"), read_file(dir / "s.fa.gz.gzi"));
  for (const char* slice : {"chr1:1000-2000", "chr3:100000-101000", "tiny"}) {
    const auto masked = run_in(dir.path(), std::string("samtools faidx m.fa.gz ") + slice);
    const auto input = run_in(dir.path(), std::string("samtools faidx g.fa ") + slice);
    ASSERT_EQ(masked.status, 0) << masked.err;
    ASSERT_EQ(input.status, 0) << input.err;
    // The letters, case aside, after the header line.
    std::string upper = masked.out;
    for (size_t i = upper.find('\n'); i < upper.size(); ++i)
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    EXPECT_EQ(upper, input.out) << slice;
  }
  // Every output named .gz, in any case, is BGZF too (gzip with the "BC" extra field),
  // holding what the plain file holds; a masked genome so named gets its indexes.
  const char* const options[] = {"-o",    "--gff3", "--masked", "--library", "--histo",
                                 "--out", "--tbl",  "--json",   "--html"};
  const char* const suffixes[] = {".gz", ".GZ", ".Gz"};
  std::string zipped_args = "mask -q -t 2 g.fa", plain_args = zipped_args;
  for (size_t i = 0; i < std::size(options); ++i) {
    const std::string name = std::string("z") + std::to_string(i);
    zipped_args += std::string(" ") + options[i] + " " + name + suffixes[i % 3];
    plain_args += std::string(" ") + options[i] + " " + name;
  }
  const auto zipped = run_oligocloud(dir.path(), zipped_args);
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  const auto plain = run_oligocloud(dir.path(), plain_args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "z2.Gz.fai"));
  EXPECT_TRUE(std::filesystem::exists(dir / "z2.Gz.gzi"));
  for (size_t i = 0; i < std::size(options); ++i) {
    const std::string name = std::string("z") + std::to_string(i);
    SCOPED_TRACE(options[i]);
    const std::string bytes = read_file(dir / (name + suffixes[i % 3]));
    ASSERT_GT(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x04", 4));
    EXPECT_EQ(bytes.substr(12, 2), "BC");
    const auto unzipped = run_in(dir.path(), "gzip -dc " + name + suffixes[i % 3]);
    ASSERT_EQ(unzipped.status, 0) << unzipped.err;
    // The summary and the report hold the command line and the times.
    if (std::string_view(options[i]) == "--json" || std::string_view(options[i]) == "--html")
      EXPECT_NE(unzipped.out.find("oligocloud"), std::string::npos);
    else
      EXPECT_EQ(unzipped.out, read_file(dir / name));
  }
}

// A genome piped in, as "-" or as /dev/stdin, gives the outputs the file gives; an empty
// pipe is an error naming it.
TEST(Mask, StandardInputGivesTheResultsOfTheFile) {
  TempDir dir;
  const PlantedGenome g = planted_genome(5);
  write_file(dir / "g.fa", g.fasta);
  write_gzip(dir / "g.fa.gz", g.fasta);
  const auto file = run_oligocloud(dir.path(), "mask -q --masked a.fa.gz -o a.bed g.fa.gz");
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string bin = std::string("'") + OLIGOCLOUD_BIN + "'";
  for (const std::string& piped :
       {"cat g.fa.gz | " + bin + " mask -q --masked b.fa.gz -o b.bed -",
        "cat g.fa | " + bin + " mask -q --masked b.fa.gz -o b.bed /dev/stdin"}) {
    const auto r = run_in(dir.path(), piped);
    ASSERT_EQ(r.status, 0) << piped << ": " << r.err;
    EXPECT_EQ(read_file(dir / "b.bed"), read_file(dir / "a.bed")) << piped;
    EXPECT_EQ(read_file(dir / "b.fa.gz"), read_file(dir / "a.fa.gz")) << piped;
  }
  EXPECT_FALSE(read_file(dir / "a.bed").empty());
  const auto empty = run_in(dir.path(), "printf '' | " + bin + " mask -q -");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("the genome '-' is empty"), std::string::npos) << empty.err;
}

// With --keep-case the input's lower-case letters stay lower case in the masked genome,
// beside the regions; without it they come out in upper case. The BED is the same.
TEST(Mask, KeepCaseKeepsTheInputsSoftMasking) {
  TempDir dir;
  PlantedGenome g = planted_genome(7);
  // Lower case from letter 500 to 1100 of every sequence line's record: whole lines.
  std::string fasta;
  std::istringstream in(g.fasta);
  size_t position = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '>') {
      for (char& c : line) {
        if (position >= 500 && position < 1100)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ++position;
      }
    } else {
      position = 0;
    }
    fasta += line + "\n";
  }
  write_file(dir / "g.fa", fasta);
  std::map<bool, std::string> masked, bed;
  for (const bool keep : {false, true}) {
    const auto r = run_oligocloud(dir.path(), std::string("mask -q --masked m.fa -o r.bed g.fa") +
                                                  (keep ? " --keep-case" : ""));
    ASSERT_EQ(r.status, 0) << r.err;
    masked[keep] = read_file(dir / "m.fa");
    bed[keep] = read_file(dir / "r.bed");
  }
  EXPECT_EQ(bed[true], bed[false]);
  ASSERT_EQ(masked[true].size(), masked[false].size());
  ASSERT_EQ(masked[true].size(), fasta.size());
  size_t kept = 0;
  for (size_t i = 0; i < fasta.size(); ++i) {
    const char in_letter = fasta[i], plain = masked[false][i], kept_case = masked[true][i];
    ASSERT_EQ(std::toupper(static_cast<unsigned char>(plain)),
              std::toupper(static_cast<unsigned char>(kept_case))) << i;
    // Lower case with --keep-case exactly where the input or the plain masking has it.
    const bool lower_in = std::islower(static_cast<unsigned char>(in_letter)) != 0;
    const bool lower_plain = std::islower(static_cast<unsigned char>(plain)) != 0;
    EXPECT_EQ(std::islower(static_cast<unsigned char>(kept_case)) != 0, lower_in || lower_plain) << i;
    kept += lower_in && !lower_plain;
  }
  EXPECT_GT(kept, 1000u);  // letters lower case only because the input had them so
}

// Each sequence line of `fasta` (a header too when `headers`) changed by `change`.
std::string change_lines(const std::string& fasta, bool headers,
                         const std::function<std::string(const std::string&)>& change) {
  std::string out;
  std::istringstream in(fasta);
  std::string line;
  while (std::getline(in, line))
    out += (headers || line.empty() || line[0] != '>' ? change(line) : line + "\n");
  return out;
}

std::string insert(std::string line, size_t at, const std::string& text) {
  return line.insert(std::min(at, line.size()), text);
}

// Positions are counted as samtools faidx counts them: bytes that are no letters (blanks,
// tabs, carriage returns, NUL, control bytes) leave every coordinate and the masked copy
// (line width included) as in the clean genome.
TEST(Mask, BytesThatAreNoLettersLeaveCoordinatesAsInTheCleanGenome) {
  struct Case {
    const char* name;
    bool headers;
    std::function<std::string(const std::string&)> change;
  };
  const std::vector<Case> cases = {
      {"CRLF line ends", true, [](const std::string& l) { return l + "\r\n"; }},
      {"blanks and tabs after the letters", false, [](const std::string& l) { return l + " \t \n"; }},
      {"blanks inside lines and blank lines", false,
       [](const std::string& l) { return insert(insert(l, 7, "  "), 0, " ") + "\n \n"; }},
      {"NUL and control bytes", false,
       [](const std::string& l) { return insert(l, 3, std::string("\0\x01\x7f\x1b", 4)) + "\n"; }},
  };
  TempDir dir;
  const PlantedGenome g = planted_genome(6);
  write_file(dir / "g.fa", g.fasta);
  const auto clean = run_oligocloud(dir.path(), "mask -q --masked clean.fa g.fa");
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_FALSE(clean.out.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "changed.fa", change_lines(g.fasta, c.headers, c.change));
    const auto r = run_oligocloud(dir.path(), "mask -q --masked m.fa changed.fa");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, clean.out);
    EXPECT_EQ(read_file(dir / "m.fa"), read_file(dir / "clean.fa"));
  }
}

// Running out of memory while reading a plain genome names the genome (a sparse file of
// 2 GiB, whose packed letters alone would pass the limit).
TEST(Mask, OutOfMemoryWhileReadingNamesTheGenome) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  TempDir dir;
  write_file(dir / "big.fa", ">a\nACGT\n");
  std::filesystem::resize_file(dir / "big.fa", uint64_t{2} << 30);
  const auto r = run_in(dir.path(), std::string("ulimit -v 40000; '") + OLIGOCLOUD_BIN + "' mask -q big.fa");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("out of memory reading the genome 'big.fa'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("gzip"), std::string::npos) << r.err;
#endif
}

TEST(Mask, RandomSequenceIsAlmostNeverFlagged) {
  TempDir dir;
  const PlantedGenome g = planted_genome(4, 0);
  write_file(dir / "g.fa", g.fasta);
  const auto r = run_oligocloud(dir.path(), "mask -q g.fa");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LE(accuracy(g, read_bed(r.out)).second, 0.002);
}

// --dust adds the low-complexity stretches outside the repeats as regions of their own,
// named low_complexity in the BED and the GFF3 and lower case in the masked genome, and
// leaves the repeat regions as they were.
TEST(Mask, DustMasksLowComplexityStretchesBesideTheRepeats) {
  TempDir dir;
  PlantedGenome g = planted_genome(6);
  const std::vector<std::string> simple = {std::string(70, 'T'), "CACACACACACACACACACACACACACACACACACACACACACACACACACA",
                                           "GAAGAAAAGAGAAGAAAGAAAAGGAAGAAAGAAAAAGAAGAAAAGAAGAAAAGG"};
  // At letters 600, 1,000 and 1,400 of chr1, in background before its first repeat copy
  // (at 2,000); the FASTA has 60 letters a line.
  std::vector<Interval> planted_simple;
  {
    size_t line_start = g.fasta.find('\n') + 1;
    for (size_t i = 0; i < simple.size(); ++i) {
      const uint64_t at = 600 + 400 * i;
      for (size_t j = 0; j < simple[i].size(); ++j) {
        const uint64_t p = at + j;
        g.fasta[line_start + p + p / 60] = simple[i][j];
      }
      planted_simple.push_back({"chr1", at, at + simple[i].size()});
    }
  }
  write_file(dir / "g.fa", g.fasta);
  const auto plain = run_oligocloud(dir.path(), "mask -q -o a.bed g.fa");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto dust = run_oligocloud(
      dir.path(), "mask -q --dust -o b.bed --gff3 b.gff3 --masked m.fa --json s.json g.fa");
  ASSERT_EQ(dust.status, 0) << dust.err;
  std::string repeats;
  std::vector<Interval> low;
  for (const NamedInterval& n : read_named_bed(read_file(dir / "b.bed"))) {
    if (n.name == "low_complexity") {
      low.push_back(n.interval);
    } else {
      repeats += n.line + "\n";
    }
  }
  EXPECT_EQ(repeats, read_file(dir / "a.bed"));
  for (const Interval& s : planted_simple) {
    uint64_t covered = 0;
    for (const Interval& i : low)
      if (i.record == s.record && i.start < s.end && s.start < i.end)
        covered += std::min(i.end, s.end) - std::max(i.start, s.start);
    EXPECT_GE(covered + 4, s.end - s.start) << s.start;
  }
  const auto sorted = run_in(dir.path(), "bedtools merge -i b.bed >/dev/null && "
                                         "grep -c 'low_complexity_region.*Name=low_complexity;class=Low_complexity' b.gff3");
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  EXPECT_EQ(sorted.out, std::to_string(low.size()) + "\n");
  const auto masked = run_in(dir.path(), "samtools faidx m.fa chr1:601-670 | tail -n +2 | tr -d '\\n'");
  EXPECT_EQ(masked.out, std::string(70, 't'));
  const auto json = run_in(dir.path(),
                           "python3 -c 'import json; d = json.load(open(\"s.json\")); "
                           "print(d[\"parameters\"][\"low_complexity_pass\"], "
                           "d[\"totals\"][\"low_complexity_regions\"])'");
  EXPECT_EQ(json.out, "True " + std::to_string(low.size()) + "\n") << json.err;
}

// A family with young copies, which the scan finds and the library holds, and old ones,
// 25% diverged: the library search adds the old ones, each as a region with the strand,
// score and identity of its alignment in the GFF3; without the search they stay unfound.
// (A genome this small has thresholds so low that the scan would find the old copies too
// with its defaults; a strict window rule leaves them to the search.)
TEST(Mask, LibraryPassFindsTheOldCopiesOfAFamily) {
  std::mt19937_64 rng(12);
  const std::string consensus = random_bases(rng, 800);
  PlantedGenome g;
  PlantedGenome old;  // the old copies alone, for their share found
  std::string seq = random_bases(rng, 3000);
  std::vector<bool> old_reverse;
  for (int i = 0; i < 60; ++i) {
    const bool is_old = i % 3 == 0;
    const size_t from = is_old ? rng() % 300 : 0;
    std::string copy;
    for (char c : consensus.substr(from, is_old ? 400 : consensus.size())) {
      const uint64_t x = rng() % 1000;
      if (x < (is_old ? 250u : 20u)) copy.push_back("ACGT"[rng() % 4]);
      else if (!is_old || x >= 270) copy.push_back(c);  // 2% of the old letters lost
    }
    const bool reverse = rng() % 2;
    if (reverse) copy = reverse_complement(copy);
    g.planted.push_back({"chr1", seq.size(), seq.size() + copy.size()});
    if (is_old) old.planted.push_back(g.planted.back()), old_reverse.push_back(reverse);
    seq += copy + random_bases(rng, 3000 + rng() % 3000);
  }
  g.lengths["chr1"] = old.lengths["chr1"] = seq.size();
  g.fasta = ">chr1\n" + seq + "\n";
  TempDir dir;
  write_file(dir / "g.fa", g.fasta);
  for (const bool pass : {true, false}) {
    SCOPED_TRACE(pass ? "with the library search" : "without");
    const auto r = run_oligocloud(dir.path(), std::string("mask -q -k 16 --percent 90 --gff3 r.gff3 --json s.json g.fa") +
                                                  (pass ? "" : " --no-library-pass"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [found, flagged] = accuracy(old, read_bed(r.out));
    EXPECT_LE(accuracy(g, read_bed(r.out)).second, 0.01);
    if (!pass) {
      EXPECT_LT(found, 0.3);
      EXPECT_EQ(read_file(dir / "r.gff3").find("identity="), std::string::npos);
      continue;
    }
    EXPECT_GE(found, 0.8);
    // The GFF3 line of each old copy found has its strand and an identity near 75%. The
    // strand is that of the library's consensus, which reads either way: the copies agree
    // with it all on their own strand or all on the other.
    std::istringstream gff3(read_file(dir / "r.gff3"));
    size_t aligned = 0, same_strand = 0;
    for (std::string line; std::getline(gff3, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      ASSERT_EQ(f.size(), 9u) << line;
      const uint64_t start = std::stoull(f[3]) - 1, end = std::stoull(f[4]);
      for (size_t c = 0; c < old.planted.size(); ++c) {
        const Interval& p = old.planted[c];
        if (end <= p.start || start >= p.end || f[8].find("identity=") == std::string::npos)
          continue;
        ++aligned;
        EXPECT_TRUE(f[6] == "+" || f[6] == "-") << line;
        same_strand += f[6] == (old_reverse[c] ? "-" : "+");
        EXPECT_GE(std::stoi(f[5]), 60) << line;
        const double identity = std::stod(f[8].substr(f[8].find("identity=") + 9));
        EXPECT_GT(identity, 0.65) << line;
        EXPECT_LT(identity, 0.85) << line;
      }
    }
    EXPECT_GE(aligned, old.planted.size() * 3 / 4);
    EXPECT_TRUE(same_strand == 0 || same_strand == aligned) << same_strand << " of " << aligned;
    const auto json = run_in(dir.path(),
                             "python3 -c 'import json; d = json.load(open(\"s.json\")); "
                             "print(d[\"parameters\"][\"library_pass\"], "
                             "d[\"totals\"][\"library_alignments\"] > 0, "
                             "sum(d[\"families\"][0][\"landscape\"]) > 0)'");
    EXPECT_EQ(json.out, "True True True\n") << json.err;
  }
}

// Old copies 28% diverged and 80 to 160 letters long, beside young ones that the scan
// finds and the library holds: `--sensitive` finds more of the old ones than the default
// search, flags no more of the rest, and says so in the JSON summary.
TEST(Mask, SensitiveSearchFindsMoreOfTheOldestCopies) {
  std::mt19937_64 rng(28);
  const std::string consensus = random_bases(rng, 800);
  PlantedGenome g;
  PlantedGenome old;
  std::string seq = random_bases(rng, 3000);
  for (int i = 0; i < 90; ++i) {
    const bool is_old = i % 3 != 0;
    const size_t from = is_old ? rng() % 600 : 0;
    const size_t length = is_old ? 80 + rng() % 80 : consensus.size();
    std::string copy;
    for (char c : consensus.substr(from, length)) {
      const uint64_t x = rng() % 1000;
      if (x < (is_old ? 280u : 20u))
        copy.push_back("ACGT"[rng() % 4]);
      else if (!is_old || x >= 300)
        copy.push_back(c);  // 2% of the old letters lost
    }
    if (rng() % 2) copy = reverse_complement(copy);
    g.planted.push_back({"chr1", seq.size(), seq.size() + copy.size()});
    if (is_old) old.planted.push_back(g.planted.back());
    seq += copy + random_bases(rng, 2000 + rng() % 2000);
  }
  g.lengths["chr1"] = old.lengths["chr1"] = seq.size();
  g.fasta = ">chr1\n" + seq + "\n";
  TempDir dir;
  write_file(dir / "g.fa", g.fasta);
  double found[2] = {};
  for (const bool sensitive : {false, true}) {
    SCOPED_TRACE(sensitive ? "--sensitive" : "default");
    const auto r =
        run_oligocloud(dir.path(), std::string("mask -q -k 16 --percent 90 --json s.json g.fa") +
                                       (sensitive ? " --sensitive" : ""));
    ASSERT_EQ(r.status, 0) << r.err;
    found[sensitive] = accuracy(old, read_bed(r.out)).first;
    EXPECT_LE(accuracy(g, read_bed(r.out)).second, 0.01);
    const auto json = run_in(dir.path(),
                             "python3 -c 'import json; d = json.load(open(\"s.json\")); "
                             "print(d[\"parameters\"][\"sensitive_search\"])'");
    EXPECT_EQ(json.out, sensitive ? "True\n" : "False\n") << json.err;
  }
  EXPECT_GE(found[1], 0.75);
  EXPECT_GE(found[1], found[0] + 0.1)
      << found[0] << " found by default, " << found[1] << " sensitive";
}

// A copy of a coding sequence diverged at third codon positions, as paralogs are, the
// frame kept open.
std::string paralog(std::mt19937_64& rng, const std::string& gene, int per_cent) {
  std::string copy = gene;
  for (size_t at = 5; at + 3 < copy.size(); at += 3) {
    if (static_cast<int>(rng() % 100) >= per_cent) continue;
    const char was = copy[at];
    copy[at] = "ACGT"[rng() % 4];
    const std::string codon = copy.substr(at - 2, 3);
    if (codon == "TAA" || codon == "TAG" || codon == "TGA") copy[at] = was;
  }
  return copy;
}

// A family of paralogous genes is classed apart from a transposon family with a tail and
// target-site duplications beside it: its entry and regions marked as a likely gene family,
// and --for-gene-annotation leaves its copies unmasked but masks the transposon's.
TEST(Mask, GeneAnnotationSparesAFamilyOfParalogousGenes) {
  std::mt19937_64 rng(36);
  const std::string gene = "ATG" + testutil::open_frame(rng, 498) + "TAA";
  const std::string sine = random_bases(rng, 280) + std::string(24, 'A');
  PlantedGenome genes, transposons;
  std::string seq = random_bases(rng, 4000);
  for (int i = 0; i < 90; ++i) {
    const bool is_gene = i % 6 == 0;
    std::string copy = is_gene ? paralog(rng, gene, 12) : sine;
    if (!is_gene)
      for (char& c : copy)
        if (rng() % 100 < 4) c = "ACGT"[rng() % 4];
    const std::string site = random_bases(rng, 9);
    if (!is_gene) seq += site;
    if (rng() % 2) copy = reverse_complement(copy);
    (is_gene ? genes : transposons).planted.push_back({"chr1", seq.size(), seq.size() + copy.size()});
    seq += copy + (is_gene ? "" : site) + random_bases(rng, 2000 + rng() % 2000);
  }
  genes.lengths["chr1"] = transposons.lengths["chr1"] = seq.size();
  TempDir dir;
  write_file(dir / "g.fa", ">chr1\n" + seq + "\n");
  for (const bool spare : {false, true}) {
    SCOPED_TRACE(spare ? "for gene annotation" : "by default");
    const auto r = run_oligocloud(
        dir.path(), std::string("mask -q --gff3 r.gff3 --library lib.fa --json s.json g.fa") +
                        (spare ? " --for-gene-annotation" : ""));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Interval> regions = read_bed(r.out);
    EXPECT_GE(accuracy(transposons, regions).first, 0.9);
    EXPECT_NE(read_file(dir / "lib.fa").find("gene_family=likely"), std::string::npos);
    const auto json = run_in(dir.path(),
                             "python3 -c 'import json; d = json.load(open(\"s.json\")); "
                             "print(d[\"parameters\"][\"for_gene_annotation\"], "
                             "d[\"totals\"][\"bases_spared_for_gene_annotation\"] > 0, "
                             "sum(f[\"likely_gene_family\"] for f in d[\"families\"]))'");
    if (spare) {
      EXPECT_LE(accuracy(genes, regions).first, 0.1);
      EXPECT_EQ(read_file(dir / "r.gff3").find("gene_family=likely"), std::string::npos);
      EXPECT_EQ(json.out, "True True 1\n") << json.err;
    } else {
      EXPECT_GE(accuracy(genes, regions).first, 0.9);
      EXPECT_NE(read_file(dir / "r.gff3").find("gene_family=likely"), std::string::npos);
      EXPECT_EQ(json.out, "False False 1\n") << json.err;
    }
  }
}

// Standard output carries the BED lines, so a run that runs out of memory, wherever that
// happens, must leave it empty: the fixed message of the failure goes to standard error
// with the rest. Limits in the span where, on two threads, an allocation no stage checks
// fails on a genome of 3 Mb.
TEST(Mask, OutOfMemoryLeavesTheBedStreamEmpty) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#else
  TempDir dir;
  ASSERT_EQ(run_in(dir.path(), std::string("'") + GENGENOME_BIN +
                                   "' --size 3000000 --seed 5 --out g.fa")
                .status,
            0);
  const auto whole = run_oligocloud(dir.path(), "mask g.fa -q -t 2");
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Limits from below the counting stage's tables to near the run's peak: the band around
  // 40000 KiB ran out in the widening of the classes with both threads busy, where a
  // failed allocation once ended the process with an abort.
  for (const int kib : {32000, 36000, 37000, 38000, 39000, 40000, 41000, 42000, 44000, 48000,
                        52000, 56000, 60000}) {
    SCOPED_TRACE(kib);
    const auto r = run_in(dir.path(), "ulimit -v " + std::to_string(kib) + "; '" +
                                          OLIGOCLOUD_BIN + "' mask g.fa -q -t 2");
    if (r.status == 0) {
      EXPECT_EQ(r.out, whole.out);
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // One line names the failure; a warning of an earlier stage may come before it.
    EXPECT_EQ(testutil::failure_lines(r.err), 1u) << r.err;
  }
#endif
}

// The option errors are rows of the bad-input catalogue; the help lists the options.
TEST(Mask, HelpListsTheOptions) {
  TempDir dir;
  const auto help = run_oligocloud(dir.path(), "mask --help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--class-c", "--keep", "--masked", "--hard", "--gff3"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(dir.files().empty());
}

TEST(Mask, KeepWritesTheControlFileRunsFiles) {
  TempDir dir;
  write_file(dir / "g.fa", planted_genome(6).fasta);
  ASSERT_EQ(run_in(dir.path(), "mkdir kept").status, 0);
  const auto r = run_oligocloud(dir.path(), "mask -q -k 12 g.fa --keep kept");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string counts = read_file(dir / "kept/counts12.txt");
  const std::string clouds = read_file(dir / "kept/clouds12.txt");
  const std::string assign = read_file(dir / "kept/assign12.txt");
  ASSERT_FALSE(counts.empty());
  ASSERT_FALSE(clouds.empty());
  ASSERT_FALSE(assign.empty());
  // A count file line is 12 letters, a blank and a count of at least 2.
  const std::string first = counts.substr(0, counts.find('\n'));
  EXPECT_EQ(first.size() > 13 && first[12] == ' ', true) << first;
  // The BED names the region's family.
  const std::string line = r.out.substr(0, r.out.find('\n'));
  EXPECT_NE(line.rfind("\tfam_"), std::string::npos) << line;
}

TEST(CommandLine, RunRunsAControlFileNamedMask) {
  TempDir dir;
  write_file(dir / "g.fa", ">a\nACGTACGTACGTTTTACGTACGT\n");
  write_file(dir / "mask", testutil::controlfile({{"OligoSize", "4"},
                                                  {"CALCHUNCKSIZE", "1000"},
                                                  {"GENOMESIZE", "1000"},
                                                  {"CALCOUNTS", "1"},
                                                  {"CountGenome", "g.fa"},
                                                  {"OligoSets", "counts.txt"},
                                                  {"GETORVELS", "0"},
                                                  {"DISSECTION", "0"}}));
  const auto r = run_oligocloud(dir.path(), "run mask");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "counts.txt").substr(0, 7), "ACGT 5\n");
}

}  // namespace

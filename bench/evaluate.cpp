// Compares a repeat region file with the truth file of a generated genome:
//   evaluate_regions REGIONS TRUTH GENOME_BYTES
//   evaluate_regions --bed REGIONS.bed TRUTH GENOME.fa [--library LIB.fa]
// Regions and planted copies are byte ranges of the FASTA file (first and last byte,
// from 0); with --bed, BED lines in record coordinates, compared in the joined sequence
// (the genome's letters, headers and line feeds left out). Prints the share of the genome
// in regions, the share of planted repeat bytes that the regions cover, and the share of
// the other bytes that they cover; then the share of the other bytes that lie in regions
// farther than 50 bases from any planted copy (the calls that no edge or gap explains),
// and, where the truth file names the class of each family ("# family N name: CLASS,"
// comment lines), the share of each class's bytes found. With --bed, the names of the
// regions are scored too: each region's own family is the planted family of most of its
// bases (a copy inside another counts for its own bases), each name stands for the family
// that it names most often, and a region is named right when its name stands for its own
// family; the same with families taken by class; and the share of regions and bases that
// the most frequent name takes. With --library LIB.fa after the genome (the family library
// `mask` wrote, whose headers give each name's class after "#"), the planted bases found
// are scored by the class of the region they lie in against their family's: the share in
// a region of their class, of another, and of an Unknown one, per class (LTR internal
// regions are LTR, microsatellites Simple_repeat, satellites Satellite; old families,
// whose class the truth does not give, are left out).
//
// Gene families (class "Gene": each exon of a copy listed as a piece of it) and segmental
// duplications (class "Segmental_duplication": each copy listed whole, over the copies
// planted inside it, which are listed as copies of their own families too) are not
// repeats here: a transposon copy inside a duplicate is a planted repeat as any other, and
// the "planted repeat" totals, the "found by class" lines and the names count only the
// other classes; the other bytes are those in no planted copy, gene exon or segmental
// duplication, and the regions farther than 50 bases from a planted copy are those away
// from all three. Truths with either print on lines of their own the gene family bases
// (exons) masked and how many families have over half of theirs masked, the segmental
// duplication bases masked (those in no transposon copy nor exon), and the share of the
// planted repeat bytes inside segmental duplications that the regions cover.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // first, last (inclusive)

// Sorted, with overlapping and touching ranges joined.
Ranges merged(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (const auto& x : r) {
    if (!out.empty() && x.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, x.second);
    else
      out.push_back(x);
  }
  return out;
}

uint64_t length(const Ranges& r) {
  uint64_t n = 0;
  for (const auto& x : r) n += x.second - x.first + 1;
  return n;
}

// The ranges widened by `by` on either side, joined.
Ranges widened(const Ranges& r, uint64_t by) {
  Ranges out;
  for (const auto& x : r) out.push_back({x.first > by ? x.first - by : 0, x.second + by});
  return merged(out);
}

// The parts of a (merged) outside b (merged).
Ranges subtract(const Ranges& a, const Ranges& b) {
  Ranges out;
  size_t j = 0;
  for (const auto& x : a) {
    while (j < b.size() && b[j].second < x.first) ++j;
    uint64_t from = x.first;
    for (size_t t = j; t < b.size() && b[t].first <= x.second && from <= x.second; ++t) {
      if (b[t].first > from) out.push_back({from, b[t].first - 1});
      from = std::max(from, b[t].second + 1);
    }
    if (from <= x.second) out.push_back({from, x.second});
  }
  return out;
}

Ranges united(Ranges a, const Ranges& b) {
  a.insert(a.end(), b.begin(), b.end());
  return merged(std::move(a));
}

uint64_t overlap(const Ranges& a, const Ranges& b) {
  uint64_t n = 0;
  size_t j = 0;
  for (const auto& x : a) {
    while (j < b.size() && b[j].second < x.first) ++j;
    for (size_t t = j; t < b.size() && b[t].first <= x.second; ++t)
      n += std::min(x.second, b[t].second) - std::max(x.first, b[t].first) + 1;
  }
  return n;
}

// One region of a BED file with its name, in the joined sequence.
struct NamedRegion {
  uint64_t first = 0, last = 0;
  std::string name;
};

// The share of regions named right (see the top) when `group` maps a planted family to
// what counts as the same, over the regions that hold planted bases.
double named_right(const std::vector<NamedRegion>& named, const std::vector<uint32_t>& family_at,
                   const std::map<uint32_t, std::string>& group) {
  std::vector<std::string> own(named.size());
  std::map<std::string, std::map<std::string, uint64_t>> stands_for;  // name -> group -> regions
  for (size_t i = 0; i < named.size(); ++i) {
    std::map<std::string, uint64_t> bases;
    for (uint64_t p = named[i].first; p <= named[i].last && p < family_at.size(); ++p)
      if (family_at[p] != 0) {
        auto g = group.find(family_at[p]);
        ++bases[g != group.end() ? g->second : std::to_string(family_at[p])];
      }
    uint64_t best = 0;
    for (const auto& [g, n] : bases)
      if (n > best) best = n, own[i] = g;
    if (!own[i].empty()) ++stands_for[named[i].name][own[i]];
  }
  std::map<std::string, std::string> meaning;
  for (const auto& [name, groups] : stands_for) {
    uint64_t best = 0;
    for (const auto& [g, n] : groups)
      if (n > best) best = n, meaning[name] = g;
  }
  uint64_t right = 0, scored = 0;
  for (size_t i = 0; i < named.size(); ++i) {
    if (own[i].empty()) continue;
    ++scored;
    right += meaning[named[i].name] == own[i];
  }
  return scored ? 100.0 * right / scored : 0.0;
}

}  // namespace

// Offsets of every record's first letter in the joined sequence, and the total.
uint64_t record_offsets(const char* fasta, std::map<std::string, uint64_t>& offsets) {
  std::ifstream in(fasta);
  std::string line;
  uint64_t letters = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '>') {
      offsets[line.substr(1, line.find_first_of(" \t") - 1)] = letters;
    } else {
      letters += line.size();
    }
  }
  return letters;
}

// The class of each name in a library's headers (">fam_3#LINE/Unknown ..." gives fam_3
// the class LINE; a name without "#" is Unknown).
std::map<std::string, std::string> classes_of_names(const char* path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '>') continue;
    const std::string name = line.substr(1, line.find_first_of("# ") - 1);
    const size_t hash = line.find('#');
    out[name] = hash == std::string::npos
                    ? "Unknown"
                    : line.substr(hash + 1, line.find_first_of("/ ", hash + 1) - hash - 1);
  }
  return out;
}

// The planted bases found, by the class of the region they lie in against their family's.
void print_region_classes(const std::vector<NamedRegion>& named,
                          const std::vector<uint32_t>& family_at,
                          const std::map<uint32_t, std::string>& class_of_family,
                          const std::map<std::string, std::string>& class_of_name) {
  const std::map<std::string, std::string> truth_name = {
      {"SINE", "SINE"}, {"LINE", "LINE"},          {"LTR", "LTR"},
      {"DNA", "DNA"},   {"microsatellites", "Simple_repeat"}, {"satellite", "Satellite"}};
  struct Count {
    uint64_t right = 0, wrong = 0, unknown = 0;
  };
  std::map<std::string, Count> by_class;
  Count all;
  for (const NamedRegion& r : named) {
    const auto c = class_of_name.find(r.name);
    const std::string got = c != class_of_name.end() ? c->second : r.name == "low_complexity" ? "Low_complexity" : "Unknown";
    for (uint64_t p = r.first; p <= r.last && p < family_at.size(); ++p) {
      if (family_at[p] == 0) continue;
      const auto f = class_of_family.find(family_at[p]);
      if (f == class_of_family.end()) continue;
      const auto t = truth_name.find(f->second);
      if (t == truth_name.end()) continue;
      for (Count* n : {&by_class[t->second], &all})
        ++(got == t->second ? n->right : got == "Unknown" ? n->unknown : n->wrong);
    }
  }
  auto line = [](const std::string& what, const Count& c) {
    const uint64_t n = c.right + c.wrong + c.unknown;
    std::printf("bases found by region class, %s: %llu; of their class %.1f%%, another %.1f%%, "
                "Unknown %.1f%%\n",
                what.c_str(), static_cast<unsigned long long>(n), n ? 100.0 * c.right / n : 0.0,
                n ? 100.0 * c.wrong / n : 0.0, n ? 100.0 * c.unknown / n : 0.0);
  };
  for (const auto& [cls, c] : by_class) line(cls, c);
  line("all", all);
}

int main(int argc, char** argv) {
  const bool bed = argc >= 5 && std::string(argv[1]) == "--bed";
  if (bed) {
    ++argv;
    --argc;
  }
  const char* library = nullptr;
  if (bed && argc == 6 && std::string(argv[4]) == "--library") {
    library = argv[5];
    argc -= 2;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: evaluate_regions REGIONS TRUTH GENOME_BYTES\n"
                 "       evaluate_regions --bed REGIONS.bed TRUTH GENOME.fa [--library LIB.fa]\n");
    return 2;
  }
  std::ifstream regions_in(argv[1]), truth_in(argv[2]);
  if (!regions_in || !truth_in) {
    std::fprintf(stderr, "evaluate_regions: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  std::map<std::string, uint64_t> offsets;
  const uint64_t genome = bed ? record_offsets(argv[3], offsets) : std::stoull(argv[3]);
  Ranges regions, truth, gene_truth, sd_truth;
  std::map<uint64_t, Ranges> gene_by_family;
  std::map<uint64_t, std::string> class_of_family;
  std::map<std::string, Ranges> truth_by_class;
  std::vector<NamedRegion> named;
  struct Copy {
    uint64_t first, last;
    uint32_t family;
  };
  std::vector<Copy> copies;
  std::string line;
  while (std::getline(regions_in, line)) {
    std::istringstream f(line);
    std::string record;
    uint64_t a = 0, b = 0;
    if (bed) {
      if (f >> record >> a >> b && b > a && offsets.count(record) != 0) {
        regions.push_back({offsets[record] + a, offsets[record] + b - 1});
        std::string name;
        if (f >> name) named.push_back({regions.back().first, regions.back().second, name});
      }
    } else if (f >> a >> b) {
      regions.push_back({a, b});  // the last line, the total, has one field
    }
  }
  while (std::getline(truth_in, line)) {
    if (line.rfind("# family ", 0) == 0) {  // "# family 3 sine3: SINE, consensus ..."
      std::istringstream f(line.substr(9));
      uint64_t family = 0;
      std::string name, kind;
      if (f >> family >> name >> kind && kind.size() > 1 && kind.back() == ',')
        class_of_family[family] = kind.substr(0, kind.size() - 1);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    uint64_t family, copy, seq_start, seq_end, file_start, file_end;
    if (f >> family >> copy >> seq_start >> seq_end >> file_start >> file_end) {
      const auto range =
          bed ? std::make_pair(seq_start, seq_end) : std::make_pair(file_start, file_end);
      auto kind = class_of_family.find(family);
      if (kind != class_of_family.end() && kind->second == "Gene") {
        gene_truth.push_back(range);
        gene_by_family[family].push_back(range);
        continue;
      }
      if (kind != class_of_family.end() && kind->second == "Segmental_duplication") {
        sd_truth.push_back(range);
        continue;
      }
      truth.push_back(range);
      if (bed) copies.push_back({seq_start, seq_end, static_cast<uint32_t>(family)});
      if (kind != class_of_family.end()) truth_by_class[kind->second].push_back(truth.back());
    }
  }
  regions = merged(regions);
  truth = merged(truth);
  // Gene exons and segmental duplications outside the planted repeats: neither planted
  // repeat bytes nor other bytes.
  const Ranges genes = subtract(merged(gene_truth), truth);
  const Ranges duplicated = merged(sd_truth);
  const Ranges sds = subtract(subtract(duplicated, truth), genes);
  const Ranges apart = united(genes, sds);
  const Ranges near_copies = widened(united(truth, apart), 50);
  const uint64_t in_regions = length(regions), planted = length(truth);
  const uint64_t hit = overlap(regions, truth);
  const uint64_t others = genome - std::min(genome, planted + length(apart));
  const uint64_t other_hit = in_regions - hit - overlap(regions, apart);
  std::printf("repeat regions: %zu, %llu bytes, %.1f%% of the genome\n", regions.size(),
              static_cast<unsigned long long>(in_regions), 100.0 * in_regions / genome);
  std::printf("planted repeat bytes in regions: %.1f%%; other bytes in regions: %.1f%%\n",
              planted ? 100.0 * hit / planted : 0.0, others ? 100.0 * other_hit / others : 0.0);
  const uint64_t far = in_regions - overlap(regions, near_copies);
  std::printf("other bytes in regions farther than 50 bases from a planted copy: %.2f%%\n",
              others ? 100.0 * far / others : 0.0);
  for (auto& [kind, ranges] : truth_by_class) {
    const Ranges joined = merged(ranges);
    std::printf("found by class: %s %.1f%%\n", kind.c_str(),
                100.0 * overlap(regions, joined) / std::max<uint64_t>(length(joined), 1));
  }
  auto share = [](uint64_t n, uint64_t of) { return of ? 100.0 * n / of : 0.0; };
  if (!gene_truth.empty()) {
    const uint64_t masked = overlap(regions, genes), all = length(genes);
    size_t over_half = 0;
    for (const auto& [family, ranges] : gene_by_family) {
      const Ranges exons = subtract(merged(ranges), truth);
      over_half += 2 * overlap(regions, exons) > length(exons);
    }
    std::printf(
        "gene family bases masked: %llu of %llu (%.1f%%), the exons of %zu families; "
        "%zu families with over half of theirs masked\n",
        static_cast<unsigned long long>(masked), static_cast<unsigned long long>(all),
        share(masked, all), gene_by_family.size(), over_half);
  }
  if (!sd_truth.empty()) {
    const uint64_t masked = overlap(regions, sds), all = length(sds);
    std::printf(
        "segmental duplication bases masked: %llu of %llu (%.1f%%), those in no planted "
        "copy nor exon\n",
        static_cast<unsigned long long>(masked), static_cast<unsigned long long>(all),
        share(masked, all));
    const Ranges inside = subtract(truth, subtract(truth, duplicated));
    std::printf("planted repeat bytes inside segmental duplications in regions: %.1f%% of %llu\n",
                share(overlap(regions, inside), length(inside)),
                static_cast<unsigned long long>(length(inside)));
  }
  if (!named.empty()) {
    // The family of each planted base: copies in order of length, the longest first, so
    // that a copy inside another keeps its own bases.
    std::sort(copies.begin(), copies.end(),
              [](const Copy& x, const Copy& y) { return x.last - x.first > y.last - y.first; });
    std::vector<uint32_t> family_at(genome, 0);
    for (const Copy& c : copies)
      for (uint64_t p = c.first; p <= c.last && p < genome; ++p) family_at[p] = c.family;
    std::map<uint32_t, std::string> by_class;
    for (const auto& [family, kind] : class_of_family) by_class[family] = kind;
    std::map<std::string, std::pair<uint64_t, uint64_t>> per_name;  // regions, bases
    for (const NamedRegion& r : named) {
      ++per_name[r.name].first;
      per_name[r.name].second += r.last - r.first + 1;
    }
    std::string top;
    for (const auto& [name, n] : per_name)
      if (top.empty() || n.first > per_name[top].first) top = name;
    std::printf("regions named right: %.1f%% by planted family, %.1f%% by class\n",
                named_right(named, family_at, {}), named_right(named, family_at, by_class));
    if (library != nullptr)
      print_region_classes(named, family_at, by_class, classes_of_names(library));
    std::printf(
        "the most frequent name, %s, takes %.1f%% of the regions and %.1f%% of their bases\n",
        top.c_str(), 100.0 * per_name[top].first / named.size(),
        in_regions ? 100.0 * per_name[top].second / in_regions : 0.0);
  }
  return 0;
}

// Compares a repeat region file with the truth file of a generated genome:
//   evaluate_regions REGIONS TRUTH GENOME_BYTES
//   evaluate_regions --bed REGIONS.bed TRUTH GENOME.fa
// Regions and planted copies are byte ranges of the FASTA file (first and last byte,
// from 0); with --bed, BED lines in record coordinates, compared in the joined sequence
// (the genome's letters, headers and line feeds left out). Prints the share of the genome
// in regions, the share of planted repeat bytes that the regions cover, and the share of
// the other bytes that they cover; then the share of the other bytes that lie in regions
// farther than 50 bases from any planted copy (the calls that no edge or gap explains),
// and, where the truth file names the class of each family ("# family N name: CLASS,"
// comment lines), the share of each class's bytes found.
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

int main(int argc, char** argv) {
  const bool bed = argc == 5 && std::string(argv[1]) == "--bed";
  if (bed) {
    ++argv;
    --argc;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: evaluate_regions REGIONS TRUTH GENOME_BYTES\n");
    return 2;
  }
  std::ifstream regions_in(argv[1]), truth_in(argv[2]);
  if (!regions_in || !truth_in) {
    std::fprintf(stderr, "evaluate_regions: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  std::map<std::string, uint64_t> offsets;
  const uint64_t genome = bed ? record_offsets(argv[3], offsets) : std::stoull(argv[3]);
  Ranges regions, truth;
  std::map<uint64_t, std::string> class_of_family;
  std::map<std::string, Ranges> truth_by_class;
  std::string line;
  while (std::getline(regions_in, line)) {
    std::istringstream f(line);
    std::string record;
    uint64_t a = 0, b = 0;
    if (bed) {
      if (f >> record >> a >> b && b > a && offsets.count(record) != 0)
        regions.push_back({offsets[record] + a, offsets[record] + b - 1});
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
      truth.push_back(bed ? std::make_pair(seq_start, seq_end) : std::make_pair(file_start, file_end));
      auto kind = class_of_family.find(family);
      if (kind != class_of_family.end()) truth_by_class[kind->second].push_back(truth.back());
    }
  }
  regions = merged(regions);
  truth = merged(truth);
  const Ranges near_copies = widened(truth, 50);
  const uint64_t in_regions = length(regions), planted = length(truth);
  const uint64_t hit = overlap(regions, truth);
  std::printf("repeat regions: %zu, %llu bytes, %.1f%% of the genome\n", regions.size(),
              static_cast<unsigned long long>(in_regions), 100.0 * in_regions / genome);
  std::printf("planted repeat bytes in regions: %.1f%%; other bytes in regions: %.1f%%\n",
              planted ? 100.0 * hit / planted : 0.0,
              genome > planted ? 100.0 * (in_regions - hit) / (genome - planted) : 0.0);
  const uint64_t far = in_regions - overlap(regions, near_copies);
  std::printf("other bytes in regions farther than 50 bases from a planted copy: %.2f%%\n",
              genome > planted ? 100.0 * far / (genome - planted) : 0.0);
  for (auto& [kind, ranges] : truth_by_class) {
    const Ranges joined = merged(ranges);
    std::printf("found by class: %s %.1f%%\n", kind.c_str(),
                100.0 * overlap(regions, joined) / std::max<uint64_t>(length(joined), 1));
  }
  return 0;
}

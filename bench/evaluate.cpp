// Compares a repeat region file with the truth file of a generated genome:
//   evaluate_regions REGIONS TRUTH GENOME_BYTES
//   evaluate_regions --bed REGIONS.bed TRUTH GENOME.fa
// Regions and planted copies are byte ranges of the FASTA file (first and last byte,
// from 0); with --bed, BED lines in record coordinates, compared in the joined sequence
// (the genome's letters, headers and line feeds left out). Prints the share of the genome in regions, the share of planted repeat bytes
// that the regions cover, and the share of the other bytes that they cover.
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
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    uint64_t family, copy, seq_start, seq_end, file_start, file_end;
    if (f >> family >> copy >> seq_start >> seq_end >> file_start >> file_end)
      truth.push_back(bed ? std::make_pair(seq_start, seq_end) : std::make_pair(file_start, file_end));
  }
  regions = merged(regions);
  truth = merged(truth);
  const uint64_t in_regions = length(regions), planted = length(truth);
  const uint64_t hit = overlap(regions, truth);
  std::printf("repeat regions: %zu, %llu bytes, %.1f%% of the genome\n", regions.size(),
              static_cast<unsigned long long>(in_regions), 100.0 * in_regions / genome);
  std::printf("planted repeat bytes in regions: %.1f%%; other bytes in regions: %.1f%%\n",
              planted ? 100.0 * hit / planted : 0.0,
              genome > planted ? 100.0 * (in_regions - hit) / (genome - planted) : 0.0);
  return 0;
}

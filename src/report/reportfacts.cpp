// The figures behind the JSON summary and the HTML report of `mask`.
#include "report/reportfacts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/oligocode.h"

namespace {

constexpr uint64_t kDensityBinsWanted = 400;
constexpr uint64_t kSmallestDensityBin = 100;

// The count spectrum of sequence without repeats: each of the `pairs` complementary pairs
// of oligos is seen a Poisson number of times with mean `mean`.
std::vector<std::pair<uint64_t, double>> poisson_spectrum(double pairs, double mean) {
  std::vector<std::pair<uint64_t, double>> out;
  if (!(mean > 0) || !(pairs > 0)) return out;
  const double log_pairs = std::log(pairs), log_mean = std::log(mean);
  // From the mode on, the expected numbers only fall.
  const auto mode = static_cast<uint64_t>(mean);
  for (uint64_t c = 2;; ++c) {
    const double x = static_cast<double>(c);
    const double expected = std::exp(log_pairs + x * log_mean - mean - std::lgamma(x + 1));
    if (expected >= 1) out.push_back({c, expected});
    else if (c > mode) break;
  }
  return out;
}

}  // namespace

uint64_t density_bin_letters(uint64_t longest_record) {
  const uint64_t wanted = std::max<uint64_t>(longest_record / kDensityBinsWanted, 1);
  for (uint64_t power = 1;; power *= 10)
    for (uint64_t step : {1, 2, 5})
      if (step * power >= std::max(wanted, kSmallestDensityBin)) return step * power;
}

namespace {

// Bases and regions of each record and of each cloud.
void count_regions(ReportFacts& f, const PackedGenome& genome, const MaskReport& report) {
  f.record_bases.assign(genome.records().size(), 0);
  f.record_regions.assign(genome.records().size(), 0);
  f.cloud_bases.assign(report.clouds.size() + 1, 0);
  f.cloud_regions.assign(report.clouds.size() + 1, 0);
  for (const RepeatRegion& r : report.regions) {
    f.record_bases[r.record] += r.end - r.start;
    ++f.record_regions[r.record];
    if (r.low_complexity) continue;  // found by their letters, not by clouds
    f.cloud_bases[static_cast<size_t>(r.cloud)] += r.end - r.start;
    ++f.cloud_regions[static_cast<size_t>(r.cloud)];
  }
}

void order_records_and_clouds(ReportFacts& f, const std::vector<GenomeRecord>& records) {
  f.records_by_length.resize(records.size());
  std::iota(f.records_by_length.begin(), f.records_by_length.end(), size_t{0});
  std::stable_sort(f.records_by_length.begin(), f.records_by_length.end(),
                   [&](size_t a, size_t b) { return records[a].length > records[b].length; });
  for (size_t c = 1; c < f.cloud_bases.size(); ++c)
    if (f.cloud_regions[c] != 0) f.named_clouds.push_back(c);
  std::sort(f.named_clouds.begin(), f.named_clouds.end(), [&](size_t a, size_t b) {
    return f.cloud_bases[a] != f.cloud_bases[b] ? f.cloud_bases[a] > f.cloud_bases[b] : a < b;
  });
}

// The share of each bin of record r in regions; the regions of r start at `first`.
RecordDensity record_density(size_t r, uint64_t length, uint64_t bin_letters,
                             const std::vector<RepeatRegion>& regions, size_t first) {
  RecordDensity d{r, std::vector<double>((length + bin_letters - 1) / bin_letters, 0.0)};
  for (size_t g = first; g < regions.size() && regions[g].record == r; ++g)
    for (uint64_t p = regions[g].start; p < regions[g].end;) {
      const uint64_t bin = p / bin_letters;
      const uint64_t to = std::min(regions[g].end, (bin + 1) * bin_letters);
      d.shares[bin] += static_cast<double>(to - p);
      p = to;
    }
  for (size_t b = 0; b < d.shares.size(); ++b) {
    const uint64_t from = b * bin_letters;
    d.shares[b] /= static_cast<double>(std::min(length, from + bin_letters) - from);
  }
  return d;
}

// Density along the largest records, all in bins of one size.
void gather_densities(ReportFacts& f, const std::vector<GenomeRecord>& records,
                      const std::vector<RepeatRegion>& regions) {
  const size_t shown = std::min(kDensityRecords, records.size());
  if (shown == 0 || records[f.records_by_length[0]].length == 0) return;
  f.density_bin = density_bin_letters(records[f.records_by_length[0]].length);
  // The first region of each record, or of a later one; regions come in record order.
  std::vector<size_t> first_region(records.size() + 1, regions.size());
  for (size_t i = regions.size(); i-- > 0;) first_region[regions[i].record] = i;
  for (size_t r = records.size(); r-- > 0;)
    first_region[r] = std::min(first_region[r], first_region[r + 1]);
  for (size_t i = 0; i < shown; ++i) {
    const size_t r = f.records_by_length[i];
    if (records[r].length == 0) break;
    f.densities.push_back(
        record_density(r, records[r].length, f.density_bin, regions, first_region[r]));
  }
}

// Clouds by their number of members, in bins 1, 2-3, 4-7, ... up to the largest cloud.
std::vector<CloudSizeBin> cloud_size_bins(const std::vector<CloudSummary>& clouds) {
  std::vector<CloudSizeBin> bins;
  for (const CloudSummary& cloud : clouds) {
    size_t bin = 0;
    while ((uint64_t{2} << bin) <= cloud.members) ++bin;
    while (bins.size() <= bin) {
      const uint64_t from = uint64_t{1} << bins.size();
      bins.push_back({from, 2 * from - 1, 0});
    }
    ++bins[bin].clouds;
  }
  return bins;
}

}  // namespace

ReportFacts gather_report_facts(const PackedGenome& genome, const MaskReport& report) {
  ReportFacts f;
  count_regions(f, genome, report);
  order_records_and_clouds(f, genome.records());
  gather_densities(f, genome.records(), report.regions);
  f.cloud_sizes = cloud_size_bins(report.clouds);
  if (report.k > 0)
    f.random_spectrum = poisson_spectrum(static_cast<double>(code_space(report.k)) / 2.0,
                                         report.choice.mean_expected);
  return f;
}

// The figures that the summary and the page share, against the same figures worked out
// plainly: a letter at a time, a record and a cloud at a time, the Poisson law term by
// term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "report/report_fixture.h"
#include "report/reportfacts.h"

using reporttest::SmallReport;

namespace {

ReportFacts plain_facts(const PackedGenome& genome, const MaskReport& report) {
  const std::vector<GenomeRecord>& records = genome.records();
  ReportFacts f;
  for (size_t r = 0; r < records.size(); ++r) {
    uint64_t bases = 0, regions = 0;
    for (const RepeatRegion& g : report.regions)
      if (g.record == r) bases += g.end - g.start, ++regions;
    f.record_bases.push_back(bases);
    f.record_regions.push_back(regions);
  }
  // Regions of low complexity belong to no cloud, not even to "none".
  for (size_t c = 0; c <= report.clouds.size(); ++c) {
    uint64_t bases = 0, regions = 0;
    for (const RepeatRegion& g : report.regions)
      if (!g.low_complexity && static_cast<size_t>(g.cloud) == c)
        bases += g.end - g.start, ++regions;
    f.cloud_bases.push_back(bases);
    f.cloud_regions.push_back(regions);
  }
  std::vector<std::pair<int64_t, size_t>> by_length;
  for (size_t r = 0; r < records.size(); ++r)
    by_length.push_back({-static_cast<int64_t>(records[r].length), r});
  std::sort(by_length.begin(), by_length.end());
  for (const auto& [minus_length, r] : by_length) f.records_by_length.push_back(r);
  std::vector<std::pair<int64_t, size_t>> by_bases;
  for (size_t c = 1; c <= report.clouds.size(); ++c)
    if (f.cloud_regions[c] > 0) by_bases.push_back({-static_cast<int64_t>(f.cloud_bases[c]), c});
  std::sort(by_bases.begin(), by_bases.end());
  for (const auto& [minus_bases, c] : by_bases) f.named_clouds.push_back(c);

  // Each letter of a region marked, then each bin's marks counted.
  f.density_bin = 100;  // the longest record has 450 letters: at most about 400 bins of 100
  for (size_t i = 0; i < std::min(kDensityRecords, records.size()); ++i) {
    const size_t r = f.records_by_length[i];
    if (records[r].length == 0) break;
    std::vector<bool> in_region(records[r].length, false);
    for (const RepeatRegion& g : report.regions)
      if (g.record == r)
        for (uint64_t p = g.start; p < g.end; ++p) in_region[p] = true;
    RecordDensity d{r, {}};
    for (uint64_t from = 0; from < records[r].length; from += f.density_bin) {
      const uint64_t to = std::min(records[r].length, from + f.density_bin);
      d.shares.push_back(
          static_cast<double>(std::count(in_region.begin() + from, in_region.begin() + to, true)) /
          static_cast<double>(to - from));
    }
    f.densities.push_back(d);
  }

  uint64_t largest = 0;
  for (const CloudSummary& cloud : report.clouds) largest = std::max(largest, cloud.members);
  for (uint64_t from = 1; from <= largest; from *= 2) {
    CloudSizeBin bin{from, 2 * from - 1, 0};
    for (const CloudSummary& cloud : report.clouds)
      bin.clouds += cloud.members >= bin.from && cloud.members <= bin.to;
    f.cloud_sizes.push_back(bin);
  }
  return f;
}

// Each of the 4^k / 2 pairs is seen a Poisson number of times; the counts from 2 whose
// expected number of pairs is at least one.
std::vector<std::pair<uint64_t, double>> plain_random_spectrum(int k, double mean) {
  std::vector<std::pair<uint64_t, double>> out;
  const double pairs = std::pow(4.0, k) / 2;
  double p = std::exp(-mean);  // of being seen 0 times
  for (uint64_t c = 1; c <= 2000; ++c) {
    p *= mean / static_cast<double>(c);
    if (c >= 2 && pairs * p >= 1) out.push_back({c, pairs * p});
  }
  return out;
}

void expect_spectrum(const std::vector<std::pair<uint64_t, double>>& got,
                     const std::vector<std::pair<uint64_t, double>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-9 * want[i].second) << got[i].first;
  }
}

}  // namespace

TEST(ReportFacts, TheFiguresOfTheSmallReportAreThoseWorkedOutPlainly) {
  const SmallReport s;
  const ReportFacts got = gather_report_facts(s.genome, s.report);
  const ReportFacts want = plain_facts(s.genome, s.report);

  EXPECT_EQ(got.record_bases, want.record_bases);
  EXPECT_EQ(got.record_regions, want.record_regions);
  EXPECT_EQ(got.cloud_bases, want.cloud_bases);
  EXPECT_EQ(got.cloud_regions, want.cloud_regions);
  EXPECT_EQ(got.records_by_length, want.records_by_length);
  EXPECT_EQ(got.named_clouds, want.named_clouds);
  EXPECT_EQ(got.density_bin, want.density_bin);
  ASSERT_EQ(got.densities.size(), want.densities.size());
  for (size_t i = 0; i < got.densities.size(); ++i) {
    EXPECT_EQ(got.densities[i].record, want.densities[i].record) << i;
    ASSERT_EQ(got.densities[i].shares.size(), want.densities[i].shares.size()) << i;
    for (size_t b = 0; b < got.densities[i].shares.size(); ++b)
      EXPECT_NEAR(got.densities[i].shares[b], want.densities[i].shares[b], 1e-12) << i << " " << b;
  }
  ASSERT_EQ(got.cloud_sizes.size(), want.cloud_sizes.size());
  for (size_t i = 0; i < got.cloud_sizes.size(); ++i)
    EXPECT_EQ(
        std::tie(got.cloud_sizes[i].from, got.cloud_sizes[i].to, got.cloud_sizes[i].clouds),
        std::tie(want.cloud_sizes[i].from, want.cloud_sizes[i].to, want.cloud_sizes[i].clouds))
        << i;
  expect_spectrum(got.random_spectrum,
                  plain_random_spectrum(s.report.k, s.report.choice.mean_expected));

  // The fixture holds the cases that the plain reading has to get right: ties of length
  // (file order) and of cloud bases (the lower number), an empty record without a density,
  // a low-complexity region outside every cloud, and size bins left empty between others.
  EXPECT_EQ(want.records_by_length, (std::vector<size_t>{1, 0, 2, 3}));
  EXPECT_EQ(want.named_clouds, (std::vector<size_t>{2, 1, 3, 5}));
  EXPECT_EQ(want.densities.size(), 3u);
  EXPECT_EQ(want.cloud_regions[0], 1u);
  EXPECT_EQ(want.cloud_sizes[3].clouds, 0u);
}

// The spectrum of sequence without repeats, for a mean below one (the terms only fall), a
// mean of 30 (the first terms below one pair, then a peak far above it), and no mean or
// no k (nothing to show).
TEST(ReportFacts, TheRandomSpectrumIsThePoissonLawWhereItReachesOnePair) {
  const struct {
    int k;
    double mean;
    size_t least;  // counts at least
  } cases[] = {{6, 0.75, 4}, {6, 30, 20}, {11, 2.5, 8}, {6, 0, 0}, {0, 3, 0}};
  SmallReport s;
  for (const auto& c : cases) {
    s.report.k = c.k;
    s.report.choice.mean_expected = c.mean;
    const ReportFacts facts = gather_report_facts(s.genome, s.report);
    SCOPED_TRACE(testing::Message() << "k " << c.k << ", mean " << c.mean);
    if (c.k == 0) {
      EXPECT_TRUE(facts.random_spectrum.empty());
      continue;
    }
    expect_spectrum(facts.random_spectrum, plain_random_spectrum(c.k, c.mean));
    EXPECT_GE(facts.random_spectrum.size(), c.least);
  }
}

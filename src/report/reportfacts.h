// What the JSON summary and the HTML report of `mask` show, worked out once from the job's
// results so that both say the same: per-record and per-cloud totals, the repeat density
// along the largest records, the distribution of cloud sizes and the count spectrum that
// sequence without repeats would have.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "io/fastagenome.h"
#include "report/maskreport.h"

// Records shown one by one in the report's table and bar chart (the largest first); the
// rest are summed in one line. The density plots take the largest few.
inline constexpr size_t kListedRecords = 40;
inline constexpr size_t kDensityRecords = 24;
// Clouds listed in the report's table, the most bases first.
inline constexpr size_t kListedClouds = 25;

struct RecordDensity {
  size_t record = 0;           // index in the genome
  std::vector<double> shares;  // share of each bin's letters in regions, 0 to 1
};

struct CloudSizeBin {
  uint64_t from = 0, to = 0;  // members, both included
  uint64_t clouds = 0;
};

struct ReportFacts {
  std::vector<uint64_t> record_bases, record_regions;  // by record index
  std::vector<size_t> records_by_length;               // longest first, file order on ties
  // Clouds that name at least one region, the most bases first (numbers from 1); index 0
  // of the two totals holds the regions without a cloud.
  std::vector<size_t> named_clouds;
  std::vector<uint64_t> cloud_bases, cloud_regions;
  uint64_t density_bin = 0;              // letters per bin
  std::vector<RecordDensity> densities;  // of the largest records, longest first
  std::vector<CloudSizeBin> cloud_sizes;  // every cloud; bins 1, 2-3, 4-7, ...
  // Expected number of oligos (complementary pairs) seen `count` times in sequence of the
  // genome's size without repeats, where that is at least one oligo: [count, number].
  std::vector<std::pair<uint64_t, double>> random_spectrum;
};

ReportFacts gather_report_facts(const PackedGenome& genome, const MaskReport& report);

// Letters per density bin: a round number (1, 2 or 5 times a power of ten, at least 100)
// that cuts the longest record into at most about 400 bins.
uint64_t density_bin_letters(uint64_t longest_record);

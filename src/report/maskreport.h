// What the `mask` job chose and found: the one record its outputs are written from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cloudrecords.h"
#include "core/masksettings.h"
#include "library/familylibrary.h"
#include "library/librarysearch.h"
#include "library/regionnames.h"
#include "mask/totals.h"
#include "scan/repeatregion.h"
#include "scan/segments.h"
#include "thresholds/classchoice.h"

struct StageFigures {
  std::string name;
  double seconds = 0;
  double peak_mib = 0;  // of the process, up to the end of the stage
};

// Where the outputs come from: the run as the user gave it.
struct Provenance {
  std::string command_line;
  std::string started;  // UTC, ISO 8601
  int threads = 0;
};

struct MaskReport {
  std::string genome;  // the path as given
  Provenance provenance;
  int k = 0;
  bool k_given = false;
  uint64_t windows = 0;       // valid windows of k letters
  RegionCallRule calls;       // the window rule, or the segmentation
  SegmentModel model;         // of the segmentation
  ClassChoice choice;
  std::vector<std::pair<uint64_t, uint64_t>> spectrum;  // [count, oligos], ascending
  std::vector<CloudSummary> clouds;  // cloud n at index n - 1
  std::vector<RepeatRegion> regions;
  bool library_pass = false;           // the genome searched against the library
  bool sensitive_search = false;       // with the shorter seeds of --sensitive
  std::vector<LibraryHit> alignments;  // of that search, by the regions' index
  std::vector<RepeatFamily> families;    // family n at index n - 1, the most bases first
  std::vector<FamilyConsensus> library;  // the consensus of family n at index n - 1
  uint64_t flagged_positions = 0;
  bool low_complexity_pass = false;  // --dust
  // --for-gene-annotation: the regions of host gene families and segmental duplications
  // left out, and their bases.
  bool for_gene_annotation = false;
  uint64_t spared_regions = 0, spared_bases = 0;
  RegionTotals totals;               // of the regions as written
  std::vector<StageFigures> stages;
};

// The settings of `oligocloud mask`: one record that a front end fills and the engine
// reads. Where a value is 0 the engine chooses it from the data, and says so in what it
// returns, so that nothing downstream needs these settings to learn what was given.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"

// The result files and where they go. An empty path writes no such file, except the BED
// file, which then goes to standard output.
struct MaskOutputFiles {
  std::string bed_file;
  std::string gff3_file;
  std::string masked_file;  // gzip when it ends in ".gz"
  std::string json_file;
  std::string html_file;  // the report to look at
  std::string histo_file;
  std::string library_file;  // the families' consensi, FASTA
  std::string out_file;      // the regions as the .out table of alignment-based maskers
  std::string tbl_file;      // the summary per class, as their .tbl
  std::string keep_dir;  // the count, cloud and assignment files of the control-file run
  bool hard_mask = false;
  bool keep_case = false;  // lower case of the input stays lower case in the masked genome
};

struct MaskSettings {
  std::string genome;  // FASTA, plain or gzip
  std::string command_line;  // as the user gave it, for the provenance of the outputs
  MaskOutputFiles outputs;
  bool quiet = false;

  // 0 where the value is chosen from the data.
  int k = 0;
  int core_threshold = 0;   // "ENDTHRESHOLD"
  ClassThresholds classes;  // "STEP1THRESHOLD", "STEP2THRESHOLD", "STEP3THRESHOLD"
  // Regions are called by segmenting the evidence of the positions unless --window or
  // --percent is given; then by the window rule, the other value at its default.
  int window = 0;    // "WindowSize"; 0: not given
  int percent = -1;  // "PercentCutoff"; -1: not given
  // Per cent of all possible oligos that the widened presence table may hold; above it,
  // thresholds chosen from the data are raised.
  double max_share = 10.0;
  // A repeat library the user brings (FASTA, plain or gzip; library/givenlibrary.h): its
  // entries are searched and name regions under their own names and classes, beside the
  // families built from the genome, whose entries that repeat a given one are dropped.
  std::string given_library;
  // No library is built from the genome: the regions are those of the scan and the
  // search, named by the given library alone (needs given_library).
  bool only_library = false;
  // The genome is searched against the family library for the copies too diverged for
  // the scan, unless this is set.
  bool no_library_pass = false;
  // The search takes shorter seeds, which find more of the copies 20% to 30% diverged
  // from their consensus, in about twice the search's time (--sensitive).
  bool sensitive = false;
  // Low-complexity stretches (by the symmetric DUST score) are masked too, as their own
  // regions, where no repeat region holds them.
  bool dust = false;
  // For gene annotation: host gene families and segmental duplications are not masked.
  bool for_gene_annotation = false;
  // Bytes of memory the job sizes its tables for at most (--memory); 0: the smaller of the
  // free memory and the room under the job's cgroup limit.
  uint64_t memory_bytes = 0;
  int threads = 0;  // 0: OLIGOCLOUD_THREADS, else every usable core
};

// Per cent of all possible oligos that the table may hold (members and their neighbours
// one substitution away included) with the neighbours two or three substitutions away
// added, when regions are called by segmenting the evidence.
inline constexpr double kWideNeighbourShare = 3.0;

inline constexpr int kDefaultWindow = 100;
inline constexpr int kDefaultPercent = 50;

// How regions are called: by the window rule (window and per cent) or, when `window` is
// 0, by segmenting the evidence.
struct RegionCallRule {
  int window = 0;
  int percent = 0;
  bool segments() const { return window == 0; }
};

inline RegionCallRule region_call_rule(const MaskSettings& m) {
  if (m.window == 0 && m.percent < 0) return {};
  return {m.window != 0 ? m.window : kDefaultWindow, m.percent >= 0 ? m.percent : kDefaultPercent};
}

// Letters of the shortest and longest oligos `mask` works with.
inline constexpr int kMaskMinLength = 3;
inline constexpr int kMaskMaxLength = kMaxCloudLength;

// The command line of `oligocloud mask`: its settings, their defaults, and the help text.
#pragma once

#include <span>
#include <string>

#include "core/settings.h"

struct MaskSettings {
  std::string genome;       // FASTA, plain or gzip
  std::string bed_file;     // empty: standard output
  std::string gff3_file;    // empty: none, and so for the other outputs
  std::string masked_file;  // gzip when it ends in ".gz"
  std::string json_file;
  std::string html_file;  // the report to look at
  std::string histo_file;
  std::string keep_dir;  // the count, cloud and assignment files of the control-file run
  bool hard_mask = false;
  bool quiet = false;

  // 0 where the value is chosen from the data.
  int k = 0;
  int core_threshold = 0;    // "ENDTHRESHOLD"
  ClassThresholds classes;   // "STEP1THRESHOLD", "STEP2THRESHOLD", "STEP3THRESHOLD"
  int window = 100;          // "WindowSize"
  int percent = 50;          // "PercentCutoff"
  // Per cent of all possible oligos that the widened presence table may hold; above it,
  // thresholds chosen from the data are raised.
  double max_share = 10.0;
  int threads = 0;  // 0: OLIGOCLOUD_THREADS, else every usable core
};

// Letters of the shortest and longest oligos `mask` works with.
inline constexpr int kMaskMinLength = 3;
inline constexpr int kMaskMaxLength = kMaxCloudLength;

enum class MaskCommand { run, help, version };

struct MaskArguments {
  MaskCommand command = MaskCommand::run;
  MaskSettings settings;
  std::string error;  // a usage error, naming the option
};

// Reads the arguments that follow "mask".
MaskArguments parse_mask_arguments(std::span<char* const> args);

extern const char kMaskUsage[];

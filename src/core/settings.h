// The settings of a run: one record for all three stages, filled by a front end, and the
// limits that the stages put on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/oligocode.h"

// Counting names the count files of long oligos with two digits of the length.
inline constexpr int kMaxCountedLength = 99;
// Up to this length counting keeps one counter per possible oligo.
inline constexpr int kMaxDirectLength = 13;
// Cloud construction and dissection index tables by 32-bit oligo codes.
inline constexpr int kMaxCloudLength = kMaxCodeLength;
// Below this many new bytes per chunk, reading a genome in chunks takes many small steps.
inline constexpr uint64_t kSmallChunkStep = 1000;

// Lowest counts of the classes of assigned oligos, which dissection widens by one (C), two
// (B) or three (A) substitutions. An oligo takes the first class, in the order A, B, C,
// whose lowest count it reaches.
struct ClassThresholds {
  int c = 0;  // "STEP1THRESHOLD"
  int b = 0;  // "STEP2THRESHOLD"
  int a = 0;  // "STEP3THRESHOLD"
};

struct RunSettings {
  std::string control_file;  // read, not written: no output may replace it

  // The stages ("CALCOUNTS", "GETORVELS", "DISSECTION"), run in this order.
  bool run_counting = false;
  bool run_clouds = false;
  bool run_dissection = false;

  int k = 0;                  // "OligoSize": the oligo length
  int chunk_bytes = 0;        // "CALCHUNCKSIZE": bytes read at a time by counting and the scan
  uint64_t genome_bytes = 0;  // "GENOMESIZE": bytes of a genome to process at most

  // Counting.
  std::string count_genome;  // "CountGenome": the FASTA genome to count
  std::string count_file;    // "OligoSets": written by counting, read by cloud construction
  size_t batch_limit = 0;    // counters (or prefixes) held at once; 0: as memory allows
  unsigned threads = 1;  // of the long stages; the output is the same for any number

  // Cloud construction.
  int core_threshold = 0;       // "ENDTHRESHOLD": lowest count of a cloud core
  ClassThresholds classes;      // classes.c is also the lowest count of a cloud member
  std::string info_file;        // "MaincloudsInfo": one line per main cloud
  std::string assignment_file;  // "MaincloudsAssign": read back by dissection

  // Dissection.
  std::string genome_input;     // "GenomeInput": the file scanned byte for byte
  int window = 0;               // "WindowSize": positions of the repeat window
  int percent = 0;              // "PercentCutoff": flagged share of a repeat window
  std::string annotation_file;  // "CloudAnnotation"
  std::string region_file;      // "RepeatRegion"
};

// The lowest count of an oligo that cloud construction reads: the smaller of
// "STEP1THRESHOLD" and "ENDTHRESHOLD".
inline int reading_threshold(const RunSettings& s) {
  return s.classes.c < s.core_threshold ? s.classes.c : s.core_threshold;
}

// Empty when the values of the switched-on stages can work, otherwise what is wrong,
// naming the control key.
std::string check_values(const RunSettings& s);

// New bytes per chunk read: the chunk less the k - 1 bytes it shares with the one before.
inline uint64_t chunk_step(const RunSettings& s) {
  return static_cast<uint64_t>(s.chunk_bytes) - static_cast<uint64_t>(s.k) + 1;
}

// Genome dissection: the assigned oligos are loaded into a presence table and widened by
// their substitution neighbours, then the genome is scanned oligo by oligo; a 0/1 flag per
// position goes to the cloud annotation file, and the stretches where a sliding window
// holds enough flagged positions go to the repeat region file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bittables.h"
#include "readfile.h"

// One assigned oligo: its code, exactly as the assignment file writes it, and its cloud.
struct cloud_type2 {
  uint32_t index = 0;
  int32_t cloud = 0;
};

// The assigned oligos by count: class A (at least "STEP3THRESHOLD") is widened by up to
// three substitutions, B (at least "STEP2THRESHOLD") by two, C (at least
// "STEP1THRESHOLD") by one. Each array is sorted by code.
struct CloudClasses {
  std::vector<cloud_type2> a, b, c;
};

inline constexpr char kCloudAssignMissing[] = "Can not find the cloud assign file.\n";
inline constexpr char kGenomeMissing[] = "Can not find the genome file.\n";
inline constexpr char kScanError[] = "Genome Annotation and Repeat Region Identification Error.";

// Load the assignment file ("<oligo> <cloud> <count>" lines) into the table, both strands
// of every line, and sort the oligos into the classes by count. A line that cannot be read
// is an error naming the file and the line. readmainclouds1 fills a bit_vector of 4^k bits
// (k up to 15), readmainclouds the bit_matrix (k = 16). False after printing the failure.
bool readmainclouds1(const std::string& pchMainCloudassign, bit_vector& PatternVector,
                     CloudClasses& classes, int size, int m_nStep1, int m_nStep2, int m_nStep3);
bool readmainclouds(const std::string& pchMainCloudassign, bit_matrix& PatternMatrix,
                    CloudClasses& classes, int size, int m_nStep1, int m_nStep2, int m_nStep3);

// Enter in the table every oligo within the class's reach of an assigned oligo of class
// A, B or C or of its reverse complement. Only set bits; the widening does not chain.
void buildaccessaryorvel1(bit_vector& PatternVector, const CloudClasses& classes, int size);
void buildaccessaryorvel(bit_matrix& PatternMatrix, const CloudClasses& classes, int size);

// Scan the first `m_nGenomesize` bytes of `pchGenome` byte for byte and write the cloud
// annotation file and the repeat region file (each replaced as a whole when complete).
// A window of `windowsize` positions is a repeat window when
// 100 x (flagged positions) >= `percent` x `windowsize`. False after printing a failure.
bool GenomeScanAndIdentify1(const std::string& pchGenome, const std::string& pchOutfile,
                            const std::string& pchRegionfile, const bit_vector& PatternVector,
                            int size, int windowsize, int percent, int m_nChunksize,
                            uint64_t m_nGenomesize);
bool GenomeScanAndIdentify(const std::string& pchGenome, const std::string& pchOutfile,
                           const std::string& pchRegionfile, const bit_matrix& PatternMatrix,
                           int size, int windowsize, int percent, int m_nChunksize,
                           uint64_t m_nGenomesize);

// The repeat regions of a sequence of position flags. Oligo numbers count the positions
// from 1; a region runs from the first oligo of the window that opened it to the last
// letter of the last flagged oligo before it closed (its number + k - 2, the byte offset
// of that letter). A region that opens no later than one past the end of the pending one
// merges with it. A region still open at the end closes at the last flagged oligo.
class RegionTracker {
 public:
  RegionTracker(int k, int windowsize, int percent);
  // The flags of the next positions; appends a region line to `out` for each region that
  // is settled.
  void feed(const uint8_t* flags, size_t n, std::string& out);
  void feed(uint8_t flag, std::string& out);
  // Settles the open and the pending region and appends the total.
  void finish(std::string& out);

 private:
  static constexpr size_t kSkipAtLeast = 8;
  void push(uint8_t flag);
  bool change(bool repeat, std::string& out);  // opens or closes a region
  void settle(std::string& out);

  int64_t k_, window_;
  int64_t threshold_;          // flagged entries that make a repeat window
  std::vector<uint8_t> ring_;  // the flags of the window, oldest at slot_
  size_t slot_ = 0;
  int64_t flagged_ = 0;       // flagged entries in the window
  int64_t icount_ = 0;        // positions so far
  int64_t last_flagged_ = 0;  // number of the last flagged position
  int64_t iStart_ = 0, iEnd_ = 0, iFormerStart_ = 0, iFormerEnd_ = 0;
  int64_t totalsize_ = 0;
};

// Writes position flags as annotation tokens, "1 " or "0 ", with a line feed before the
// token of every chunk position that is a positive multiple of 50.
class AnnotationWriter {
 public:
  explicit AnnotationWriter(ReplacingFile& out) : out_(out), buffer_(size_t{1} << 20) {}
  // Flags of chunk positions first .. first + n - 1.
  bool write(const uint8_t* flags, size_t n, uint64_t first);
  bool flush();

 private:
  static constexpr uint64_t kTokensPerLine = 50;
  ReplacingFile& out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// Cloud construction: the oligos of the count file whose counts pass the reading threshold
// are grouped into main clouds around high-count cores, and written to the main clouds
// information file and the main cloud assignment file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One oligo taking part in main cloud building.
struct cloud_type3 {
  uint32_t index = 0;      // oligo code
  uint32_t number = 0;     // count, as read from the count file
  int32_t cloud = 0;       // main cloud number from 1; 0 for none
  bool extension = false;  // its neighbourhood has been searched for members
};

inline constexpr char kRepeatFileMissing[] = "Can not find the repeat file.\n";
inline constexpr char kOpenWordCountError[] = "Open word count file error.";

// The reading threshold: the smaller of "STEP1THRESHOLD" and "ENDTHRESHOLD".
inline int reading_threshold(int m_nStep1, int m_nEndthreshold) {
  return m_nStep1 < m_nEndthreshold ? m_nStep1 : m_nEndthreshold;
}

// First pass over the count file: `number1` receives the number of oligos whose count is
// at least the reading threshold and that are no simple sequence repeat (period 1 to 4).
// A line that cannot be read is an error naming the file and the line. Returns false
// after printing the failure.
bool readrepeatnumber(const std::string& pchrepeatfile, size_t& number1, int size, int m_nStep1,
                      int m_nEndthreshold);

// Second pass: fills `repeats1` (resized to `number1`) with the same oligos, in file
// order. A file that no longer holds exactly `number1` of them is an error.
bool readmainoligos(const std::string& pchrepeatfile, std::vector<cloud_type3>& repeats1,
                    size_t number1, int size, int m_nStep1, int m_nEndthreshold);

// Builds the main clouds in `repeats1` (left sorted by code) and writes the information
// file: "<cloud>\t<oligos>\t<sum of counts>\t<core>\n" per cloud. Cores are taken in
// descending count, equal counts in ascending code. Returns false after printing.
bool buildmainorvel(std::vector<cloud_type3>& repeats1, const std::string& pchOutput, int size,
                    int m_nEndthreshold);

// Writes the assignment file: "<oligo> <cloud> <count>\n" per read oligo, in descending
// count, equal counts in ascending code (`repeats1` is left in that order).
bool outputmainclouds(std::vector<cloud_type3>& repeats1, const std::string& pchResult, int size);

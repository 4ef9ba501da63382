// The counting driver, and the pieces that every counting method shares: its side files,
// the chunked reading of the normalised genome, and the timing line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "genomehandle.h"
#include "oligocode.h"
#include "readfile.h"

// Read the counting settings from the control file and, when "CALCOUNTS" is on, count the
// oligos of length "OligoSize" with the method that the length selects. Returns 1 when
// counting succeeded or is switched off, -1 when the control file or the counting failed
// (the failure is printed).
int calculatecounts(const std::string& pchControlfile);

// Open the side files of a counting run on `genome`: the normalised copy of the given
// variant (made when missing; its name goes to `normalised`) and the ".rt" time log, for
// appending. Refuses a count file or time log that would overwrite the genome or its
// normalised copy. Returns null after printing the failure.
FilePtr open_counting_files(const std::string& genome, const std::string& countfile,
                            Normalised variant, std::string& normalised, OutputFile& timelog);

// Number of windows of k letters in the first `genome_size` bytes of `file`, at most.
uint64_t window_bound(FILE* file, uint64_t genome_size, int k);

// Appends "Retrieving time Taken Size <k>: <seconds> seconds\n" to the time log, the
// processor time since `start` in whole seconds.
bool write_timing_line(OutputFile& timelog, int k, std::clock_t start);

// Writes the lines of an oligo count file, "<k letters> <count>\n", through a large
// buffer into a file that appears only when complete.
class CountFileWriter {
 public:
  explicit CountFileWriter(int k) : k_(k), buffer_(kFlushAt + 64) {}
  bool open(const std::string& path) { return out_.open(path); }
  bool add(uint32_t code, uint64_t count) {
    char* p = buffer_.data() + used_;
    indextopattern(p, code, k_);
    p += k_;
    *p++ = ' ';
    p = append_decimal(p, count);
    *p++ = '\n';
    used_ = static_cast<size_t>(p - buffer_.data());
    return used_ < kFlushAt || flush();
  }
  bool commit() { return flush() && out_.commit(); }

 private:
  bool flush() {
    const bool ok = out_.write(buffer_.data(), used_);
    used_ = 0;
    return ok;
  }
  static constexpr size_t kFlushAt = size_t{1} << 20;
  int k_;
  ReplacingFile out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

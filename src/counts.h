// The counting driver, and the pieces that every counting method shares: its side files,
// the chunked reading of the normalised genome, and the timing line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "genomehandle.h"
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

// Sizes `buffer` to `chunk` bytes; false after printing the failure.
bool allocate_chunk_buffer(std::vector<char>& buffer, int chunk);

// Appends "Retrieving time Taken Size <k>: <seconds> seconds\n" to the time log, the
// processor time since `start` in whole seconds.
bool write_timing_line(OutputFile& timelog, int k, std::clock_t start);

// Reads the first `genome_size` bytes of `file` in chunks of buffer.size() bytes and calls
// f(data, size) for each. Consecutive chunks overlap by k - 1 bytes, so every window of k
// bytes lies whole in exactly one chunk; no read goes past byte genome_size - 1, and a
// genome shorter than k gives no chunk at all. Returns false after printing a failed read.
template <class F>
bool for_each_chunk(FILE* file, const std::string& name, std::vector<char>& buffer, int k,
                    uint64_t genome_size, F&& f) {
  const uint64_t chunk = buffer.size();
  const uint64_t step = chunk - static_cast<uint64_t>(k) + 1;
  if (genome_size < static_cast<uint64_t>(k)) return true;
  const uint64_t last_start = genome_size - static_cast<uint64_t>(k);  // last window start
  int status = 2;
  for (uint64_t offset = 0; offset <= last_start && status == 2; offset += step) {
    const uint64_t length = std::min(chunk, genome_size - offset);
    size_t got = 0;
    status = readfromfile(file, buffer.data(), static_cast<int64_t>(offset), length, got);
    if (status == 0) {
      report_error("cannot read " + describe_file_error(name));
      return false;
    }
    f(buffer.data(), got);
  }
  return true;
}

// The counting stage and the pieces its methods share.
#include "counting.h"

#include <sys/types.h>

#include <algorithm>

#include "directcount.h"
#include "extensioncount.h"
#include "normalise.h"
#include "runfiles.h"
#include "twopasscount.h"

// Sends a run to one of three counting methods by oligo length, testing the shortest limit first
// so that the second test only sees lengths above it. The other functions are steps for such
// methods: open the genome copy and the log, bound the windows, and log the time.
Status count_oligos(const RunSettings& s) {
  if (s.k <= kMaxDirectLength) return count_direct(s);
  if (s.k <= kMaxCodeLength) return count_canonical(s);
  return count_by_extension(s);
}

Status open_counting_input(const RunSettings& s, CountingInput& input) {
  input.name = normalised_file_name(s.count_genome, s.k);
  // Must agree with the name chosen above, because an existing copy is reused as it is.
  const LetterCase letters = s.k <= kMaxDirectLength ? LetterCase::kept : LetterCase::upper;
  if (Status opened = open_normalised(s.count_genome, input.name, letters, input.genome);
      !opened.ok())
    return opened;
  if (Status log = input.time_log.open(time_log_name(s.count_genome), "ab"); !log.ok())
    return std::move(log).with_message(kFileNotOpened);
  return {};
}

uint64_t window_bound(FILE* file, uint64_t genome_bytes, int k) {
  uint64_t size = genome_bytes;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    if (end >= 0) size = std::min(size, static_cast<uint64_t>(end));
  }
  // The guard keeps the unsigned subtraction from wrapping: 20 bytes with k = 16 give 5, 15 bytes
  // give 0.
  return size >= static_cast<uint64_t>(k) ? size - static_cast<uint64_t>(k) + 1 : 0;
}

// Whole seconds of processor time, fractions dropped.
long long seconds_since(std::clock_t start) {
  return static_cast<long long>((std::clock() - start) / CLOCKS_PER_SEC);
}

Status append_timing_line(OutputFile& time_log, int k, std::clock_t start) {
  return time_log.write("Retrieving time Taken Size " + std::to_string(k) + ": " +
                        std::to_string(seconds_since(start)) + " seconds\n");
}

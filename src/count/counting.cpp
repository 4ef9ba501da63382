// The pieces the counting methods share.
#include "count/counting.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <new>

#include "count/normalise.h"
#include "io/runfiles.h"

namespace {

// An input that leaves nothing to count gives an empty count file, as it should; the run
// says why.
void warn_if_nothing_to_count(const RunSettings& s, FILE* normalised) {
  struct stat genome {
  }, sequence{};
  // Sizes that cannot be read cost only the warning; the stage goes on.
  if (stat(s.count_genome.c_str(), &genome) != 0 || fstat(fileno(normalised), &sequence) != 0)
    return;
  const uint64_t letters = static_cast<uint64_t>(sequence.st_size);
  const std::string name = "'" + s.count_genome + "'";
  // The tests run from the most basic cause to the most specific, so just one warning appears, and
  // the last may take both sizes as nonzero.
  if (genome.st_size == 0)
    warn("the genome file " + name + " is empty: the count file is empty");
  else if (letters == 0)
    warn("the genome file " + name + " holds headers but no sequence: the count file is empty");
  else if (s.genome_bytes == 0)
    warn("GENOMESIZE is 0: nothing of " + name + " is counted, the count file is empty");
  else if (std::min(letters, s.genome_bytes) < static_cast<uint64_t>(s.k))
    warn("the first " + std::to_string(std::min(letters, s.genome_bytes)) + " letters of " + name +
         " hold no oligo of " + std::to_string(s.k) + " letters: the count file is empty");
}

}  // namespace

Status open_counting_input(const RunSettings& s, CountingInput& input) {
  input.name = normalised_file_name(s.count_genome, s.k);
  const LetterCase letters = s.k <= kMaxDirectLength ? LetterCase::kept : LetterCase::upper;
  if (Status opened = open_normalised(s.count_genome, input.name, letters, input.genome);
      !opened.ok())
    return opened;
  // Needs the normalised copy already open, since its size is read from the handle.
  warn_if_nothing_to_count(s, input.genome.get());
  if (Status log = input.time_log.open_log(time_log_name(s.count_genome)); !log.ok())
    return std::move(log).with_message(kFileNotOpened);
  return {};
}

// The smaller of the file's size and `genome_bytes` bounds the windows: 1000 bytes with a limit of
// 5000 and k = 13 give 988. If the size cannot be had, the limit alone serves. The file position
// is left at the end, so reading from the start needs a seek first.
uint64_t window_bound(FILE* file, uint64_t genome_bytes, int k) {
  uint64_t size = genome_bytes;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    if (end >= 0) size = std::min(size, static_cast<uint64_t>(end));
  }
  return size >= static_cast<uint64_t>(k) ? size - static_cast<uint64_t>(k) + 1 : 0;
}

long long seconds_since(std::clock_t start) {
  // std::clock() adds up the time of all threads, so four busy threads report about four times the
  // elapsed seconds.
  return static_cast<long long>((std::clock() - start) / CLOCKS_PER_SEC);
}

Status append_timing_line(OutputFile& time_log, int k, std::clock_t start) {
  return time_log.write("Retrieving time Taken Size " + std::to_string(k) + ": " +
                        std::to_string(seconds_since(start)) + " seconds\n");
}

bool CountCollector::add(uint32_t code, uint64_t count) {
  // The floor is tested first, so the filter is never called for an oligo too rare to keep.
  return add_judged(code, count, count >= floor_ && (!keep_ || keep_(code, count)));
}

// The totals and the spectrum take in every oligo handed over, before `keep` is looked at;
// rejected ones are missing only from oligos_.
bool CountCollector::add_judged(uint32_t code, uint64_t count, bool keep) {
  ++distinct_;
  // Counts up to 65535 index the flat array directly; the few larger ones go to the map, which
  // needs no room for the gaps between them.
  if (count < kDenseCounts)
    ++dense_[count];
  else
    ++sparse_[count];
  if (!keep) return true;
  try {
    // Only the stored oligo's count is capped at 32 bits; the spectrum above has recorded the full
    // value.
    oligos_.push_back({code, static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX))});
  } catch (const std::bad_alloc&) {
    // A failed push_back leaves the vector as it was, so size() + 1 is the number that did not
    // fit. The false return tells the caller to stop and take the reason from status().
    status_ = Status::failure("cannot allocate memory for " + std::to_string(oligos_.size() + 1) +
                              " counted oligos");
    return false;
  }
  return true;
}

std::vector<std::pair<uint64_t, uint64_t>> CountCollector::spectrum() const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (uint64_t c = 0; c < dense_.size(); ++c)
    if (dense_[c] != 0) out.push_back({c, dense_[c]});
  // Every key of the map is at least kDenseCounts and the map iterates in key order, so appending
  // it after the array keeps the counts ascending without a sort.
  for (const auto& [count, number] : sparse_) out.push_back({count, number});
  return out;
}

// Direct counting (k <= 13) into a flat table of 4^k counters.
#include "directmethod.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <new>

#include "bigtable.h"
#include "counts.h"
#include "genomehandle.h"
#include "oligocode.h"
#include "stringhandle.h"

namespace {

// Each counter is incremented a few windows after its slot was prefetched: in tables
// beyond the caches every increment would otherwise wait on memory alone.
template <class Counter>
void count_windows(const char* sequence, size_t length, int k, Counter* table) {
  // The increment runs later than the add that queued it. Additions to counters commute, so the
  // delay cannot change the final counts.
  auto increment = [table](uint64_t code) { ++table[code]; };
  PrefetchedUpdates<decltype(increment)> updates(increment);
  for_each_valid_window(sequence, length, k,
                        [&](size_t, uint32_t code) { updates.add(code, table + code); });
}

template <class Counter>
int repeatfinding(FILE* source, const std::string& source_name, OutputFile& timelog,
                  const std::string& countfile, int k, int chunk, uint64_t genome_size) {
  ZeroedArray<Counter> table;
  // The scan only ever adds, so the counters have to start at zero. At k = 13 there are 4^13 =
  // 67,108,864 of them: 256 MiB with 32-bit counters, 512 MiB with 64-bit ones.
  if (!table.allocate(code_space(k))) {
    std::printf("%s", kNoMemory);
    report_error("cannot allocate the counter table of " + std::to_string(code_space(k)) +
                 " counters");
    return 0;
  }
  // Taken after the table is allocated, so the logged time covers the scan and the writing of the
  // count file but not that allocation.
  const std::clock_t start = std::clock();
  std::vector<char> buffer;
  if (!allocate_chunk_buffer(buffer, chunk)) return 0;
  // All chunks add into the same table, so nothing can be written until the last one has been
  // scanned.
  const bool scanned = for_each_chunk(source, source_name, buffer, k, genome_size,
                                      [&](const char* data, size_t size) {
                                        count_windows(data, size, k, table.data());
                                        std::printf("%s", kReadPatternsCompleted);
                                        std::fflush(stdout);
                                        return true;
                                      });
  if (!scanned) return 0;
  CountFileWriter out(k);
  // The first failure skips the commit, so a partly written count file never appears under its
  // final name.
  if (!out.open(countfile) || !outputpatternsequence(table, out) || !out.commit()) return 0;
  return write_timing_line(timelog, k, start) ? 1 : 0;
}

}  // namespace

// Adds to what the table already holds, so repeated calls accumulate. The caller supplies 4^k
// counters.
void getallpatternstoarray(const char* sequence, size_t length, int k, uint32_t* table) {
  count_windows(sequence, length, k, table);
}

void getallpatternstoarray(const char* sequence, size_t length, int k, uint64_t* table) {
  count_windows(sequence, length, k, table);
}

template <class Counter>
bool outputpatternsequence(const ZeroedArray<Counter>& table, CountFileWriter& out) {
  // The cast loses nothing: at k = 13 the largest code is 67,108,863.
  for (uint64_t code = 0; code < table.size(); ++code)
    if (table[code] >= 2 && !out.add(static_cast<uint32_t>(code), table[code])) return false;
  return true;
}

// The template body is visible only here, so other sources can link only to these two counter
// types.
template bool outputpatternsequence(const ZeroedArray<uint32_t>&, CountFileWriter&);
template bool outputpatternsequence(const ZeroedArray<uint64_t>&, CountFileWriter&);

int directmethod(const std::string& pchSource, const std::string& pchCountfile, int m_nSize,
                 int m_nChunck, uint64_t m_nGenome) {
  std::string normalised;
  OutputFile timelog;
  FilePtr source =
      open_counting_files(pchSource, pchCountfile, Normalised::plain, normalised, timelog);
  if (!source) return 0;
  // 32-bit counters hold every count unless the genome has 2^32 windows or more.
  const uint64_t windows = window_bound(source.get(), m_nGenome, m_nSize);
  // If every window held the same oligo, 4,294,967,295 windows would just fit a 32-bit counter and
  // one more would wrap it to 0.
  const int result = windows <= std::numeric_limits<uint32_t>::max()
                         ? repeatfinding<uint32_t>(source.get(), normalised, timelog, pchCountfile,
                                                   m_nSize, m_nChunck, m_nGenome)
                         : repeatfinding<uint64_t>(source.get(), normalised, timelog, pchCountfile,
                                                   m_nSize, m_nChunck, m_nGenome);
  // Closed even when counting failed; a failed close turns a successful count into 0.
  if (!timelog.close()) return 0;
  return result;
}

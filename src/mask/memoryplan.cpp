// Planning the memory of a run of `mask`.
#include "mask/memoryplan.h"

#include <algorithm>

#include "core/largetable.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Measured (peak resident, --memory tight or not) on human-like genomes of 2 Mb to 1 Gb
// at k 12 to 16 on 1 to 8 threads: the counting tables take two bits an oligo below 16
// letters and one at 16; the packed genome, the counters under a limit and the scan's
// and the library's tables a byte a letter; a thread's buffers 16 MiB (up to 27 at the
// counting of a large genome, on the first few threads).
constexpr uint64_t kTenthsOfBytesPerLetter = 10;
constexpr uint64_t kPerThread = 16 * kMiB, kBase = 24 * kMiB;

std::string mib(uint64_t bytes) {
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

}  // namespace

MemoryNeed mask_memory_need(uint64_t letters, int k, unsigned threads) {
  MemoryNeed need;
  const uint64_t oligos = uint64_t{1} << (2 * std::clamp(k, 1, 16));
  need.tables = k >= 16 ? oligos / 8 : oligos / 4;
  need.letters = letters / 10 * kTenthsOfBytesPerLetter;
  need.per_thread = kPerThread;
  need.base = kBase;
  need.threads = std::max(threads, 1u);
  return need;
}

MemoryLimit mask_memory_limit(uint64_t given) {
  if (given != 0) return {given, "--memory"};
  const uint64_t cgroup = cgroup_memory_limit();
  if (cgroup != UINT64_MAX) return {cgroup, "the job's cgroup limit"};
  return {};
}

std::string fewer_threads_warning(const MemoryNeed& need, unsigned asked,
                                  const MemoryLimit& limit) {
  return std::to_string(need.threads) + (need.threads == 1 ? " thread" : " threads") +
         " instead of " + std::to_string(asked) + ", so that the run's " + mib(need.bytes()) +
         " fit within " + limit.from + " of " + mib(limit.bytes);
}

Status fit_memory_need(MemoryNeed& need, const MemoryLimit& limit) {
  if (limit.bytes == 0 || need.bytes() <= limit.bytes) return {};
  while (need.threads > 1 && need.bytes() > limit.bytes) --need.threads;
  if (need.bytes() <= limit.bytes) return {};
  return Status::failure("this run needs about " + mib(need.bytes()) +
                         " of memory even on one thread (" + mib(need.tables) +
                         " for the tables of oligos of its k letters, " +
                         mib(need.letters + need.base + need.per_thread) +
                         " for the genome's letters and the thread), more than " + limit.from +
                         " of " + mib(limit.bytes) + " allows: give the job more memory" +
                         (limit.from == "--memory" ? " (--memory)" : "") + ", or a smaller k (-k)");
}

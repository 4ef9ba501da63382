// The memory a run of `mask` needs, planned before it is spent: once the genome is read,
// its letters, k and the threads tell the peak within a few per cent, and a run that
// cannot fit its limit (--memory, or the job's cgroup as batch schedulers set it) is
// fitted with fewer threads or refused with both figures, rather than killed by the
// kernel half-way.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

struct MemoryNeed {
  uint64_t tables = 0;      // the counting and presence tables, fixed by k
  uint64_t letters = 0;     // what grows with the genome's letters
  uint64_t per_thread = 0;  // one thread's buffers
  uint64_t base = 0;
  unsigned threads = 1;
  uint64_t bytes() const { return tables + letters + base + per_thread * threads; }
};

// The peak of a run on `letters` letters with oligos of k letters on `threads` threads,
// as measured on genomes of 2 Mb to 1 Gb (an upper bound: the counting takes more where
// more is free, and less when a limit is set).
MemoryNeed mask_memory_need(uint64_t letters, int k, unsigned threads);

// A limit on the memory of the run, and what set it ("--memory", "the job's cgroup").
struct MemoryLimit {
  uint64_t bytes = 0;  // 0: none
  std::string from;
};

// The limit the run must keep: --memory when given (`given` bytes), else the job's cgroup
// limit when there is one.
MemoryLimit mask_memory_limit(uint64_t given);

// Fits `need` within `limit`: fewer threads where that is enough; a failure naming the
// need, the limit and what set it where even one thread does not fit.
Status fit_memory_need(MemoryNeed& need, const MemoryLimit& limit);

// The warning for a run that `need` fitted within `limit` with fewer threads than `asked`.
std::string fewer_threads_warning(const MemoryNeed& need, unsigned asked, const MemoryLimit& limit);

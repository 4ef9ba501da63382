// Worker threads for the long stages, and how many to start.
//
// Every parallel stage splits its work into tasks whose results do not depend on which
// thread runs them or in what order, and combines them in task order, so that the output
// is the same for every number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The name of the environment variable that sets the threads of a run (mask's --threads
// takes precedence); a control-file run has no other setting for them.
inline constexpr char kThreadsVariable[] = "OLIGOCLOUD_THREADS";
// More threads than this is surely a typing error.
inline constexpr unsigned kMaxThreads = 1024;

// Cores this process may run on (its CPU affinity), at least 1.
unsigned usable_cores();

// Parses a thread count ("1" to kMaxThreads); returns 0 when `text` is not one.
unsigned parse_thread_count(const std::string& text);

// The threads a run uses when nothing else is given: kThreadsVariable when set, else every
// usable core. A bad value of the variable gives no threads and the message saying why.
struct DefaultThreads {
  unsigned threads = 0;
  std::string error;  // empty unless the variable's value is bad
};
DefaultThreads default_threads();

// A fixed set of threads that run tasks together with the thread that hands them over.
// One batch of tasks at a time; a pool is used from one thread. When the system cannot
// start as many threads as asked, the pool has those it could start (threads() says how
// many) and its caller may say so.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls task(i) for every i in [0, count), spread over the threads (the caller's among
  // them), and returns when all have returned. The first exception a task throws is
  // thrown here once every running task has ended; tasks not yet started are skipped.
  void run(size_t count, const std::function<void(size_t)>& task);

 private:
  void work();
  void serve();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  uint64_t generation_ = 0;  // counts the batches, so that a worker joins each once
  unsigned busy_ = 0;        // workers not yet done with the current batch
  bool stop_ = false;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  std::exception_ptr error_;
};

// [begin, end) of part `part` of `parts` near-equal parts of `total` items.
inline std::pair<uint64_t, uint64_t> part_range(uint64_t total, uint64_t parts, uint64_t part) {
  return {total * part / parts, total * (part + 1) / parts};
}

// Calls f(part, piece) for the parts of a stretch of letters (core/oligocode.h: bytes, or
// the in-memory genome's words), in parallel: the windows of k letters of the stretch are
// shared out evenly, each piece holding its windows whole (so it overlaps the next by
// k - 1 letters), every window in exactly one piece, a stretch of the same kind. `part` is
// below pool.threads(), so that each part may use scratch of its own. A short stretch is
// one part, run by the caller.
template <class Letters, class F>
void for_each_window_part(WorkerPool& pool, const Letters& letters, int k, F&& f) {
  constexpr uint64_t kLeastPartWindows = uint64_t{1} << 14;
  const uint64_t window = static_cast<uint64_t>(k);
  const uint64_t windows = letters.size >= window ? letters.size - window + 1 : 0;
  const uint64_t parts = std::min<uint64_t>(pool.threads(), windows / kLeastPartWindows);
  if (parts <= 1) {
    f(size_t{0}, letters);
    return;
  }
  pool.run(static_cast<size_t>(parts), [&](size_t part) {
    const auto [first, last] = part_range(windows, parts, part);
    f(part,
      letters.part(static_cast<size_t>(first), static_cast<size_t>(last - first + window - 1)));
  });
}

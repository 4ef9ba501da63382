// The worker pool, and the thread count from the environment and the machine.
#include "core/workers.h"

#include <sched.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "core/decimal.h"

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown; the fallback keeps the promise
  // of at least one core.
  return n > 0 ? n : 1;
}

unsigned parse_thread_count(const std::string& text) {
  const std::optional<uint64_t> n = parse_decimal(text, kMaxThreads);
  // Zero parses as a number but shares the result of unparsable text, so callers need test only
  // for 0.
  return n && *n > 0 ? static_cast<unsigned>(*n) : 0;
}

DefaultThreads default_threads() {
  const char* given = std::getenv(kThreadsVariable);
  if (given == nullptr || *given == '\0') return {usable_cores(), {}};
  const unsigned n = parse_thread_count(given);
  if (n != 0) return {n, {}};
  return {0, std::string(kThreadsVariable) + " is '" + given +
                 "'; it must be a whole number from 1 to " + std::to_string(kMaxThreads)};
}

// The thread that calls run() counts as one, so 4 starts three workers, and 0 or 1 starts none.
WorkerPool::WorkerPool(unsigned threads) {
  // Fewer threads than asked is no error: the work is the same, only slower. A thread that
  // cannot be had (a process or memory limit: each needs a stack) ends the starting.
  for (unsigned i = 1; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    // Setting the flag under the mutex keeps a worker from missing the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::work() {
  for (;;) {
    // Relaxed order is enough: the counter only hands out indices, while task_ and count_ reach
    // the workers through mutex_.
    const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_) return;
    try {
      (*task_)(i);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
      // Moves the counter to the end, so later fetches find no task: if task 7 of 100 throws,
      // those already running finish and the rest never start.
      next_.store(count_, std::memory_order_relaxed);
    }
  }
}

void WorkerPool::serve() {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    lock.unlock();
    work();
    lock.lock();
    if (--busy_ == 0) finished_.notify_one();
  }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  if (workers_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    // Every worker checks in, even one that finds no index left, so none can still be reading
    // task_ or count_ when run() returns.
    busy_ = static_cast<unsigned>(workers_.size());
    error_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  work();
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return busy_ == 0; });
  task_ = nullptr;
  // The exchange empties error_, so the pool does not hold on to the exception after the throw.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

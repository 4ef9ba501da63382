// A seam for tests: the aligners of the library stage fail to allocate only when memory
// runs out (the Smith-Waterman profile or alignment comes back null, the partial-order
// alignment throws std::bad_alloc), which no test can bring about on its own. While an
// AlignerAllocationFault lives, both take every allocation as failed, so that a test can
// see the failure come back as the stage's Status.
#pragma once

#include <atomic>

class AlignerAllocationFault {
 public:
  AlignerAllocationFault() { active_.store(true); }
  ~AlignerAllocationFault() { active_.store(false); }
  AlignerAllocationFault(const AlignerAllocationFault&) = delete;
  AlignerAllocationFault& operator=(const AlignerAllocationFault&) = delete;

  // True while one lives. The workers read it after the pool has handed them their tasks,
  // which orders the read after the store.
  static bool active() { return active_.load(std::memory_order_relaxed); }

 private:
  inline static std::atomic<bool> active_{false};
};

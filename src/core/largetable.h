// Large zero-filled tables (counters, presence bits) taken straight from the kernel: the
// pages arrive zeroed, so nothing is cleared by hand, and they are asked for as huge pages,
// which spares the TLB misses of random access into hundreds of MiB. Also the memory the
// system can give, and updates to such tables prefetched ahead.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"

inline constexpr char kNoMemory[] = "The system can not malloc the memory!\n";

template <class T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ZeroedArray(ZeroedArray&& other) noexcept { *this = std::move(other); }
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~ZeroedArray() { release(); }

  // Makes room for n zero elements; a failure (with kNoMemory) names `what`.
  Status allocate(size_t n, const std::string& what) {
    release();
    if (n == 0) return {};
    void* p = n <= static_cast<size_t>(-1) / sizeof(T)
                  ? mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : MAP_FAILED;
    if (p == MAP_FAILED)
      return Status::failure("cannot allocate " + what + " (" + std::to_string(n) + " x " +
                             std::to_string(sizeof(T)) + " bytes)")
          .with_message(kNoMemory);
    constexpr size_t kHugePage = size_t{2} << 20;
    if (n * sizeof(T) >= kHugePage) madvise(p, n * sizeof(T), MADV_HUGEPAGE);
    data_ = static_cast<T*>(p);
    size_ = n;
    return {};
  }

  void release() {
    if (data_ != nullptr) munmap(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// Asks for the whole huge pages within [p, p + bytes) as huge pages: memory there that is
// not touched yet arrives in huge pages.
inline void advise_huge_pages(void* p, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Room for n elements in an empty vector, asked for as huge pages before anything touches
// it: what ZeroedArray gives a table read at random, for a table built element by element.
template <class T>
void reserve_on_huge_pages(std::vector<T>& v, size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
}

// One bit per position, in 64-bit words: bit i is bit i & 63 of word i >> 6.
class BitTable {
 public:
  Status allocate(uint64_t bits, const std::string& what) {
    return words_.allocate((bits + 63) / 64, what);
  }
  void set(uint64_t i) { words_[i >> 6] |= uint64_t{1} << (i & 63); }
  void clear(uint64_t i) { words_[i >> 6] &= ~(uint64_t{1} << (i & 63)); }
  bool test(uint64_t i) const { return (words_[i >> 6] >> (i & 63)) & 1u; }
  const uint64_t* word_address(uint64_t i) const { return words_.data() + (i >> 6); }
  const uint64_t* words() const { return words_.data(); }
  uint64_t* words() { return words_.data(); }
  size_t word_count() const { return words_.size(); }

 private:
  ZeroedArray<uint64_t> words_;
};

// Where the memory that a run may take is read from; other paths serve the tests.
struct MemoryFiles {
  std::string meminfo = "/proc/meminfo";
  std::string own_cgroups = "/proc/self/cgroup";
  std::string cgroup_root = "/sys/fs/cgroup";  // cgroup v2, with the v1 hierarchies below it
};

// Bytes of memory the run can take without swapping or being killed: the smaller of what
// the system can give (MemAvailable) and the room left under the memory limit of the
// job's cgroup and of each cgroup above it (v2 memory.max less memory.current, v1
// memory.limit_in_bytes less memory.usage_in_bytes). The largest value when none of them
// can be read.
uint64_t available_memory(const MemoryFiles& files = {});

// Caps what available_memory() returns at `bytes` for the rest of the process (0: no cap),
// as a user's --memory asks.
void cap_available_memory(uint64_t bytes);

// The least memory limit of the job's cgroup and those above it (v2 memory.max, v1
// memory.limit_in_bytes), what the whole job must fit in; the largest value when there is
// none.
uint64_t cgroup_memory_limit(const MemoryFiles& files = {});

// Bytes of the process in memory now, and the most there have been so far; 0 where they
// cannot be read.
uint64_t resident_bytes();
uint64_t peak_resident_bytes();

// Updates to a table far larger than the caches, applied a few entries after the slot
// they touch was prefetched, so that many of them wait on memory together.
// apply(key) performs the update of `key`; add() takes the key and its slot's address.
// The caller ends with flush(): the destructor applies nothing, because an update may
// allocate, and one run while an exception (say std::bad_alloc) unwinds the stack would
// end the process instead of letting the failure reach the caller.
template <class Apply>
class PrefetchedUpdates {
 public:
  explicit PrefetchedUpdates(Apply apply) : apply_(apply) {}
  void add(uint64_t key, const void* address) {
    __builtin_prefetch(address, 1);
    uint64_t& slot = queue_[n_ & (kAhead - 1)];
    if (n_ >= kAhead) apply_(slot);
    slot = key;
    ++n_;
  }
  void flush() {
    for (size_t i = n_ > kAhead ? n_ - kAhead : 0; i < n_; ++i) apply_(queue_[i & (kAhead - 1)]);
    n_ = 0;
  }

 private:
  static constexpr size_t kAhead = 16;  // a power of two
  Apply apply_;
  uint64_t queue_[kAhead] = {};
  size_t n_ = 0;
};

// Resizes `v` to n elements; a failure names `what`.
template <class T, class A>
Status resize_or_fail(std::vector<T, A>& v, size_t n, const std::string& what) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    return Status::failure("cannot allocate memory for " + what + " (" + std::to_string(n) +
                           " entries)");
  }
  return {};
}

// Large zero-filled tables (counters, presence bits) taken straight from the kernel: the
// pages arrive zeroed, so nothing is cleared by hand, and they are asked for as huge pages,
// which spares the TLB misses of random access into hundreds of MiB.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "readfile.h"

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

  // Makes room for n zero elements; false when the memory cannot be had.
  bool allocate(size_t n) {
    release();
    if (n == 0) return true;
    if (n > static_cast<size_t>(-1) / sizeof(T)) return false;
    void* p =
        mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    constexpr size_t kHugePage = size_t{2} << 20;
    if (n * sizeof(T) >= kHugePage) madvise(p, n * sizeof(T), MADV_HUGEPAGE);
    data_ = static_cast<T*>(p);
    size_ = n;
    return true;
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

// Resizes `v` to n elements; false after reporting when the memory cannot be had.
template <class T>
bool try_resize(std::vector<T>& v, size_t n, const char* what) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    report_error(std::string("cannot allocate memory for ") + what + " (" + std::to_string(n) +
                 " entries)");
    return false;
  }
  return true;
}

// Updates to a table far larger than the caches, applied a few entries after the slot
// they touch was prefetched, so that many of them wait on memory together.
// apply(key) performs the update of `key`; add() takes the key and its slot's address.
template <class Apply>
class PrefetchedUpdates {
 public:
  explicit PrefetchedUpdates(Apply apply) : apply_(apply) {}
  ~PrefetchedUpdates() { flush(); }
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

// A buffer of bytes for reading and writing files: it is filled before it is used, so it
// is not cleared when it grows (a chunk buffer of many MiB would otherwise be written
// twice).
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves new elements of a trivial type uninitialised: buffers that are
// filled by a read before they are used are not cleared first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Bytes read from or written to a file, in a buffer that is not cleared when it grows.
using ByteBuffer = std::vector<char, UninitialisedAllocator<char>>;

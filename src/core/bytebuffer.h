// A buffer of bytes for reading and writing files. It is filled before it is used, so it
// is never cleared: a chunk buffer of many MiB would otherwise be written twice.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(size_t size) { resize(size); }

  // Keeps the first min(size(), n) bytes; the others are not set. Throws std::bad_alloc.
  void resize(size_t n) {
    if (n > capacity_) {
      std::unique_ptr<char[]> bigger(new char[n]);
      if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
      data_ = std::move(bigger);
      capacity_ = n;
    }
    size_ = n;
  }
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  char& operator[](size_t i) { return data_[i]; }
  char operator[](size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The presence set of wide member oligos.
#include "thresholds/widepresence.h"

#include <algorithm>
#include <cmath>
#include <string>

Status WidePresence::reserve(uint64_t members, int bits_per_member) {
  members_ = 0;
  has_unstored_ = false;
  capacity_ = members;
  const uint64_t bits =
      std::max<uint64_t>(members, 1) * static_cast<uint64_t>(std::max(bits_per_member, 1));
  blocks_ = (bits + 511) / 512;
  if (Status a = filter_.allocate(static_cast<size_t>(blocks_ * 8), "the filter of wide members");
      !a.ok())
    return a;
  // 60% full: a bucket holds 4.8 codes on average, and one in twenty overflows into the
  // next.
  buckets_ = std::max<uint64_t>((members * 5 / 3 + kBucketCodes - 1) / kBucketCodes, 1);
  return slots_.allocate(static_cast<size_t>(buckets_ * kBucketCodes), "the set of wide members");
}

bool WidePresence::insert(WideCode code) {
  const uint64_t h = wide_code_hash(code);
  if (code == kUnstored) {
    if (!has_unstored_ && members_ == capacity_) return false;
    members_ += has_unstored_ ? 0 : 1;
    has_unstored_ = true;
  } else {
    // The first free slot from the code's bucket on, unless the code is met before it.
    size_t s = static_cast<size_t>(bucket(h) - slots_.data());
    for (; slots_[s] != 0; s = s + 1 == slots_.size() ? 0 : s + 1)
      if (slots_[s] == code + 1) return true;
    if (members_ == capacity_) return false;
    slots_[s] = code + 1;
    ++members_;
  }
  uint64_t* b = filter_.data() + (block(h) - filter_.data());
  for (int w = 0; w < 8; ++w) b[w] |= bit_in_word(h, w);
  return true;
}

bool WidePresence::set_holds(WideCode code, uint64_t h) const {
  if (code == kUnstored) return has_unstored_;
  // Codes fill the slots from their bucket on, so a free slot ends the search; a whole
  // bucket is compared at once, branch-free.
  const WideCode key = code + 1;
  const WideCode* b = bucket(h);
  const WideCode* end = slots_.data() + slots_.size();
  for (;;) {
    bool found = false, free = false;
    for (size_t i = 0; i < kBucketCodes; ++i) {
      found |= b[i] == key;
      free |= b[i] == 0;
    }
    if (found) return true;
    if (free) return false;
    b = b + kBucketCodes == end ? slots_.data() : b + kBucketCodes;
  }
}

double WidePresence::false_positive_rate() const {
  // The members of a block are Poisson with mean `load`; a block of j members has a bit of
  // a given word set with probability 1 - (63/64)^j, and a non-member is let through when
  // its bit is set in all eight words.
  const double load =
      blocks_ == 0 ? 0 : static_cast<double>(members_) / static_cast<double>(blocks_);
  double rate = 0, term = std::exp(-load);  // Poisson probability of j members
  for (int j = 0; j < 4 * static_cast<int>(load) + 64; ++j) {
    rate += term * std::pow(1 - std::pow(63.0 / 64.0, j), 8);
    term *= load / (j + 1);
  }
  return rate;
}

uint64_t WidePresence::memory_bytes() const {
  return (filter_.size() + slots_.size()) * sizeof(uint64_t);
}

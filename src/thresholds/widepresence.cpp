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
  // At most three quarters full, so that a probe mostly ends in the first cache line.
  const uint64_t slots = std::max<uint64_t>(members + members / 3 + 1, 8);
  return slots_.allocate(static_cast<size_t>(slots), "the set of wide members");
}

bool WidePresence::insert(WideCode code) {
  const uint64_t h = wide_code_hash(code);
  if (code == kUnstored) {
    if (!has_unstored_ && members_ == capacity_) return false;
    members_ += has_unstored_ ? 0 : 1;
    has_unstored_ = true;
  } else {
    size_t s = slot_of(h);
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
  for (size_t s = slot_of(h); slots_[s] != 0; s = s + 1 == slots_.size() ? 0 : s + 1)
    if (slots_[s] == code + 1) return true;
  return false;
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

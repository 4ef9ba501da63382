// Which wide oligos (17 to 32 letters) are members, asked once for every window of a scan.
// A table of one bit per possible oligo, as the shorter lengths keep, would need 4^k bits;
// this set is sized from the number of members instead.
//
// Two parts, both reached by the hash of the canonical code (core/widecode.h), each
// answering a query from one 64-byte cache line in most cases:
//  - a hash set of the codes themselves in buckets of eight codes, one cache line each,
//    filled to at most 60% so that few buckets overflow into the next: exact answers, a
//    member or not, mostly for one line;
//  - a blocked Bloom filter at 2 bytes a member: each member sets one bit in each of the
//    eight 64-bit words of one 64-byte block. It never misses a member, and answers yes
//    for a non-member at about false_positive_rate(); a fifth of the set's memory, for a
//    caller that can take the false yeses and wants the cache to hold more of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/largetable.h"
#include "core/status.h"
#include "core/widecode.h"

class WidePresence {
 public:
  // Filter bits per member when not told otherwise: about one false yes in 1,000.
  static constexpr int kDefaultBitsPerMember = 16;

  // Makes room for up to `members` members (their canonical codes), with `bits_per_member`
  // bits of filter each (rounded up to whole blocks). Fails naming what could not be had.
  Status reserve(uint64_t members, int bits_per_member = kDefaultBitsPerMember);

  // Enters a canonical code; false when the set already holds as many as reserved.
  // Entering a code twice enters it once.
  bool insert(WideCode code);

  // True for every member; for a code that is not one, true at about
  // false_positive_rate().
  bool maybe_contains(WideCode code) const { return filter_holds(wide_code_hash(code)); }
  // True for the members alone.
  bool contains(WideCode code) const { return set_holds(code, wide_code_hash(code)); }
  // Start loading the line that maybe_contains(), or contains(), of `code` reads first, for
  // a caller that asks some windows ahead.
  void prefetch(WideCode code) const { __builtin_prefetch(block(wide_code_hash(code))); }
  void prefetch_exact(WideCode code) const { __builtin_prefetch(bucket(wide_code_hash(code))); }

  uint64_t size() const { return members_; }
  // The share of non-members that maybe_contains() lets through with the members entered
  // so far, from the members per block.
  double false_positive_rate() const;
  // Bytes held: the filter and the set.
  uint64_t memory_bytes() const;

 private:
  // The set holds code + 1, so that its pages arrive free (zero) from the kernel; the one
  // code that this leaves out, all ones (never a canonical code: its reverse complement
  // is all zeros), is kept in a flag.
  static constexpr WideCode kUnstored = ~WideCode{0};

  const uint64_t* block(uint64_t h) const {
    return filter_.data() + 8 * static_cast<size_t>((h >> 32) * blocks_ >> 32);
  }
  // The bit that `h` sets in each of a block's eight words: six bits of a second mixing
  // each, so that the bits do not repeat the block's.
  static uint64_t bit_in_word(uint64_t h, int word) {
    return uint64_t{1} << (((h * 0x9E3779B97F4A7C15ull) >> (16 + 6 * word)) & 63);
  }
  bool filter_holds(uint64_t h) const {
    const uint64_t* b = block(h);
    bool all = true;
    for (int w = 0; w < 8; ++w) all &= (b[w] & bit_in_word(h, w)) != 0;
    return all;
  }
  bool set_holds(WideCode code, uint64_t h) const;
  static constexpr size_t kBucketCodes = 8;  // a cache line
  const WideCode* bucket(uint64_t h) const {
    return slots_.data() +
           kBucketCodes * static_cast<size_t>((static_cast<unsigned __int128>(h) * buckets_) >> 64);
  }

  ZeroedArray<uint64_t> filter_;
  uint64_t blocks_ = 0;
  ZeroedArray<WideCode> slots_;  // code + 1, 0 where free, kBucketCodes a bucket
  uint64_t buckets_ = 0;
  uint64_t capacity_ = 0;  // members the set may take
  uint64_t members_ = 0;
  bool has_unstored_ = false;  // kUnstored entered
};

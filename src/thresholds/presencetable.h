// The presence table of dissection: which oligos, on either strand, belong to a cloud.
// It is loaded from the main cloud assignment file, where the assigned oligos are also
// sorted into classes by count, and widened by the substitution neighbours of each class.
//
// Up to 15 letters the table holds one bit per oligo code (4^k bits, 128 MiB at 15) and
// both strands of every oligo are entered; at 16 letters it is the split table
// (splittable.h), one bit per complementary pair (256 MiB), looked up by canonical code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/partitionedupdates.h"
#include "core/settings.h"
#include "core/splittable.h"
#include "core/status.h"
#include "core/workers.h"

inline constexpr char kCloudAssignMissing[] = "Can not find the cloud assign file.\n";

class PresenceTable {
 public:
  // With `by_canonical_code` (mask), a table below 16 letters holds one bit per
  // complementary pair too, at the pair's canonical code, so that entering a pair costs
  // one bit instead of two.
  Status allocate(int k, bool by_canonical_code = false);
  int k() const { return k_; }
  bool split() const { return k_ == kSplitLength; }
  bool one_bit_per_pair() const { return split() || canonical_; }

  // Enters an oligo and its reverse complement.
  void enter(uint32_t code) {
    if (one_bit_per_pair()) {
      bits_.set(pair_bit(canonical_code(code, k_)));
    } else {
      bits_.set(code);
      bits_.set(reverse_complement_code(code, k_));
    }
  }
  bool contains(uint32_t code) const {
    return bits_.test(one_bit_per_pair() ? pair_bit(canonical_code(code, k_)) : code);
  }
  // The bit of a complementary pair, from its canonical code.
  uint64_t pair_bit(uint32_t canonical) const {
    return split() ? index_.linear_index(canonical) : canonical;
  }
  const BitTable& bits() const { return bits_; }
  BitTable& bits() { return bits_; }
  const SplitIndex& split_index() const { return index_; }
  uint64_t bit_count() const { return split() ? kSplitCells : code_space(k_); }
  // Entries the table can hold: oligos, or complementary pairs with one bit per pair.
  uint64_t possible_entries() const;

 private:
  int k_ = 0;
  bool canonical_ = false;
  BitTable bits_;
  SplitIndex index_;
};

// The bit of a valid window in each form of the table, from the window's code and its
// reverse complement's (the scan rolls both where the form needs them).
struct CodeLookup {
  static constexpr bool kNeedsReverse = false;
  const uint64_t* words;
  uint64_t bit(uint32_t forward, uint32_t) const { return forward; }
};

struct CanonicalLookup {
  static constexpr bool kNeedsReverse = true;
  const uint64_t* words;
  uint64_t bit(uint32_t forward, uint32_t reverse) const {
    return forward < reverse ? forward : reverse;
  }
};

struct SplitLookup {
  static constexpr bool kNeedsReverse = true;
  const uint64_t* words;
  const SplitIndex* index;
  uint64_t bit(uint32_t forward, uint32_t reverse) const {
    return index->linear_index(forward < reverse ? forward : reverse);
  }
};

// One assigned oligo: its code, exactly as the assignment file writes it, and its cloud.
struct ClassedOligo {
  uint32_t code = 0;
  int32_t cloud = 0;
};

// The assigned oligos by class, each sorted by code.
struct CloudClasses {
  std::vector<ClassedOligo> a, b, c;
};

// Loads the assignment file ("<oligo> <cloud> <count>" lines) into the table, both
// strands of every line, and files each oligo in the class its count reaches. A line that
// cannot be read is an error naming the file and the line.
Status load_assignment(const std::string& path, const ClassThresholds& thresholds,
                       PresenceTable& table, CloudClasses& classes);

// Enters every oligo within its class's reach of an assigned oligo of class A (three
// substitutions), B (two) or C (one), on either strand. The widening does not chain.
void widen_presence_table(PresenceTable& table, const CloudClasses& classes);

// Oligos of k letters within `radius` substitutions of one oligo, itself included.
inline size_t substitution_ball_size(int k, int radius) {
  size_t total = 0, term = 1;  // term: C(k, d) * 3^d
  for (int d = 0; d <= radius && d <= k; ++d) {
    total += term;
    term = term * static_cast<size_t>(k - d) * 3 / static_cast<size_t>(d + 1);
  }
  return total;
}

// Enters oligos with their substitution neighbourhoods one at a time and counts the bits
// each sets anew, so that a caller can keep the table below a share of all its bits and
// take back the last oligo that would go over.
class CountedWidening {
 public:
  explicit CountedWidening(PresenceTable& table);
  // Enters every oligo within `radius` (0 to 3) substitutions of `code`, on both strands.
  // Returns the number of bits it set anew.
  uint64_t add(uint32_t code, int radius);
  // Enters every oligo within `radius` substitutions of each of `codes`, as add() does one
  // by one, with the pool's threads sharing them out. Returns the number of bits set anew;
  // undo_last() takes back the whole batch.
  uint64_t add_batch(std::span<const uint32_t> codes, int radius, WorkerPool& pool);
  // Clears the bits that the last add() or add_batch() set anew.
  void undo_last();
  // Bits set in the table.
  uint64_t bits_set() const { return set_; }

 private:
  PresenceTable& table_;
  uint64_t set_ = 0;
  std::vector<uint64_t> last_;  // bits set anew by the last add()
  PartitionedUpdates files_;                  // of add_batch()
  std::vector<std::vector<uint64_t>> fresh_;  // of each part of the last add_batch()
};

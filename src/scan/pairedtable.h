// The presence table with each oligo's cloud membership beside its bit, for the scan of
// `mask`: bit 2i is the table's bit i, bit 2i + 1 whether that oligo is a member of a
// cloud. The scan reads both in the cache line of one random read, where a lookup of the
// cloud of every flagged window would cost a second one.
#pragma once

#include <cstdint>

#include "clouds/cloudlookup.h"
#include "core/largetable.h"
#include "core/status.h"
#include "core/workers.h"
#include "scan/positionflags.h"
#include "thresholds/presencetable.h"

// The flags of a window in the paired table: 1 for the table's bit, 2 for the member bit.
inline constexpr uint8_t kTableFlag = 1, kMemberFlag = 2;

// A table lookup read in the paired table: both bits of the window.
template <class Base>
struct PairedLookup {
  static constexpr bool kNeedsReverse = Base::kNeedsReverse;
  static constexpr uint64_t kFlagMask = 3;
  const uint64_t* words;
  Base base;
  uint64_t bit(uint32_t forward, uint32_t reverse) const { return 2 * base.bit(forward, reverse); }
};

class PairedTable {
 public:
  // From the table and the members of `clouds`, on the pool.
  Status build(const PresenceTable& table, const CloudLookup& clouds, WorkerPool& pool);
  uint64_t bit_count() const { return 2 * table_bits_; }

  // Calls f(lookup) with the paired lookup that fits the form of `table`, the table this
  // was built from.
  template <class F>
  decltype(auto) with_lookup(const PresenceTable& table, F&& f) const {
    return with_table_lookup(table, [&](const auto& base) {
      return f(PairedLookup<std::decay_t<decltype(base)>>{bits_.words(), base});
    });
  }

 private:
  uint64_t table_bits_ = 0;
  BitTable bits_;
};

// Calls f(lookup, table_bits) with the lookup of the paired table where one is given, else
// with that of `table` alone.
template <class F>
decltype(auto) with_scan_lookup(const PresenceTable& table, const PairedTable* paired, F&& f) {
  if (paired != nullptr)
    return paired->with_lookup(table, [&](const auto& l) { return f(l, paired->bit_count()); });
  return with_table_lookup(table, [&](const auto& l) { return f(l, table.bit_count()); });
}

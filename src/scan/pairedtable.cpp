// Building the paired table of the scan.
#include "scan/pairedtable.h"

#include <atomic>

#include "core/oligocode.h"

namespace {

// Bit j of the low 32 bits of x moved to bit 2j.
uint64_t spread(uint64_t x) {
  x &= 0xFFFFFFFFull;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | (x << 2)) & 0x3333333333333333ull;
  x = (x | (x << 1)) & 0x5555555555555555ull;
  return x;
}

}  // namespace

Status PairedTable::build(const PresenceTable& table, const CloudLookup& clouds,
                          WorkerPool& pool) {
  table_bits_ = table.bit_count();
  if (Status s = bits_.allocate(2 * table_bits_, "the scan's table of members"); !s.ok())
    return s;
  const uint64_t* from = table.bits().words();
  uint64_t* to = bits_.words();
  const uint64_t words = table.bits().word_count();
  const unsigned parts = pool.threads();
  pool.run(parts, [&](size_t part) {
    const auto [first, last] = part_range(words, parts, part);
    for (uint64_t w = first; w < last; ++w) {
      to[2 * w] = spread(from[w]);
      to[2 * w + 1] = spread(from[w] >> 32);
    }
  });
  // Where the table enters both strands of an oligo, the members are entered on both.
  const int k = clouds.k();
  const bool pairs = table.one_bit_per_pair();
  auto set_member = [&](uint64_t bit) {
    const uint64_t i = 2 * bit + 1;
    std::atomic_ref<uint64_t>(to[i >> 6]).fetch_or(uint64_t{1} << (i & 63),
                                                    std::memory_order_relaxed);
  };
  pool.run(parts, [&](size_t part) {
    const auto [first, last] = part_range(clouds.slots(), parts, part);
    clouds.for_each_member_in(first, last, [&](uint32_t canonical) {
      if (pairs) {
        set_member(table.pair_bit(canonical));
      } else {
        set_member(canonical);
        set_member(reverse_complement_code(canonical, k));
      }
    });
  });
  return {};
}

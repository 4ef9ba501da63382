#include "scan/pairedtable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "scan/positionflags.h"
#include "test_util.h"

namespace {

// The flags the scan reads from the paired table, window by window, are the table's
// bit and the window's membership in a cloud on either strand, for both forms of a table
// below 16 letters (one bit per complementary pair, or both strands entered), on one
// thread and on three.
TEST(PairedTable, FlagsEachWindowWithItsTableBitAndItsMembership) {
  constexpr int k = 11;
  std::mt19937_64 rng(31);
  const std::string letters = testutil::random_letters(rng, 60'000);
  auto oligo_at = [&](size_t p) { return encode_oligo(letters.substr(p, k), k); };
  const size_t n = letters.size() - k + 1;
  // Members: oligos of the letters, on either strand, one of them listed without a cloud
  // (no member); the table holds other oligos of the letters and half of the members.
  std::vector<CloudCandidate> candidates;
  std::vector<uint32_t> entered;
  for (int i = 0; i < 4000; ++i) {
    uint32_t code = oligo_at(rng() % n);
    if (i % 2) code = reverse_complement_code(code, k);
    candidates.push_back({code, 1, i == 0 ? 0 : 1 + i % 5, false});
    if (i % 4 < 2) entered.push_back(code);
    entered.push_back(oligo_at(rng() % n));
  }
  CloudLookup clouds;
  ASSERT_TRUE(clouds.build(candidates, k).ok());
  for (const bool by_pair : {true, false}) {
    PresenceTable table;
    ASSERT_TRUE(table.allocate(k, by_pair).ok());
    for (uint32_t code : entered) table.enter(code);
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(by_pair ? "a bit per pair, " : "both strands, ") +
                   std::to_string(threads) + " threads");
      WorkerPool pool(threads);
      PairedTable paired;
      ASSERT_TRUE(paired.build(table, clouds, pool).ok());
      std::vector<uint8_t> flags;
      paired.with_lookup(table, [&](const auto& lookup) {
        using Lookup = std::decay_t<decltype(lookup)>;
        SharedFlagger<Lookup, LetterBytes> flagger(lookup, k, paired.bit_count(), threads);
        const uint8_t* f = flagger.next(pool, LetterBytes{letters.data(), letters.size()}, 0, n);
        flags.assign(f, f + n);
      });
      size_t wrong = 0, members = 0, in_table = 0;
      for (size_t p = 0; p < n; ++p) {
        const uint32_t code = oligo_at(p);
        const bool member = clouds.cloud_of_canonical(canonical_code(code, k)) != 0;
        const uint8_t expected = (table.contains(code) ? kTableFlag : 0) | (member ? kMemberFlag : 0);
        members += member;
        in_table += table.contains(code);
        if (flags[p] != expected && wrong++ < 5)
          ADD_FAILURE() << "position " << p << ": " << int{flags[p]} << ", expected "
                        << int{expected};
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_GT(members, 3000u);
      EXPECT_GT(in_table, members);
    }
  }
}

}  // namespace

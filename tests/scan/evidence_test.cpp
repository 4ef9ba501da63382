#include "scan/evidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "scan/pairedtable.h"
#include "scan/segments.h"
#include "test_util.h"

namespace {

// Every position's evidence against a plain reading of the letters: no oligo where the
// window holds another letter; else a member hit where the flags hold both the table's bit
// and the member bit, a table hit where they hold the table's alone, and the window's
// count of A and T. Long enough for the pool's threads to share it, with the parts' seams
// among the windows.
TEST(EvidenceMarker, MarksEveryPositionAsAPlainReadingDoes) {
  constexpr int k = 11;
  std::mt19937_64 rng(5);
  std::string letters;
  while (letters.size() < 100'000) {
    const unsigned what = rng() % 50;
    if (what == 0)
      letters += std::string(1 + rng() % 20, "NRn"[rng() % 3]);
    else
      letters += "ACGTacgt"[rng() % 8];
  }
  const size_t n = letters.size() - k + 1;
  std::vector<uint8_t> flags(n);
  for (uint8_t& f : flags) f = static_cast<uint8_t>(rng() % 4);
  for (unsigned threads : {1u, 2u, 3u}) {
    WorkerPool pool(threads);
    EvidenceMarker marker(k);
    const uint8_t* evidence = marker.mark(pool, letters.data(), n, flags.data());
    size_t wrong = 0, no_oligo = 0, member_hits = 0;
    for (size_t p = 0; p < n; ++p) {
      std::string oligo = letters.substr(p, k);
      std::transform(oligo.begin(), oligo.end(), oligo.begin(), ::toupper);
      uint8_t expected = kNoOligo;
      if (testutil::is_acgt(oligo)) {
        const int at = static_cast<int>(std::count(oligo.begin(), oligo.end(), 'A') +
                                        std::count(oligo.begin(), oligo.end(), 'T'));
        const bool table = (flags[p] & kTableFlag) != 0;
        const bool member = table && (flags[p] & kMemberFlag) != 0;
        expected = with_composition(member ? kMemberHit : table ? kTableHit : kNoHit, at);
        member_hits += member;
      } else {
        ++no_oligo;
      }
      if (evidence[p] != expected && wrong++ < 5)
        ADD_FAILURE() << "position " << p << " " << oligo << ": " << int{evidence[p]}
                      << ", expected " << int{expected} << " (" << threads << " threads)";
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(no_oligo, 1000u);
    EXPECT_GT(member_hits, 10000u);
  }
}

}  // namespace

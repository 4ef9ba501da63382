#include "scan/evidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/oligocode.h"
#include "io/packedstretch.h"
#include "scan/pairedtable.h"
#include "scan/segments.h"
#include "test_util.h"

namespace {

constexpr int k = 11;

// Letters of either case with runs of other bytes, long enough for the pool's threads to
// share them, with the parts' seams among the windows.
std::string mixed_letters(std::mt19937_64& rng) {
  std::string letters;
  while (letters.size() < 100'000) {
    const unsigned what = rng() % 50;
    if (what == 0)
      letters += std::string(1 + rng() % 20, "NRn"[rng() % 3]);
    else
      letters += "ACGTacgt"[rng() % 8];
  }
  return letters;
}

// Compares the evidence of every position with a plain reading of the letters: no oligo
// where the window holds another letter; else kMemberHit, kTableHit or kNoHit as
// `hit(p, oligo)` tells ({table hit, member hit}, the oligo upper-cased), with the
// window's count of A and T. Returns the member hits.
size_t expect_plain_evidence(
    const std::string& letters, const uint8_t* evidence, unsigned threads,
    const std::function<std::pair<bool, bool>(size_t, const std::string&)>& hit) {
  const size_t n = letters.size() - k + 1;
  size_t wrong = 0, no_oligo = 0, member_hits = 0;
  for (size_t p = 0; p < n; ++p) {
    std::string oligo = letters.substr(p, k);
    std::transform(oligo.begin(), oligo.end(), oligo.begin(), ::toupper);
    uint8_t expected = kNoOligo;
    if (testutil::is_acgt(oligo)) {
      const int at = static_cast<int>(std::count(oligo.begin(), oligo.end(), 'A') +
                                      std::count(oligo.begin(), oligo.end(), 'T'));
      const auto [table, member] = hit(p, oligo);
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
  return member_hits;
}

// Calls mark(name, stretch) with the letters as bytes and as a record of the in-memory
// genome, read from its packed words: the scan of `mask` marks the second.
template <class F>
void for_each_form(const std::string& letters, F&& mark) {
  mark("bytes", LetterBytes{letters.data(), letters.size()});
  testutil::TempDir dir;
  testutil::write_file(dir / "g.fa", ">r\n" + letters + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  mark("packed words", record_stretch(genome, 0));
}

// Where the flags are those of the paired table: a member hit where they hold both the
// table's bit and the member bit, a table hit where they hold the table's alone.
TEST(EvidenceMarker, MarksEveryPositionAsAPlainReadingDoes) {
  std::mt19937_64 rng(5);
  const std::string letters = mixed_letters(rng);
  const size_t n = letters.size() - k + 1;
  std::vector<uint8_t> flags(n);
  for (uint8_t& f : flags) f = static_cast<uint8_t>(rng() % 4);
  for_each_form(letters, [&](const char* form, const auto& stretch) {
    SCOPED_TRACE(form);
    for (unsigned threads : {1u, 2u, 3u}) {
      WorkerPool pool(threads);
      EvidenceMarker marker(k, nullptr, threads);
      const uint8_t* evidence = marker.mark(pool, stretch, n, flags.data());
      const size_t member_hits =
          expect_plain_evidence(letters, evidence, threads, [&](size_t p, const std::string&) {
            const bool table = (flags[p] & kTableFlag) != 0;
            return std::pair{table, table && (flags[p] & kMemberFlag) != 0};
          });
      EXPECT_GT(member_hits, 10000u);
    }
  });
}

// Where the flags hold the table's bit alone: a member hit where the oligo or its reverse
// complement is a member of `lookup`.
TEST(EvidenceMarker, LooksUpTheMembersOfTheFlaggedPositions) {
  std::mt19937_64 rng(5);
  const std::string letters = mixed_letters(rng);
  const size_t n = letters.size() - k + 1;
  std::vector<uint8_t> flags(n);
  for (uint8_t& f : flags) f = rng() % 3 == 0;
  // Members: oligos of the sequence itself, so that some positions hit them on either
  // strand; one is listed without a cloud, which makes it no member.
  std::vector<CloudCandidate> candidates;
  std::set<std::string> members;
  for (int i = 0; i < 3000; ++i) {
    std::string oligo = letters.substr(rng() % n, k);
    std::transform(oligo.begin(), oligo.end(), oligo.begin(), ::toupper);
    if (!testutil::is_acgt(oligo)) continue;
    if (i % 2) oligo = testutil::reverse_complement(oligo);
    const int32_t cloud = i == 0 ? 0 : 1 + i % 7;
    candidates.push_back({encode_oligo(oligo, k), 1, cloud, false});
    if (cloud != 0) {
      members.insert(oligo);
      members.insert(testutil::reverse_complement(oligo));
    }
  }
  CloudLookup lookup;
  ASSERT_TRUE(lookup.build(candidates, k).ok());
  for_each_form(letters, [&](const char* form, const auto& stretch) {
    SCOPED_TRACE(form);
    for (unsigned threads : {1u, 2u, 3u}) {
      WorkerPool pool(threads);
      EvidenceMarker marker(k, &lookup, threads);
      const uint8_t* evidence = marker.mark(pool, stretch, n, flags.data());
      const size_t member_hits = expect_plain_evidence(
          letters, evidence, threads, [&](size_t p, const std::string& oligo) {
            const bool table = flags[p] != 0;
            return std::pair{table, table && members.count(oligo) != 0};
          });
      EXPECT_GT(member_hits, 500u);
    }
  });
}

// The member hits of stretches of evidence at any genome position, large enough for the
// threads to share, go into the bits of their positions; the bits of other positions stay
// as they were, and a run of words without a member hit gets no bit.
TEST(EvidenceMarker, KeepsThePositionsOfTheMemberHits) {
  std::mt19937_64 rng(11);
  const uint64_t letters = 600'000;
  for (unsigned threads : {1u, 2u, 3u}) {
    WorkerPool pool(threads);
    BitTable positions;
    ASSERT_TRUE(positions.allocate(letters, "positions").ok());
    std::vector<bool> expected(letters, false);
    // A bit set beforehand beside the stretches, and in a word one of them shares.
    positions.set(5), expected[5] = true;
    positions.set(1000), expected[1000] = true;
    const std::vector<std::pair<uint64_t, size_t>> stretches = {
        {7, 993}, {1001, 150'000}, {200'000 + 13, 333'333}, {599'990, 10}};
    for (const auto& [from, n] : stretches) {
      std::vector<uint8_t> evidence(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t kinds[] = {kNoHit, kTableHit, kMemberHit, kNoOligo};
        evidence[i] = with_composition(kinds[rng() % 4], static_cast<int>(rng() % kCompositionBins));
        expected[from + i] = (evidence[i] & kMemberHit) == kMemberHit;
      }
      // A run of words without a member hit.
      if (n > 100'000) std::fill(evidence.begin() + 50'000, evidence.begin() + 60'000, kTableHit);
      for (size_t i = 50'000; n > 100'000 && i < 60'000; ++i) expected[from + i] = false;
      keep_member_positions(pool, evidence.data(), from, n, positions);
    }
    size_t wrong = 0, set = 0;
    for (uint64_t p = 0; p < letters; ++p) {
      wrong += positions.test(p) != expected[p];
      set += expected[p];
    }
    EXPECT_EQ(wrong, 0u) << threads << " threads";
    EXPECT_GT(set, 100'000u);
  }
}

}  // namespace

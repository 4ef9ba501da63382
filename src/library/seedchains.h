// Seeds of the library search and their chains: the spaced seeds of every consensus in
// an index, the seeds of a piece of genome looked up in it, and the seeds that fall on one
// diagonal of one consensus chained, each chain a stretch worth aligning.
//
// A copy 25% diverged keeps a given 16-letter oligo in about one copy in a hundred, but
// twelve fixed letters spread over eighteen (a spaced seed) about once every fifty
// letters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/oligoindex.h"
#include "library/familylibrary.h"

// Each pattern reads the same from either end, so that one key serves both strands (the
// smaller of the keys of a window and of its reverse complement).
//
// Twelve letters over eighteen: a chance key of a library of a few hundred consensi is
// hit by about one genome window in ten.
inline constexpr char kSeedPattern[] = "111010110011010111";
// The sensitive search's: ten letters over sixteen, which a copy 28% diverged keeps about
// twice as often (0.72^10 against 0.72^12), for sixteen times the chance keys, whose
// chance chains the aligner screens before aligning them (chainalignment.h).
inline constexpr char kSensitiveSeedPattern[] = "1101011001101011";

constexpr bool reads_the_same_from_either_end(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size() / 2; ++i)
    if (pattern[i] != pattern[pattern.size() - 1 - i]) return false;
  return true;
}
static_assert(reads_the_same_from_either_end(kSeedPattern) &&
              reads_the_same_from_either_end(kSensitiveSeedPattern));
// A window's code is one 64-bit word.
static_assert(sizeof(kSeedPattern) - 1 <= 32 && sizeof(kSensitiveSeedPattern) - 1 <= 32);

// Seeds more than kChainGap letters apart are not chained, nor is a chain grown past
// kChainSegment letters, so that each alignment stays small: a longer copy is aligned in
// parts, one chain each.
inline constexpr int64_t kChainGap = 250;
inline constexpr uint64_t kChainSegment = 800;

// How thoroughly the library search seeds (see the patterns above).
enum class SearchSeeds { standard, sensitive };

// The key of a window's code (two bits a letter, the first in the top bits): the letters
// of the pattern's ones, in order.
class SpacedSeed {
 public:
  explicit SpacedSeed(SearchSeeds seeds = SearchSeeds::standard);
  uint32_t key(uint64_t window) const {
    uint64_t k = 0;
    for (int i = 0; i < count_; ++i) k |= ((window >> runs_[i].shift) & runs_[i].mask) << runs_[i].out;
    return static_cast<uint32_t>(k);
  }
  int span() const { return span_; }      // letters of a window
  int weight() const { return weight_; }  // letters of a key

 private:
  static constexpr int kLongestSpan = 32;
  struct Run {
    int shift = 0;
    uint64_t mask = 0;
    int out = 0;
  };
  std::array<Run, kLongestSpan> runs_{};
  int count_ = 0;
  int span_ = 0, weight_ = 0;
};

// A consensus window of a key: its entry and first letter, and whether the key is that of
// its reverse complement.
struct Posting {
  int32_t entry = 0;
  uint32_t position = 0;
  bool flipped = false;
  bool last = false;  // the key's last posting
};

// The keys of every consensus window that is no simple sequence, with their postings.
class SeedIndex {
 public:
  explicit SeedIndex(const std::vector<FamilyConsensus>& library,
                     SearchSeeds seeds = SearchSeeds::standard);

  SearchSeeds seeds() const { return seeds_; }
  const SpacedSeed& seed() const { return seed_; }
  bool empty() const { return postings_.empty(); }

  // Each step of a lookup reads memory far from the last, so a caller looks up many keys
  // at once, one step for all of them before the next, each step asking for the memory
  // of the next one first.
  void prefetch_present(uint32_t key) const { __builtin_prefetch(present_.data() + (key >> 6)); }
  bool present(uint32_t key) const { return (present_[key >> 6] >> (key & 63) & 1) != 0; }
  void prefetch_first_posting(uint32_t key) const { first_posting_.prefetch(key); }
  // The first posting of a present key, or -1 (a key of too many postings).
  int32_t first_posting(uint32_t key) const { return first_posting_.find_unfiltered(key); }
  void prefetch_posting(int32_t i) const { __builtin_prefetch(postings_.data() + i); }
  // Calls f(posting) for each posting from the first one of a key.
  template <class F>
  void for_each_from(int32_t first, F&& f) const {
    for (size_t i = static_cast<size_t>(first);; ++i) {
      f(postings_[i]);
      if (postings_[i].last) return;
    }
  }

 private:
  SearchSeeds seeds_;
  SpacedSeed seed_;
  std::vector<uint64_t> present_;  // a bit per key
  OligoIndex first_posting_;
  std::vector<Posting> postings_;  // grouped by key
};

// Seeds of one entry on one strand that follow one diagonal, closely enough to be one
// copy: its genome windows [first, last] (offsets in the letters searched) and consensus
// windows [low, high], each window `span` letters.
struct Chain {
  int32_t entry = 0;
  bool reverse = false;  // the copy reads as the reverse complement of the consensus
  uint64_t first = 0, last = 0;
  uint32_t low = 0, high = 0;
  int64_t diagonal = 0;  // of the last seed
  size_t seeds = 0;
  uint32_t span = sizeof(kSeedPattern) - 1;
  // The chain was cut from the one before it on its diagonal (its genome start) or from
  // the one after it (its end) at the longest a chain grows: the copy goes on there in
  // the next chain, which aligns it.
  bool cut_at_start = false, cut_at_end = false;
  int64_t cut_from = -1;  // while chaining: the kept chain this one was cut from
  // One past the last letter of the genome and of the consensus that the seeds cover.
  uint64_t genome_end() const { return last + span; }
  uint64_t consensus_end() const { return uint64_t{high} + span; }
};

// Finds the chains of stretches of genome, one stretch after another, keeping its scratch
// from one to the next so that a stretch costs no allocation once the first few have
// grown it.
class ChainFinder {
 public:
  ChainFinder(const SeedIndex& index, size_t entries) : index_(index), entries_(entries) {}

  // The chains of `letters` (codes 0 to 4), windows whose first letter is marked in
  // `skipped` (as long) taking no seed; each of enough seeds to be worth aligning. Valid
  // until the next call, in an order the caller may change.
  std::vector<Chain>& find(const std::vector<char>& letters,
                                 const std::vector<uint8_t>& skipped);

 private:
  // A seed of the genome on a consensus window.
  struct SeedHit {
    int32_t entry;
    bool reverse;
    uint64_t at;        // first letter of the genome window
    uint32_t position;  // of the consensus window
    int64_t diagonal() const {
      return reverse ? static_cast<int64_t>(at) + position : static_cast<int64_t>(at) - position;
    }
  };
  // A window being looked up: its key, then its first posting.
  struct KeyedWindow {
    uint64_t first;
    uint32_t key;
    bool flipped;
  };

  void find_seeds(const std::vector<char>& letters, const std::vector<uint8_t>& skipped);
  void chain_seeds();
  void sort_seeds();
  // Keeps a chain closed (when it has seeds enough), settling the cut between it and the
  // chain it was cut from; true when it is kept.
  bool close_chain(Chain c);
  // Closes `open`, grown to its longest, and opens in its place the chain that seed `s`
  // begins past the cut.
  void cut_chain(Chain& open, const SeedHit& s, uint32_t span);

  const SeedIndex& index_;
  const size_t entries_;  // of the library
  std::vector<KeyedWindow> keyed_;
  std::vector<SeedHit> seeds_, sorted_;
  std::vector<uint32_t> first_of_key_;
  std::vector<Chain> chains_, open_;
};

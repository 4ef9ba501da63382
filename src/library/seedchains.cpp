// Seeding and chaining the genome against the consensus library.
#include "library/seedchains.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/oligocode.h"

namespace {

// A key held by more consensus windows than this is a repeat within the library (a
// tandem consensus, subfamilies sharing a stretch): its postings would flood the chains.
constexpr size_t kMostPostings = 24;
// A window of fewer distinct letter pairs than this is simple sequence (a poly-A tail, a
// microsatellite), which matches simple sequence anywhere.
constexpr int kLeastPairs = 7;
// Seeds of one copy follow one diagonal, which indels shift by a few letters.
constexpr int64_t kDrift = 12;
constexpr size_t kLeastSeeds = 2;
// A chain cut from the one before it aligns the copy on past the cut only if it has this
// many seeds and spans this many letters: one of fewer seeds may be dropped, or screened
// out as chance, and a shorter one lies mostly within the alignment of the one before it
// (which runs on past its chain), and is left out as aligned already. The one before it
// then aligns on past the cut as at any other end.
constexpr size_t kLeastSeedsPastCut = 4;
constexpr uint64_t kLeastSpanPastCut = 400;

// Rolls the codes of a window of `span` letters and of its reverse complement.
class SeedWindow {
 public:
  explicit SeedWindow(int span)
      : span_(span), mask_(span >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * span)) - 1) {}
  // Takes the next letter; true once `span` valid letters are in the window.
  bool push(uint8_t code) {
    if (code >= 4) {
      valid_ = 0;
      return false;
    }
    forward_ = ((forward_ << 2) | code) & mask_;
    reverse_ = (reverse_ >> 2) | (uint64_t{3u - code} << (2 * (span_ - 1)));
    return ++valid_ >= span_;
  }
  uint64_t forward() const { return forward_; }
  uint64_t reverse() const { return reverse_; }

 private:
  int span_;
  uint64_t mask_;
  uint64_t forward_ = 0, reverse_ = 0;
  int valid_ = 0;
};

bool simple_window(const char* letters, int span) {
  bool seen[16] = {};
  int pairs = 0;
  for (int i = 0; i + 1 < span; ++i) {
    const int pair = 4 * kLetterCode[static_cast<unsigned char>(letters[i])] +
                     kLetterCode[static_cast<unsigned char>(letters[i + 1])];
    if (!seen[pair]) seen[pair] = true, ++pairs;
  }
  return pairs < kLeastPairs;
}

}  // namespace

SpacedSeed::SpacedSeed(SearchSeeds seeds) {
  const std::string_view pattern =
      seeds == SearchSeeds::sensitive ? kSensitiveSeedPattern : kSeedPattern;
  span_ = static_cast<int>(pattern.size());
  weight_ = static_cast<int>(std::count(pattern.begin(), pattern.end(), '1'));
  int out = weight_;
  for (int a = 0; a < span_;) {
    if (pattern[a] != '1') {
      ++a;
      continue;
    }
    int b = a;
    while (b < span_ && pattern[b] == '1') ++b;
    out -= b - a;
    runs_[count_++] = {2 * (span_ - b), (uint64_t{1} << (2 * (b - a))) - 1, 2 * out};
    a = b;
  }
}

SeedIndex::SeedIndex(const std::vector<FamilyConsensus>& library, SearchSeeds seeds)
    : seeds_(seeds),
      seed_(seeds),
      present_((uint64_t{1} << (2 * seed_.weight())) / 64, 0),
      first_posting_(1) {
  struct Keyed {
    uint32_t key;
    Posting posting;
  };
  std::vector<Keyed> keyed;
  for (size_t e = 0; e < library.size(); ++e) {
    const std::string& s = library[e].sequence;
    SeedWindow window(seed_.span());
    for (size_t p = 0; p < s.size(); ++p) {
      if (!window.push(kLetterCode[static_cast<unsigned char>(s[p])])) continue;
      const size_t first = p + 1 - static_cast<size_t>(seed_.span());
      if (simple_window(s.data() + first, seed_.span())) continue;
      const uint32_t f = seed_.key(window.forward()), r = seed_.key(window.reverse());
      if (f == r) continue;
      keyed.push_back({std::min(f, r), {static_cast<int32_t>(e), static_cast<uint32_t>(first), r < f}});
    }
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key
                          : a.posting.entry != b.posting.entry ? a.posting.entry < b.posting.entry
                                                               : a.posting.position < b.posting.position;
  });
  size_t keys = 0;
  for (size_t i = 0; i < keyed.size(); ++i) keys += i == 0 || keyed[i].key != keyed[i - 1].key;
  first_posting_ = OligoIndex(keys);
  for (size_t i = 0; i < keyed.size();) {
    size_t j = i;
    while (j < keyed.size() && keyed[j].key == keyed[i].key) ++j;
    if (j - i <= kMostPostings) {
      const uint32_t key = keyed[i].key;
      present_[key >> 6] |= uint64_t{1} << (key & 63);
      first_posting_.insert(key, static_cast<int32_t>(postings_.size()));
      for (size_t at = i; at < j; ++at) postings_.push_back(keyed[at].posting);
      postings_.back().last = true;
    }
    i = j;
  }
}

std::vector<Chain>& ChainFinder::find(const std::vector<char>& letters,
                                      const std::vector<uint8_t>& skipped) {
  find_seeds(letters, skipped);
  chain_seeds();
  return chains_;
}

// The seeds in the order of their windows, each window's in the order of its postings.
// The windows are looked up kLookedUp at a time, a step of the lookup for all of them
// before the next (see SeedIndex).
void ChainFinder::find_seeds(const std::vector<char>& letters, const std::vector<uint8_t>& skipped) {
  constexpr size_t kLookedUp = 1024;
  seeds_.clear();
  const SpacedSeed& seed = index_.seed();
  SeedWindow window(seed.span());
  for (size_t p = 0; p < letters.size();) {
    keyed_.clear();
    for (; p < letters.size() && keyed_.size() < kLookedUp; ++p) {
      if (!window.push(static_cast<uint8_t>(letters[p]))) continue;
      const size_t first = p + 1 - static_cast<size_t>(seed.span());
      if (skipped[first]) continue;
      const uint32_t f = seed.key(window.forward()), r = seed.key(window.reverse());
      if (f == r) continue;
      const uint32_t key = std::min(f, r);
      index_.prefetch_present(key);
      keyed_.push_back({first, key, r < f});
    }
    size_t kept = 0;
    for (const KeyedWindow& w : keyed_)
      if (index_.present(w.key)) {
        index_.prefetch_first_posting(w.key);
        keyed_[kept++] = w;
      }
    keyed_.resize(kept);
    kept = 0;
    for (KeyedWindow& w : keyed_) {
      const int32_t first = index_.first_posting(w.key);
      if (first < 0) continue;
      index_.prefetch_posting(first);
      w.key = static_cast<uint32_t>(first);
      keyed_[kept++] = w;
    }
    keyed_.resize(kept);
    for (const KeyedWindow& w : keyed_)
      index_.for_each_from(static_cast<int32_t>(w.key), [&](const Posting& post) {
        seeds_.push_back({post.entry, post.flipped != w.flipped, w.first, post.position});
      });
  }
}

// Seeds by entry and strand, then along the genome; each joins the open chain of its
// diagonal or opens one.
void ChainFinder::chain_seeds() {
  sort_seeds();
  const auto span = static_cast<uint32_t>(index_.seed().span());
  chains_.clear();
  open_.clear();
  for (size_t i = 0; i < seeds_.size(); ++i) {
    const SeedHit& s = seeds_[i];
    if (i > 0 && (s.entry != seeds_[i - 1].entry || s.reverse != seeds_[i - 1].reverse)) {
      for (const Chain& c : open_) close_chain(c);
      open_.clear();
    }
    Chain* best = nullptr;
    size_t kept = 0;
    for (size_t c = 0; c < open_.size(); ++c) {
      if (open_[c].last + kChainGap < s.at) {
        close_chain(open_[c]);
        continue;
      }
      open_[kept++] = open_[c];
    }
    open_.resize(kept);
    int64_t nearest = kDrift + 1;
    for (Chain& c : open_) {
      const int64_t d = std::abs(s.diagonal() - c.diagonal);
      if (d < nearest) nearest = d, best = &c;
    }
    if (best != nullptr && s.at - best->first > kChainSegment) cut_chain(*best, s, span);
    if (best == nullptr) {
      open_.push_back(
          {s.entry, s.reverse, s.at, s.at, s.position, s.position, s.diagonal(), 0, span});
      best = &open_.back();
    }
    best->last = s.at;
    best->low = std::min(best->low, s.position);
    best->high = std::max(best->high, s.position);
    best->diagonal = s.diagonal();
    ++best->seeds;
  }
  for (const Chain& c : open_) close_chain(c);
  open_.clear();
}

// A cut holds only where both chains are kept and the later one is firm; `cut_from` is the
// index in chains_ of the kept chain a chain was cut from.
bool ChainFinder::close_chain(Chain c) {
  const bool firm_past_cut = c.cut_from >= 0 && c.seeds >= kLeastSeedsPastCut &&
                             c.genome_end() - c.first >= kLeastSpanPastCut;
  if (!firm_past_cut) {
    if (c.cut_from >= 0) chains_[static_cast<size_t>(c.cut_from)].cut_at_end = false;
    c.cut_at_start = false;
    if (c.seeds < kLeastSeeds) return false;
  }
  chains_.push_back(c);
  return true;
}

void ChainFinder::cut_chain(Chain& open, const SeedHit& s, uint32_t span) {
  open.cut_at_end = true;
  const bool kept = close_chain(open);
  open = Chain{};
  open.entry = s.entry, open.reverse = s.reverse, open.first = s.at;
  open.low = open.high = s.position;
  open.span = span;
  open.cut_at_start = true;
  open.cut_from = kept ? static_cast<int64_t>(chains_.size()) - 1 : -1;
}

// Seeds by entry and strand, in genome order within each: a counting sort, stable, where
// the seeds outnumber the keys; else (a short record's few seeds) a stable sort.
void ChainFinder::sort_seeds() {
  auto key = [](const SeedHit& s) { return 2 * static_cast<size_t>(s.entry) + s.reverse; };
  if (seeds_.size() < 2 * entries_) {
    std::stable_sort(seeds_.begin(), seeds_.end(),
                     [&](const SeedHit& a, const SeedHit& b) { return key(a) < key(b); });
    return;
  }
  first_of_key_.assign(2 * entries_ + 1, 0);
  for (const SeedHit& s : seeds_) ++first_of_key_[key(s) + 1];
  for (size_t i = 1; i < first_of_key_.size(); ++i) first_of_key_[i] += first_of_key_[i - 1];
  sorted_.resize(seeds_.size());
  for (const SeedHit& s : seeds_) sorted_[first_of_key_[key(s)]++] = s;
  seeds_.swap(sorted_);
}

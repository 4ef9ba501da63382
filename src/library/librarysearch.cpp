// Searching the genome against the consensus library.
#include "library/librarysearch.h"

#include <ssw.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "core/oligocode.h"
#include "core/oligoindex.h"

namespace {

// Twelve letters over eighteen, the same read from either end, so that one key serves
// both strands (the smaller of the keys of a window and of its reverse complement).
constexpr char kSeedPattern[] = "111010110011010111";
constexpr int kSpan = sizeof(kSeedPattern) - 1;
constexpr int kWeight = 12;
// A key held by more consensus windows than this is a repeat within the library (a
// tandem consensus, subfamilies sharing a stretch): its postings would flood the chains.
constexpr size_t kMostPostings = 24;
// A window of fewer distinct letter pairs than this is simple sequence (a poly-A tail, a
// microsatellite), which matches simple sequence anywhere.
constexpr int kLeastPairs = 7;
// Seeds of one copy follow one diagonal, which indels shift by a few letters; seeds
// more than kGap letters apart are not chained, nor is a chain grown past kSegment
// letters, so that each alignment stays small (a longer copy is aligned in parts).
constexpr int64_t kGap = 250, kDrift = 12;
constexpr uint64_t kSegment = 800;
constexpr size_t kLeastSeeds = 2;
// A chain whose letters are this share or more in hits already is not aligned.
constexpr std::pair<uint64_t, uint64_t> kMostAlignedShare = {4, 5};
// Letters of genome and consensus taken around a chain for its alignment; the alignment
// is taken again with kWidePad where it runs to an edge the sequences go on past.
constexpr uint64_t kPad = 150, kWidePad = 600;
// Over windows this long a copy's score passes 255, so the aligner starts with 16-bit
// scores rather than trying 8-bit ones first.
constexpr uint64_t kLongWindow = 400;
// Scores: +2 a match, -2 a mismatch, 5 for a gap's first letter and 1 for each further
// one, near the log odds of a copy some 25% diverged against chance. On sequences of a
// thousand letters the best local score of unrelated sequence stays below about 45; a
// hit needs kLeastScore.
constexpr int8_t kMatch = 2, kMismatch = -2;
constexpr uint8_t kGapOpen = 5, kGapExtend = 1;
constexpr int32_t kLeastScore = 60;
constexpr size_t kEndColumns = 12, kEndMatches = 9, kIslandGap = 3;
constexpr int kLeastIsland = 24;
// The genome is searched in pieces of kPiece letters, each read with kOverlap letters on
// either side; a piece keeps the chains that begin in it.
constexpr uint64_t kPiece = uint64_t{1} << 20, kOverlap = 8192;

// The key of a window's code (two bits a letter, the first in the top bits): the letters
// of the pattern's ones, in order.
class SpacedSeed {
 public:
  SpacedSeed() {
    int out = kWeight;
    for (int a = 0; a < kSpan;) {
      if (kSeedPattern[a] != '1') {
        ++a;
        continue;
      }
      int b = a;
      while (b < kSpan && kSeedPattern[b] == '1') ++b;
      out -= b - a;
      runs_[count_++] = {2 * (kSpan - b), (uint64_t{1} << (2 * (b - a))) - 1, 2 * out};
      a = b;
    }
  }
  uint32_t key(uint64_t window) const {
    uint64_t k = 0;
    for (int i = 0; i < count_; ++i) k |= ((window >> runs_[i].shift) & runs_[i].mask) << runs_[i].out;
    return static_cast<uint32_t>(k);
  }

 private:
  struct Run {
    int shift = 0;
    uint64_t mask = 0;
    int out = 0;
  };
  std::array<Run, kSpan> runs_{};
  int count_ = 0;
};

// Rolls the codes of a window of kSpan letters and of its reverse complement.
class SeedWindow {
 public:
  // Takes the next letter; true once kSpan valid letters are in the window.
  bool push(uint8_t code) {
    if (code >= 4) {
      valid_ = 0;
      return false;
    }
    forward_ = ((forward_ << 2) | code) & kMask;
    reverse_ = (reverse_ >> 2) | (uint64_t{3u - code} << (2 * (kSpan - 1)));
    return ++valid_ >= kSpan;
  }
  uint64_t forward() const { return forward_; }
  uint64_t reverse() const { return reverse_; }

 private:
  static constexpr uint64_t kMask = (uint64_t{1} << (2 * kSpan)) - 1;
  uint64_t forward_ = 0, reverse_ = 0;
  int valid_ = 0;
};

bool simple_window(const char* letters) {
  bool seen[16] = {};
  int pairs = 0;
  for (int i = 0; i + 1 < kSpan; ++i) {
    const int pair = 4 * kLetterCode[static_cast<unsigned char>(letters[i])] +
                     kLetterCode[static_cast<unsigned char>(letters[i + 1])];
    if (!seen[pair]) seen[pair] = true, ++pairs;
  }
  return pairs < kLeastPairs;
}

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
  explicit SeedIndex(const std::vector<FamilyConsensus>& library)
      : present_((uint64_t{1} << (2 * kWeight)) / 64, 0), first_posting_(1) {
    struct Keyed {
      uint32_t key;
      Posting posting;
    };
    std::vector<Keyed> keyed;
    for (size_t e = 0; e < library.size(); ++e) {
      const std::string& s = library[e].sequence;
      SeedWindow window;
      for (size_t p = 0; p < s.size(); ++p) {
        if (!window.push(kLetterCode[static_cast<unsigned char>(s[p])])) continue;
        const size_t first = p + 1 - kSpan;
        if (simple_window(s.data() + first)) continue;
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

  const SpacedSeed& seed() const { return seed_; }
  bool empty() const { return postings_.empty(); }

  // Each step of a lookup reads memory far from the last, so a caller looks up many keys
  // at once, one step for all of them before the next, each step asking for the memory
  // of the next one first.
  void prefetch_present(uint32_t key) const { __builtin_prefetch(present_.data() + (key >> 6)); }
  bool present(uint32_t key) const { return (present_[key >> 6] >> (key & 63) & 1) != 0; }
  void prefetch_first_posting(uint32_t key) const { first_posting_.prefetch(key); }
  // The first posting of a present key, or -1 (a key of more than kMostPostings).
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
  SpacedSeed seed_;
  std::vector<uint64_t> present_;  // a bit per key
  OligoIndex first_posting_;
  std::vector<Posting> postings_;  // grouped by key
};

// A seed of the genome on a consensus window.
struct SeedHit {
  int32_t entry;
  bool reverse;
  uint64_t at;        // first letter of the genome window, in the piece
  uint32_t position;  // of the consensus window
  int64_t diagonal() const {
    return reverse ? static_cast<int64_t>(at) + position : static_cast<int64_t>(at) - position;
  }
};

struct Chain {
  int32_t entry = 0;
  bool reverse = false;
  uint64_t first = 0, last = 0;  // genome windows, in the piece
  uint32_t low = 0, high = 0;    // consensus windows
  int64_t diagonal = 0;          // of the last seed
  size_t seeds = 0;
};

// Letters as the aligner reads them: 0 to 3, anything else 4.
constexpr std::array<int8_t, 25> kScores = [] {
  std::array<int8_t, 25> m{};
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) m[5 * a + b] = a < 4 && a == b ? kMatch : kMismatch;
  return m;
}();

struct ProfileFree {
  void operator()(s_profile* p) const { init_destroy(p); }
};
struct AlignFree {
  void operator()(s_align* a) const { align_destroy(a); }
};

// One piece of one record: its letters, its seeds and chains, and their alignments.
class PieceSearch {
 public:
  PieceSearch(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
              const SeedIndex& index)
      : genome_(genome), library_(library), index_(index) {}

  // Searches letters [own_from, own_to) of record `record` (the chains that begin there).
  void search(uint32_t record, uint64_t own_from, uint64_t own_to,
              const std::vector<RepeatRegion>& regions, std::vector<LibraryHit>& out) {
    const GenomeRecord& r = genome_.records()[record];
    from_ = own_from > kOverlap ? own_from - kOverlap : 0;
    const uint64_t to = std::min(r.length, own_to + kOverlap);
    letters_.resize(static_cast<size_t>(to - from_));
    genome_.copy_letters(r.start + from_, letters_.size(), letters_.data());
    for (char& c : letters_) c = static_cast<char>(kLetterCode[static_cast<unsigned char>(c)]);
    mark_regions(record, regions);
    find_seeds();
    chain_seeds();
    // The chains of most seeds first: a copy of a family with subfamilies in the library
    // chains on each of them, and one alignment, to the consensus it follows best, will do.
    std::sort(chains_.begin(), chains_.end(), [](const Chain& a, const Chain& b) {
      return a.seeds != b.seeds ? a.seeds > b.seeds
             : a.first != b.first ? a.first < b.first
                                  : a.entry < b.entry;
    });
    aligned_.assign(letters_.size(), 0);
    for (const Chain& c : chains_) {
      if (from_ + c.first < own_from || from_ + c.first >= own_to) continue;
      const uint64_t span = c.last + kSpan - c.first;
      const auto begin = aligned_.begin() + static_cast<std::ptrdiff_t>(c.first);
      const uint64_t done = static_cast<uint64_t>(
          std::count(begin, begin + static_cast<std::ptrdiff_t>(span), uint8_t{1}));
      if (done * kMostAlignedShare.second >= span * kMostAlignedShare.first) continue;
      const size_t before = out.size();
      align(record, c, out);
      if (out.size() > before)
        std::fill(aligned_.begin() + static_cast<std::ptrdiff_t>(out.back().start - from_),
                  aligned_.begin() + static_cast<std::ptrdiff_t>(out.back().end - from_), 1);
    }
  }

 private:
  // Positions of the piece inside a region take no seed: the scan found them already.
  void mark_regions(uint32_t record, const std::vector<RepeatRegion>& regions) {
    in_region_.assign(letters_.size(), 0);
    const uint64_t to = from_ + letters_.size();
    auto it = std::lower_bound(regions.begin(), regions.end(), std::make_pair(record, from_),
                               [](const RepeatRegion& a, std::pair<uint32_t, uint64_t> b) {
                                 return a.record != b.first ? a.record < b.first : a.end <= b.second;
                               });
    for (; it != regions.end() && it->record == record && it->start < to; ++it) {
      const uint64_t a = std::max(it->start, from_) - from_, b = std::min(it->end, to) - from_;
      std::fill(in_region_.begin() + static_cast<std::ptrdiff_t>(a),
                in_region_.begin() + static_cast<std::ptrdiff_t>(b), 1);
    }
  }

  // The seeds of the piece in the order of its windows, each window's in the order of its
  // postings. The windows are looked up kLookedUp at a time, a step of the lookup for all
  // of them before the next (see SeedIndex).
  void find_seeds() {
    constexpr size_t kLookedUp = 1024;
    seeds_.clear();
    SeedWindow window;
    const SpacedSeed& seed = index_.seed();
    for (size_t p = 0; p < letters_.size();) {
      keyed_.clear();
      for (; p < letters_.size() && keyed_.size() < kLookedUp; ++p) {
        if (!window.push(static_cast<uint8_t>(letters_[p]))) continue;
        const size_t first = p + 1 - kSpan;
        if (in_region_[first]) continue;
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
  void chain_seeds() {
    sort_seeds();
    chains_.clear();
    open_.clear();
    auto close = [&](const Chain& c) {
      if (c.seeds >= kLeastSeeds) chains_.push_back(c);
    };
    for (size_t i = 0; i < seeds_.size(); ++i) {
      const SeedHit& s = seeds_[i];
      if (i > 0 && (s.entry != seeds_[i - 1].entry || s.reverse != seeds_[i - 1].reverse)) {
        for (const Chain& c : open_) close(c);
        open_.clear();
      }
      Chain* best = nullptr;
      size_t kept = 0;
      for (size_t c = 0; c < open_.size(); ++c) {
        if (open_[c].last + kGap < s.at) {
          close(open_[c]);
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
      if (best != nullptr && s.at - best->first > kSegment) {
        close(*best);
        *best = Chain{};
        best->entry = s.entry, best->reverse = s.reverse, best->first = s.at;
        best->low = best->high = s.position;
      }
      if (best == nullptr) {
        open_.push_back({s.entry, s.reverse, s.at, s.at, s.position, s.position, s.diagonal(), 0});
        best = &open_.back();
      }
      best->last = s.at;
      best->low = std::min(best->low, s.position);
      best->high = std::max(best->high, s.position);
      best->diagonal = s.diagonal();
      ++best->seeds;
    }
    for (const Chain& c : open_) close(c);
    open_.clear();
  }

  // Seeds by entry and strand, in genome order within each: a counting sort, stable, where
  // the seeds outnumber the keys; else (a short record's few seeds) a stable sort.
  void sort_seeds() {
    auto key = [](const SeedHit& s) { return 2 * static_cast<size_t>(s.entry) + s.reverse; };
    if (seeds_.size() < 2 * library_.size()) {
      std::stable_sort(seeds_.begin(), seeds_.end(),
                       [&](const SeedHit& a, const SeedHit& b) { return key(a) < key(b); });
      return;
    }
    first_of_key_.assign(2 * library_.size() + 1, 0);
    for (const SeedHit& s : seeds_) ++first_of_key_[key(s) + 1];
    for (size_t i = 1; i < first_of_key_.size(); ++i) first_of_key_[i] += first_of_key_[i - 1];
    sorted_.resize(seeds_.size());
    for (const SeedHit& s : seeds_) sorted_[first_of_key_[key(s)]++] = s;
    seeds_.swap(sorted_);
  }

  // Aligns the chain's stretch of genome to the consensus around it, on the copy's strand.
  void align(uint32_t record, const Chain& c, std::vector<LibraryHit>& out) {
    const std::string& consensus = library_[static_cast<size_t>(c.entry)].sequence;
    for (const uint64_t pad : {kPad, kWidePad}) {
      const uint64_t g_from = c.first > pad ? c.first - pad : 0;
      const uint64_t g_to = std::min<uint64_t>(letters_.size(), c.last + kSpan + pad);
      const uint64_t c_from = c.low > pad ? c.low - pad : 0;
      const uint64_t c_to = std::min<uint64_t>(consensus.size(), c.high + kSpan + pad);
      reference_.clear();
      for (uint64_t i = c_from; i < c_to; ++i) {
        const uint8_t code = kLetterCode[static_cast<unsigned char>(consensus[i])];
        reference_.push_back(static_cast<int8_t>(code));
      }
      if (c.reverse) {
        std::reverse(reference_.begin(), reference_.end());
        for (int8_t& x : reference_) x = x < 4 ? static_cast<int8_t>(3 - x) : x;
      }
      const std::unique_ptr<s_profile, ProfileFree> profile(
          ssw_init(reinterpret_cast<const int8_t*>(letters_.data() + g_from),
                   static_cast<int32_t>(g_to - g_from), kScores.data(), 5,
                   g_to - g_from > kLongWindow ? 1 : 2));
      if (!profile) throw std::bad_alloc();
      const std::unique_ptr<s_align, AlignFree> a(
          ssw_align(profile.get(), reference_.data(), static_cast<int32_t>(reference_.size()),
                    kGapOpen, kGapExtend, 2, kLeastScore, 0, 15));
      if (!a) throw std::bad_alloc();
      if (a->score1 < kLeastScore || a->read_begin1 < 0 || a->ref_begin1 < 0) return;
      const bool open_edge =
          (a->read_begin1 == 0 && g_from > 0 && a->ref_begin1 == 0 && (c.reverse ? c_to < consensus.size() : c_from > 0)) ||
          (static_cast<uint64_t>(a->read_end1) + 1 == g_to - g_from && g_to < letters_.size() &&
           static_cast<uint64_t>(a->ref_end1) + 1 == reference_.size() &&
           (c.reverse ? c_from > 0 : c_to < consensus.size()));
      if (open_edge && pad == kPad) continue;
      if (LibraryHit hit; trimmed_hit(*a, g_from, hit)) {
        hit.record = record;
        hit.start += from_;
        hit.end += from_;
        hit.entry = c.entry;
        hit.reverse = c.reverse;
        // Offsets into the window, on the consensus's own strand.
        const uint64_t first = hit.consensus_start, last = hit.consensus_end - 1;
        hit.consensus_start = static_cast<uint32_t>(c.reverse ? c_to - 1 - last : c_from + first);
        hit.consensus_end = static_cast<uint32_t>(c.reverse ? c_to - first : c_from + last + 1);
        hit.score = a->score1;
        out.push_back(hit);
      }
      return;
    }
  }

  // The alignment's columns, its ends trimmed to where kEndMatches of kEndColumns columns
  // match without a gap: a local alignment runs on over a few chance matches of the
  // flanks, opening a gap where that finds more of them. Genome
  // offsets in the piece, consensus offsets in the window; false when nothing is left.
  bool trimmed_hit(const s_align& a, uint64_t g_from, LibraryHit& hit) {
    columns_.clear();
    uint64_t read = g_from + static_cast<uint64_t>(a.read_begin1);
    size_t ref = static_cast<size_t>(a.ref_begin1);
    for (int32_t i = 0; i < a.cigarLen; ++i) {
      const uint32_t length = a.cigar[i] >> 4, op = a.cigar[i] & 0xF;
      for (uint32_t j = 0; j < length; ++j) {
        if (op == 0) {
          const bool same = letters_[read] == reference_[ref] && reference_[ref] < 4;
          columns_.push_back({read++, ref++, same ? Column::match : Column::mismatch});
        } else if (op == 1) {
          columns_.push_back({read++, ref, Column::genome_only});
        } else {
          columns_.push_back({read, ref++, Column::consensus_only});
        }
      }
    }
    size_t lo = 0, n = columns_.size();
    drop_islands(lo, n);
    if (n - lo < kEndColumns) return false;
    // kEndMatches of the kEndColumns from `from` match, and none is a gap.
    auto firm = [&](size_t from) {
      size_t matches = 0;
      for (size_t i = from; i < from + kEndColumns; ++i) {
        if (columns_[i].kind == Column::genome_only || columns_[i].kind == Column::consensus_only)
          return false;
        matches += columns_[i].kind == Column::match;
      }
      return matches >= kEndMatches;
    };
    size_t hi = n - kEndColumns;
    while (lo <= hi && !(columns_[lo].kind == Column::match && firm(lo))) ++lo;
    while (hi > lo && !(columns_[hi + kEndColumns - 1].kind == Column::match && firm(hi))) --hi;
    if (lo > hi) return false;
    const size_t last = hi + kEndColumns - 1;
    hit.start = columns_[lo].genome;
    hit.end = columns_[last].genome + 1;
    hit.consensus_start = static_cast<uint32_t>(columns_[lo].consensus);
    hit.consensus_end = static_cast<uint32_t>(columns_[last].consensus + 1);
    for (size_t i = lo; i <= last; ++i) hit.matches += columns_[i].kind == Column::match;
    hit.columns = static_cast<uint32_t>(last - lo + 1);
    return true;
  }

  // Drops from either end of columns [lo, n) an island of chance matches: a stretch that
  // scores less than kLeastIsland before a gap of kIslandGap letters or more, which the
  // alignment reached by opening that gap in unrelated flank.
  void drop_islands(size_t& lo, size_t& n) const {
    auto gap = [&](size_t i) {
      return columns_[i].kind == Column::genome_only || columns_[i].kind == Column::consensus_only;
    };
    auto score = [&](size_t i) { return columns_[i].kind == Column::match ? kMatch : kMismatch; };
    for (bool dropped = true; dropped && lo < n;) {
      dropped = false;
      int island = 0;
      for (size_t i = lo; i < n; ++i) {
        if (!gap(i)) {
          island += score(i);
          continue;
        }
        size_t j = i;
        while (j < n && gap(j)) ++j;
        if (j - i >= kIslandGap && island < kLeastIsland) lo = j, dropped = true;
        break;
      }
      int tail = 0;
      for (size_t i = n; i > lo; --i) {
        if (!gap(i - 1)) {
          tail += score(i - 1);
          continue;
        }
        size_t j = i - 1;
        while (j > lo && gap(j - 1)) --j;
        if (i - j >= kIslandGap && tail < kLeastIsland) n = j, dropped = true;
        break;
      }
    }
  }

  struct Column {
    uint64_t genome;  // in the piece
    size_t consensus;  // in the window
    enum Kind : uint8_t { match, mismatch, genome_only, consensus_only } kind;
  };

  const PackedGenome& genome_;
  const std::vector<FamilyConsensus>& library_;
  const SeedIndex& index_;
  uint64_t from_ = 0;  // the piece's first letter in the record
  std::vector<char> letters_;  // letter codes 0 to 4
  std::vector<uint8_t> in_region_;
  std::vector<uint8_t> aligned_;  // letters of the piece in a hit already
  // A window of the piece being looked up: its key, then its first posting.
  struct KeyedWindow {
    uint64_t first;
    uint32_t key;
    bool flipped;
  };
  std::vector<KeyedWindow> keyed_;
  std::vector<SeedHit> seeds_, sorted_;
  std::vector<uint32_t> first_of_key_;
  std::vector<Chain> chains_, open_;
  std::vector<int8_t> reference_;
  std::vector<Column> columns_;
};

}  // namespace

Status search_library(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                      const std::vector<RepeatRegion>& regions, WorkerPool& pool,
                      std::vector<LibraryHit>& hits) {
  hits.clear();
  const SeedIndex index(library);
  if (index.empty()) return {};
  struct Piece {
    uint32_t record;
    uint64_t from, to;
  };
  std::vector<Piece> pieces;
  const std::vector<GenomeRecord>& records = genome.records();
  for (size_t r = 0; r < records.size(); ++r)
    for (uint64_t from = 0; from < records[r].length; from += kPiece)
      pieces.push_back({static_cast<uint32_t>(r), from, std::min(records[r].length, from + kPiece)});
  std::vector<std::vector<LibraryHit>> found(pieces.size());
  const size_t batches = std::min<size_t>(pieces.size(), size_t{pool.threads()} * 8);
  pool.run(batches, [&](size_t batch) {
    PieceSearch search(genome, library, index);
    const auto [first, last] = part_range(pieces.size(), batches, batch);
    for (uint64_t i = first; i < last; ++i)
      search.search(pieces[i].record, pieces[i].from, pieces[i].to, regions, found[i]);
  });
  for (std::vector<LibraryHit>& piece : found) hits.insert(hits.end(), piece.begin(), piece.end());
  std::sort(hits.begin(), hits.end(), [](const LibraryHit& a, const LibraryHit& b) {
    return a.record != b.record ? a.record < b.record
           : a.start != b.start ? a.start < b.start
           : a.end != b.end     ? a.end < b.end
           : a.score != b.score ? a.score > b.score
                                : a.entry < b.entry;
  });
  return {};
}

void add_library_hits(const std::vector<LibraryHit>& hits, std::vector<RepeatRegion>& regions) {
  std::vector<RepeatRegion> merged;
  merged.reserve(regions.size() + hits.size());
  size_t r = 0, h = 0;
  auto before = [&](const RepeatRegion& a, const LibraryHit& b) {
    return a.record != b.record ? a.record < b.record : a.start <= b.start;
  };
  while (r < regions.size() || h < hits.size()) {
    RepeatRegion next;
    int32_t hit = -1;
    if (h == hits.size() || (r < regions.size() && before(regions[r], hits[h]))) {
      next = regions[r++];
    } else {
      hit = static_cast<int32_t>(h);
      next.record = hits[h].record, next.start = hits[h].start, next.end = hits[h].end;
      ++h;
    }
    const bool joins = !merged.empty() && merged.back().record == next.record &&
                       next.start <= merged.back().end;
    RepeatRegion& into = joins ? merged.back() : merged.emplace_back(next);
    if (joins) into.end = std::max(into.end, next.end);
    if (hit >= 0 && (into.alignment < 0 ||
                     hits[static_cast<size_t>(hit)].score > hits[static_cast<size_t>(into.alignment)].score))
      into.alignment = hit;
  }
  regions = std::move(merged);
}

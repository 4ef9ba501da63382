// Low-complexity sequence by the symmetric DUST score, in fixed pieces of the genome on the
// pool.
#include "scan/lowcomplexity.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "core/oligocode.h"

namespace {

constexpr uint64_t kPieceLetters = uint64_t{1} << 20;
// Letters scanned before a piece, so that its first windows see what came before them.
constexpr uint64_t kLeadLetters = 512;
constexpr int kWords = 64;  // three-letter words
constexpr uint8_t kOther = kNotNucleotide;

using Span = std::pair<uint64_t, uint64_t>;  // genome positions [first, second)

// The union of the stretches found, their ends never decreasing; a stretch may begin before
// the last ones kept, and then joins them.
class SpanUnion {
 public:
  SpanUnion(std::vector<Span>& out, uint64_t linker) : out_(out), linker_(linker) {}
  void add(uint64_t start, uint64_t end) {
    if (out_.empty() || start >= out_.back().second + linker_) {
      out_.push_back({start, end});
      return;
    }
    out_.back().first = std::min(out_.back().first, start);
    out_.back().second = std::max(out_.back().second, end);
    while (out_.size() >= 2 && out_[out_.size() - 2].second + linker_ > out_.back().first) {
      const Span last = out_.back();
      out_.pop_back();
      out_.back().first = std::min(out_.back().first, last.first);
      out_.back().second = std::max(out_.back().second, last.second);
    }
  }

 private:
  std::vector<Span>& out_;
  uint64_t linker_;
};

// The scan of one stretch of A, C, G, T at a time. Words are numbered from the stretch's
// start; the window holds the last window - 2 of them. Besides the whole window's counts,
// the longest suffix of it in which no word is counted more than level / 5 times is
// tracked: no stretch inside that suffix can score above the level, so only stretches
// reaching back past it are tried, and only when the whole window scores high enough that
// one of them might.
//
// A stretch tried is perfect when it scores at least as high as every perfect stretch it
// holds, and those are the ones found earlier that begin in it (they all end before it
// does). So of the perfect stretches beginning at one word only the highest-scoring counts,
// and the scan keeps just that one for each word of the window, in a ring: trying the
// stretches ending at a word takes one step per word of the window, whatever the sequence.
// (A list of every perfect stretch found grows to thousands in a homopolymer or a short
// unit's array, where every stretch scores high.)
class DustScanner {
 public:
  explicit DustScanner(const LowComplexityRule& rule)
      : level_(rule.level),
        window_words_(static_cast<size_t>(std::max(rule.window - 2, 1))),
        ring_(std::bit_ceil(window_words_)) {}

  uint64_t steps() const { return steps_; }

  void scan(const uint8_t* codes, size_t n, uint64_t at, SpanUnion& out) {
    if (n < 3) return;
    words_.resize(n - 2);
    window_counts_.fill(0);
    suffix_counts_.fill(0);
    window_score_ = suffix_score_ = 0;
    suffix_ = 0;
    oldest_ = 0;
    std::fill(ring_.begin(), ring_.end(), Perfect{});
    unsigned word = static_cast<unsigned>(codes[0]) << 2 | codes[1];
    for (size_t j = 0; j + 2 < n; ++j) {
      word = (word << 2 | codes[j + 2]) & (kWords - 1);
      words_[j] = static_cast<uint8_t>(word);
      add_word(j);
      if (window_score_ * 10 > static_cast<int64_t>(suffix_) * level_) find_perfect(j, at, out);
    }
  }

 private:
  struct Perfect {
    int64_t score = 0;  // the sum of c(c - 1) / 2
    int64_t words = 0;  // its words less one; 0: none
  };

  Perfect& perfect_at(size_t start) { return ring_[start & (ring_.size() - 1)]; }

  void add_word(size_t j) {
    if (j - oldest_ == window_words_) {
      perfect_at(oldest_) = {};  // the stretches beginning there leave the window
      const uint8_t s = words_[oldest_++];
      window_score_ -= --window_counts_[s];
      if (suffix_ > j - oldest_) {  // the suffix was the whole window
        --suffix_;
        suffix_score_ -= --suffix_counts_[s];
      }
    }
    const uint8_t t = words_[j];
    ++suffix_;
    window_score_ += window_counts_[t]++;
    suffix_score_ += suffix_counts_[t]++;
    if (suffix_counts_[t] * 10 > 2 * level_) {
      uint8_t s;
      do {
        s = words_[j + 1 - suffix_];
        suffix_score_ -= --suffix_counts_[s];
        --suffix_;
      } while (s != t);
    }
  }

  // Tries the stretches that end with word j and begin before the suffix, longest last. The
  // suffix's start never moves back, and every perfect stretch began before it when found,
  // so none begins inside it: the best one inside a stretch is that of the words passed.
  void find_perfect(size_t j, uint64_t at, SpanUnion& out) {
    std::array<int, kWords> counts = suffix_counts_;
    int64_t score = suffix_score_;
    Perfect best;          // the highest-scoring perfect stretch beginning at or after i
    size_t first = j + 1;  // of the longest perfect stretch, which holds the others
    for (size_t i = j + 1 - suffix_; i-- > oldest_;) {
      ++steps_;
      Perfect& here = perfect_at(i);
      if (here.words != 0 && (best.score == 0 || here.score * best.words > best.score * here.words))
        best = here;
      score += counts[words_[i]]++;
      const int64_t words = static_cast<int64_t>(j - i);
      if (score * 10 <= level_ * words) continue;
      if (best.score == 0 || score * best.words >= best.score * words) {
        here = best = {score, words};  // at least as high as the one kept here
        first = i;
      }
    }
    if (first <= j) out.add(at + first, at + j + 3);
  }

  const int level_;
  const size_t window_words_;
  uint64_t steps_ = 0;
  std::vector<uint8_t> words_;
  std::array<int, kWords> window_counts_{}, suffix_counts_{};
  int64_t window_score_ = 0, suffix_score_ = 0;
  size_t suffix_ = 0;  // words in the suffix
  size_t oldest_ = 0;  // the window's first word
  // By first word, modulo a power of two no smaller than the window: the highest-scoring
  // perfect stretch found that begins there.
  std::vector<Perfect> ring_;
};

struct Piece {
  uint32_t record;
  uint64_t start, end;  // genome positions
};

// The stretches of one piece, scanned from a little before it, clipped to it.
void scan_piece(const PackedGenome& genome, const Piece& piece, const LowComplexityRule& rule,
                std::vector<uint8_t>& codes, std::vector<Span>& out, LowComplexityWork& work) {
  const uint64_t record_start = genome.records()[piece.record].start;
  const uint64_t from = piece.start - std::min(kLeadLetters, piece.start - record_start);
  const size_t n = static_cast<size_t>(piece.end - from);
  codes.resize(n);
  genome.copy_codes(from, n, codes.data());
  std::vector<Span> found;
  SpanUnion spans(found, static_cast<uint64_t>(std::max(rule.linker, 0)));
  DustScanner scanner(rule);
  for (size_t i = 0; i < n;) {
    while (i < n && codes[i] == kOther) ++i;
    size_t end = i;
    while (end < n && codes[end] != kOther) ++end;
    scanner.scan(codes.data() + i, end - i, from + i, spans);
    i = end;
  }
  work.letters += n;
  work.steps += scanner.steps();
  for (const Span& s : found) {
    const uint64_t a = std::max(s.first, piece.start), b = std::min(s.second, piece.end);
    if (a < b) out.push_back({a, b});
  }
}

}  // namespace

std::vector<RepeatRegion> find_low_complexity(const PackedGenome& genome, WorkerPool& pool,
                                              const LowComplexityRule& rule,
                                              LowComplexityWork* work) {
  std::vector<Piece> pieces;
  const std::vector<GenomeRecord>& records = genome.records();
  for (size_t r = 0; r < records.size(); ++r)
    for (uint64_t p = 0; p < records[r].length; p += kPieceLetters)
      pieces.push_back({static_cast<uint32_t>(r), records[r].start + p,
                        records[r].start + std::min(records[r].length, p + kPieceLetters)});
  std::vector<std::vector<Span>> found(pieces.size());
  std::vector<LowComplexityWork> done(pieces.size());
  // A piece at a time to whichever thread is free: a piece of a homopolymer or an array
  // costs ten times one of ordinary sequence, and such pieces come together.
  pool.run(pieces.size(), [&](size_t p) {
    std::vector<uint8_t> codes;
    scan_piece(genome, pieces[p], rule, codes, found[p], done[p]);
  });
  if (work != nullptr)
    for (const LowComplexityWork& d : done) {
      work->letters += d.letters;
      work->steps += d.steps;
    }
  // Pieces in genome order; a stretch across the border of two pieces of a record is one.
  std::vector<RepeatRegion> regions;
  const uint64_t linker = static_cast<uint64_t>(std::max(rule.linker, 0));
  for (size_t p = 0; p < pieces.size(); ++p) {
    const uint64_t record_start = records[pieces[p].record].start;
    for (const Span& s : found[p]) {
      RepeatRegion* last = regions.empty() ? nullptr : &regions.back();
      if (last != nullptr && last->record == pieces[p].record &&
          s.first - record_start < last->end + linker) {
        last->end = std::max(last->end, s.second - record_start);
        continue;
      }
      RepeatRegion region;
      region.record = pieces[p].record;
      region.start = s.first - record_start;
      region.end = s.second - record_start;
      region.low_complexity = true;
      regions.push_back(region);
    }
  }
  return regions;
}

void add_low_complexity(std::vector<RepeatRegion>& regions, const std::vector<RepeatRegion>& low) {
  std::vector<RepeatRegion> merged;
  merged.reserve(regions.size() + low.size());
  size_t r = 0;
  uint32_t kept_record = 0;
  uint64_t kept_end = 0;  // of the last region kept
  auto keep_region = [&] {
    kept_record = regions[r].record;
    kept_end = regions[r].end;
    merged.push_back(regions[r++]);
  };
  for (const RepeatRegion& l : low) {
    // The regions that end before the stretch begins.
    while (r < regions.size() && (regions[r].record < l.record ||
                                  (regions[r].record == l.record && regions[r].end <= l.start)))
      keep_region();
    // A region kept for an earlier stretch may reach into this one.
    uint64_t from = l.start;
    if (r > 0 && kept_record == l.record) from = std::max(from, kept_end);
    while (from < l.end) {
      const bool cut = r < regions.size() && regions[r].record == l.record && regions[r].start < l.end;
      const uint64_t to = cut ? std::max(from, regions[r].start) : l.end;
      if (to > from) {
        RepeatRegion part = l;
        part.start = from;
        part.end = to;
        merged.push_back(part);
      }
      if (!cut) break;
      from = std::max(from, regions[r].end);
      keep_region();
    }
  }
  while (r < regions.size()) keep_region();
  regions = std::move(merged);
}

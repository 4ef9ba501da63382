// Reading a family's copies for the signals of its class.
#include "classify/copysignals.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "library/copyconsensus.h"
#include "library/piececopies.h"

namespace {

// The ends looked for: the first and the last kEndPiece letters of a consensus, found by
// their exact oligos; then kAnchor of them aligned in the copy to place its ends.
constexpr size_t kEndPiece = 50, kAnchor = 40;
constexpr size_t kShortestLooked = 2 * kEndPiece + 20;
// A consensus this long is looked at across its inner stretch too.
constexpr size_t kShortestInner = 1000;
// Letters read beside a whole copy for its duplication, and the duplications looked for:
// 2 to 20 letters, exact below 10, one letter off from 10 on (a short duplication with a
// letter off is most often a shorter one and chance letters); each end of the copy may be
// placed up to kJitter letters off.
constexpr int64_t kFlank = 30, kJitter = 1;
// Letters read before a copy of the start, for the letters past it that the whole copies
// agree on: kMostBeyond of them at most (agreed_beyond).
constexpr int64_t kBefore = 50;
constexpr size_t kMostBeyond = 40;
constexpr size_t kShortestTsd = 2, kLongestTsd = 20;
// Letters beside an end searched for another entry's oligos; that entry flanks the family
// when it is the commonest on each side, beside kLeastFlankShare of the copies or more.
constexpr int64_t kBeside = 500;
// Letters cut off past an A-rich tail, which may run to within this many of the end.
constexpr size_t kTailSlack = 4;
constexpr double kLeastFlankShare = 0.25;

// Anchors are placed with at most this share of their letters edited: old copies are a
// fifth diverged or more, and the windows searched are short enough for that.
constexpr double kMostCopyAnchorEdits = 0.3;

// Where `piece` ends, or starts, within `letters`; -1 where it is not there.
int64_t anchor_end(const std::string& piece, const std::string& letters) {
  return end_of(piece, letters, kMostCopyAnchorEdits);
}
int64_t start_of(const std::string& piece, const std::string& letters) {
  const std::string p(piece.rbegin(), piece.rend()), l(letters.rbegin(), letters.rend());
  const int64_t end = anchor_end(p, l);
  return end < 0 ? -1 : static_cast<int64_t>(letters.size()) - end;
}

// The duplication around a copy that runs over letters [s, e) of `w`: its length, 0 for none.
// Duplications under kLeastJittered letters are taken only where the ends were placed:
// moved about, two or three letters match by chance.
size_t duplication(const std::string& w, int64_t s, int64_t e) {
  constexpr size_t kLeastJittered = 4;
  const int64_t n = static_cast<int64_t>(w.size());
  for (size_t t = kLongestTsd; t >= kShortestTsd; --t) {
    const int64_t len = static_cast<int64_t>(t);
    const int64_t jitter = t >= kLeastJittered ? kJitter : 0;
    for (int64_t ds = -jitter; ds <= jitter; ++ds)
      for (int64_t de = -jitter; de <= jitter; ++de) {
        const int64_t left = s + ds - len, right = e + de;
        if (left < 0 || right + len > n || left + len > right) continue;
        size_t differ = 0;
        for (int64_t i = 0; i < len; ++i)
          differ += w[static_cast<size_t>(left + i)] != w[static_cast<size_t>(right + i)];
        if (differ <= (t >= 10 ? 1u : 0u)) return t;
      }
  }
  return 0;
}

// The entry other than `self` whose oligos lie most often in `letters`, or -1.
int32_t entry_beside(const std::string& letters, const EntryIndex& entries, int k, int32_t self) {
  std::map<int32_t, size_t> seen;
  for_each_canonical_window(letters.data(), letters.size(), k, [&](size_t, uint32_t code) {
    const int32_t e = entries.find(code);
    if (e >= 0 && e != self) ++seen[e];
  });
  int32_t best = -1;
  size_t most = 2;  // a couple of chance oligos name nothing
  for (const auto& [e, n] : seen)
    if (n > most) most = n, best = e;
  return best;
}

// A copy that runs whole from the first letters of the consensus to the last: letters
// [s, e) of `w`, read on the consensus's strand with its flanks.
struct WholeCopy {
  std::string w;
  int64_t s = 0, e = 0;
};

// The letters by which the whole copies agree, letter by letter, to go on past an end of
// the consensus (read outward: `step` -1 before the start, 1 after the end; more than half
// of them, and four or more).
std::string agreed_letter_by_letter(const std::vector<WholeCopy>& copies, int step) {
  constexpr size_t kMostLetters = 20, kLeastAgreeing = 4;
  std::string out;
  for (size_t j = 0; j < kMostLetters; ++j) {
    std::map<char, size_t> letters;
    for (const WholeCopy& c : copies) {
      const int64_t at =
          step > 0 ? c.e + static_cast<int64_t>(j) : c.s - 1 - static_cast<int64_t>(j);
      if (at >= 0 && static_cast<size_t>(at) < c.w.size()) ++letters[c.w[static_cast<size_t>(at)]];
    }
    char best = 0;
    size_t most = 0;
    for (const auto& [letter, n] : letters)
      if (n > most) most = n, best = letter;
    // Flanks agree by chance on a letter of four; diverged copies of one element still
    // agree on most letters.
    if (most < kLeastAgreeing || most * 20 < copies.size() * 11) break;
    out.push_back(best);
  }
  return out;
}

// The letters by which the whole copies agree to go on past an end of the consensus
// (`step` -1 before its start, 1 after its end, on its strand): a consensus cut short of
// the element's end, its terminal repeats with it. Beyond the element lie the copies' own
// flanks, which differ. Read letter by letter, and from the stretches past the copies'
// ends aligned together (kInside letters of the consensus's end their anchor, up to
// kMostBeyond letters past it), whichever goes further: ends are placed a letter or two
// off where a copy's last letters changed, which soon stops the letter-by-letter reading.
std::string agreed_beyond(const std::vector<WholeCopy>& copies, int step, const std::string& s) {
  constexpr int64_t kInside = 30;
  const int64_t most = static_cast<int64_t>(kMostBeyond);
  constexpr size_t kLeastAgreeing = 4;
  constexpr double kMostAnchorEdits = 0.3;
  std::string one_by_one = agreed_letter_by_letter(copies, step);
  if (step < 0) std::reverse(one_by_one.begin(), one_by_one.end());
  if (copies.size() < kLeastAgreeing || s.size() < static_cast<size_t>(kInside)) return one_by_one;
  std::vector<std::string> stretches;
  for (const WholeCopy& c : copies) {
    const int64_t size = static_cast<int64_t>(c.w.size());
    const int64_t from = std::clamp<int64_t>(step > 0 ? c.e - kInside : c.s - most, 0, size);
    const int64_t to = std::clamp<int64_t>(step > 0 ? c.e + most : c.s + kInside, from, size);
    stretches.push_back(c.w.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  }
  bool open[2];
  const std::string agreed = aligned_consensus(stretches, open);
  const size_t inside = static_cast<size_t>(kInside) * 2 / 3;
  std::string aligned;
  if (step > 0) {
    const int64_t end = end_of(s.substr(s.size() - inside), agreed, kMostAnchorEdits);
    if (end >= 0) aligned = agreed.substr(static_cast<size_t>(end));
  } else {
    const int64_t begin = start_of(s.substr(0, inside), agreed);
    if (begin >= 0) aligned = agreed.substr(0, static_cast<size_t>(begin));
  }
  return aligned.size() > one_by_one.size() ? aligned : one_by_one;
}

// The duplications beside the whole copies, their ends first moved past the letters they
// agree on beyond the consensus (and past the A-rich tail of each, whose length differs
// from copy to copy), and those letters.
void duplications(std::vector<WholeCopy>& whole, bool tailed, const std::string& s,
                  CopySignals& out) {
  std::string before = agreed_beyond(whole, -1, s);
  std::string after = tailed ? std::string() : agreed_beyond(whole, 1, s);
  // Copies that agree on as far as they are read past both ends are no element's: units
  // of an array, or a duplicated stretch.
  if (before.size() >= kMostBeyond && after.size() >= kMostBeyond) before.clear(), after.clear();
  // A unit of a tandem array is followed by the next: the consensus's own first letters.
  const std::string head = s.substr(0, kAnchor);
  for (const WholeCopy& c : whole) {
    const size_t from = static_cast<size_t>(std::max<int64_t>(0, c.e));
    if (from < c.w.size() && anchor_end(head, c.w.substr(from, kAnchor + 10)) >= 0)
      ++out.followed_by_itself;
  }
  for (WholeCopy& c : whole) {
    c.s -= static_cast<int64_t>(before.size());
    c.e += static_cast<int64_t>(after.size());
    if (tailed) {
      auto a_at = [&](int64_t i) {
        return static_cast<size_t>(i) < c.w.size() && c.w[static_cast<size_t>(i)] == 'A';
      };
      while (a_at(c.e) || (a_at(c.e + 1) && a_at(c.e + 2))) ++c.e;
    }
    ++out.whole;
    ++out.tsd_lengths[duplication(c.w, c.s, c.e)];
  }
  out.grown_start = before;
  out.grown_end = after;
}

struct EndCopies {
  const std::vector<PieceCopy>* from_start = nullptr;
  const std::vector<PieceCopy>* from_end = nullptr;
};

// How copies of the first and the last letters of a stretch of consensus reach across it,
// and how far in from its end each copy that does not reach across goes.
struct Reach {
  size_t start_copies = 0, whole_from_start = 0, end_copies = 0, whole_from_end = 0;
  std::vector<size_t> start_reach, end_reach;
  // Whole copies with the stretch's last letters again before them, or its first after;
  // and how far from the copy their reverse complement lies, where it does.
  size_t end_before = 0, start_after = 0;
  std::vector<size_t> end_inverted_before, start_inverted_after;
};

// Letters before a whole copy searched for its last letters, and after it for its first
// (the rest of an internal region and the other LTR), and for their reverse complements
// (the rest of a DNA transposon and its other terminal inverted repeat).
constexpr int64_t kOtherLtr = 3000;

// Pieces of kAnchor letters kStopStep apart are looked for in a copy, from the end it was
// found by inward, to tell where the copy stops; two missed in a row end it.
constexpr size_t kStopStep = 50;

// The letters in from the end where most of `reach` (those of the copies that do not run
// whole) stop: kLeastStopShare of them, and kLeastStopCopies or more, within kStopStep
// of each other; 0 when they do not.
// The most of `values` within kStopStep of each other, and the median of those.
std::pair<size_t, size_t> largest_cluster(std::vector<size_t> values) {
  std::sort(values.begin(), values.end());
  size_t best = 0, at = 0;
  for (size_t i = 0, j = 0; i < values.size(); ++i) {
    while (j < values.size() && values[j] <= values[i] + kStopStep) ++j;
    if (j - i > best) best = j - i, at = i;
  }
  return {best, best == 0 ? 0 : values[at + best / 2]};
}

size_t common_stop(const std::vector<size_t>& reach) {
  constexpr size_t kLeastStopCopies = 5;
  constexpr double kLeastStopShare = 0.6;
  const auto [best, median] = largest_cluster(reach);
  if (best < kLeastStopCopies ||
      static_cast<double>(best) < kLeastStopShare * static_cast<double>(reach.size()))
    return 0;
  return median;
}

// What the copies of one entry are read with, and what of them is kept beyond their reach:
// the whole copies (from the start's copies), and the entries beside either end.
struct CopyReader {
  const PackedGenome& genome;
  const EntryIndex& entries;
  int k;
  int32_t self;
  std::vector<WholeCopy>* whole = nullptr;
  std::map<int32_t, size_t>* before = nullptr;
  std::map<int32_t, size_t>* after = nullptr;

  // `part`: the stretch; `copies`: those of its first and of its last kEndPiece letters.
  Reach reach_across(const std::string& part, const EndCopies& copies) const {
    Reach out;
    const int64_t n = static_cast<int64_t>(part.size());
    const int64_t slack = n / 5 + 20, anchor = static_cast<int64_t>(kAnchor);
    const std::string head = part.substr(0, kAnchor), tail = part.substr(part.size() - kAnchor);
    for (const PieceCopy& c : *copies.from_start) {
      ++out.start_copies;
      const int64_t at = -c.offset;  // the stretch's first letter, from the copy's oligo
      int64_t first = 0;
      const std::string w =
          oriented_letters(genome, c.oligo, k, at - kBefore, at + n + slack + kFlank, &first);
      const int64_t start = at - first;  // where the copy should start in w
      const int64_t s_at = start_of(head, window(w, 0, start + anchor + 20));
      const int64_t from = std::max<int64_t>(0, start + n - anchor - slack);
      const int64_t e_in = anchor_end(tail, window(w, from, static_cast<int64_t>(w.size())));
      if (s_at >= 0 && before != nullptr)
        note(*before, oriented_letters(genome, c.oligo, k, at - kBeside, at));
      if (s_at >= 0 && e_in < 0 && whole != nullptr)
        out.start_reach.push_back(reach_in(part, w, s_at, 1));
      if (s_at < 0 || e_in < 0) continue;
      ++out.whole_from_start;
      if (whole != nullptr) {
        note_repeat(oriented_letters(genome, c.oligo, k, at - kOtherLtr, at), tail, false,
                    out.end_before, out.end_inverted_before);
        whole->push_back({w, s_at, from + e_in});
      }
    }
    for (const PieceCopy& c : *copies.from_end) {
      ++out.end_copies;
      const int64_t end = -c.offset + static_cast<int64_t>(kEndPiece);  // one past the last letter
      const int64_t lo = end - n - slack - kFlank;
      int64_t first = 0;
      const std::string w = oriented_letters(genome, c.oligo, k, lo, end + kFlank, &first);
      const int64_t size = static_cast<int64_t>(w.size());
      const int64_t e_in = anchor_end(tail, window(w, size - kFlank - anchor - 20, size));
      const int64_t near_from = std::max<int64_t>(0, kFlank - (first - lo));
      const int64_t s_in = start_of(head, window(w, near_from, near_from + 2 * slack + anchor));
      if (e_in >= 0 && after != nullptr)
        note(*after, oriented_letters(genome, c.oligo, k, end, end + kBeside));
      if (e_in >= 0 && s_in >= 0) ++out.whole_from_end;
      if (e_in >= 0 && s_in >= 0 && whole != nullptr)
        note_repeat(oriented_letters(genome, c.oligo, k, end, end + kOtherLtr), head, true,
                    out.start_after, out.start_inverted_after);
      if (e_in >= 0 && s_in < 0 && whole != nullptr)
        out.end_reach.push_back(reach_in(part, w, size - kFlank - anchor - 20 + e_in, -1));
    }
    return out;
  }

 private:
  // Counts `piece` found in `letters` as it reads, and notes how far from the copy its
  // reverse complement lies there (`after`: the letters follow the copy, else precede it).
  static void note_repeat(const std::string& letters, const std::string& piece, bool after,
                          size_t& direct, std::vector<size_t>& inverted) {
    direct += anchor_end(piece, letters) >= 0;
    const int64_t end = anchor_end(reverse_complement_letters(piece), letters);
    if (end >= 0)
      inverted.push_back(after ? static_cast<size_t>(end)
                               : letters.size() - static_cast<size_t>(end));
  }
  // Letters of `part` that a copy in `w` holds from one end in (`step` 1: from its start,
  // found at `at`; -1: from its end, one past it at `at`), to a kStopStep.
  static size_t reach_in(const std::string& part, const std::string& w, int64_t at, int step) {
    const size_t n = part.size();
    size_t reached = kAnchor;
    for (size_t d = kAnchor + kStopStep, missed = 0; d <= n && missed < 2; d += kStopStep) {
      // The piece ending d letters in from the end, and where the copy should hold it.
      const size_t from = step > 0 ? d - kAnchor : n - d;
      const int64_t in = static_cast<int64_t>(d), slack = in / 5 + 20;
      const int64_t expected = step > 0 ? at + in : at - in + static_cast<int64_t>(kAnchor);
      const std::string piece = part.substr(from, kAnchor);
      const bool found =
          step > 0 ? anchor_end(piece, window(w, expected - slack - static_cast<int64_t>(kAnchor),
                                              expected + slack)) >= 0
                   : start_of(piece, window(w, expected - static_cast<int64_t>(kAnchor) - slack,
                                            expected + slack)) >= 0;
      if (found)
        reached = d, missed = 0;
      else
        ++missed;
    }
    return reached;
  }
  static std::string window(const std::string& w, int64_t from, int64_t to) {
    from = std::clamp<int64_t>(from, 0, static_cast<int64_t>(w.size()));
    to = std::clamp<int64_t>(to, from, static_cast<int64_t>(w.size()));
    return w.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  void note(std::map<int32_t, size_t>& seen, const std::string& letters) const {
    const int32_t e = entry_beside(letters, entries, k, self);
    if (e >= 0) ++seen[e];
  }
};

// The stretch whose copies tell a 5' truncation: from a fifth of the way in to a tenth
// before the end, away from ends that growth may have carried past the element's.
std::pair<size_t, size_t> inner_stretch(size_t n) {
  return {n / 5, n - n / 10};
}

// `s`: the consensus on the strand of its tail, cut before the tail when `tailed`;
// `copies`: those of its ends, then (for a consensus of kShortestInner letters or more)
// those of the ends of its inner stretch.
CopySignals signals_of(const PackedGenome& genome, const std::string& s, bool tailed, int32_t self,
                       const EndCopies& copies, const EndCopies* inner, const EntryIndex& entries,
                       int k) {
  CopySignals out;
  std::map<int32_t, size_t> before, after;
  std::vector<WholeCopy> whole;
  const CopyReader reader{genome, entries, k, self, &whole, &before, &after};
  const Reach ends = reader.reach_across(s, copies);
  out.start_copies = ends.start_copies, out.whole_from_start = ends.whole_from_start;
  out.end_copies = ends.end_copies, out.whole_from_end = ends.whole_from_end;
  out.start_stop = common_stop(ends.start_reach);
  out.end_stop = common_stop(ends.end_reach);
  // A third of the whole copies, and three or more.
  auto many = [](size_t n, size_t of) { return n >= 3 && 3 * n >= of; };
  out.other_end_beyond = (out.end_stop != 0 && many(ends.end_before, ends.whole_from_start)) ||
                         (out.start_stop != 0 && many(ends.start_after, ends.whole_from_end));
  // The other terminal repeat lies as far from every copy: the element's length is fixed.
  out.inverted_beyond =
      many(largest_cluster(ends.end_inverted_before).first, ends.whole_from_start) ||
      many(largest_cluster(ends.start_inverted_after).first, ends.whole_from_end);
  if (inner != nullptr) {
    const auto [a, b] = inner_stretch(s.size());
    const CopyReader plain{genome, entries, k, self};
    const Reach r = plain.reach_across(s.substr(a, b - a), *inner);
    out.inner = {r.start_copies, r.whole_from_start, r.end_copies, r.whole_from_end};
  }
  duplications(whole, tailed, s, out);
  auto commonest = [](const std::map<int32_t, size_t>& seen) {
    int32_t best = -1;
    size_t most = 0;
    for (const auto& [e, count] : seen)
      if (count > most) most = count, best = e;
    return std::make_pair(best, most);
  };
  const auto [up, up_copies] = commonest(before);
  const auto [down, down_copies] = commonest(after);
  if (up >= 0 && up == down &&
      static_cast<double>(up_copies) >= kLeastFlankShare * static_cast<double>(out.start_copies) &&
      static_cast<double>(down_copies) >= kLeastFlankShare * static_cast<double>(out.end_copies))
    out.flanking_entry = up;
  return out;
}

}  // namespace

Status read_copy_signals(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                         const std::vector<ConsensusSignals>& consensus, const EntryIndex& entries,
                         int k, WorkerPool& pool, std::vector<CopySignals>& signals) {
  try {
    signals.assign(library.size(), {});
    std::vector<std::string> pieces, looked_at;
    std::vector<size_t> looked;    // entries long enough, in the order of their pieces
    std::vector<size_t> ends_at;   // by entry looked at: its first end's piece
    std::vector<size_t> inner_at;  // by entry looked at: its inner stretch's first piece, or 0
    for (size_t e = 0; e < library.size(); ++e) {
      // A tail at the start reads as one at the end on the other strand. The tail itself
      // is cut off: its length differs from copy to copy.
      std::string s = library[e].sequence;
      const ConsensusSignals& c = consensus[e];
      if (c.tail != 0) {
        if (c.tail_at_start) s = reverse_complement_letters(s);
        s.resize(s.size() - std::min(s.size(), c.tail + kTailSlack));
      }
      if (s.size() < kShortestLooked) continue;
      looked.push_back(e);
      ends_at.push_back(pieces.size());
      pieces.push_back(s.substr(0, kEndPiece));
      pieces.push_back(s.substr(s.size() - kEndPiece));
      if (s.size() >= kShortestInner) {
        const auto [from, to] = inner_stretch(s.size());
        inner_at.push_back(pieces.size());
        pieces.push_back(s.substr(from, kEndPiece));
        pieces.push_back(s.substr(to - kEndPiece, kEndPiece));
      } else {
        inner_at.push_back(0);
      }
      looked_at.push_back(std::move(s));
    }
    if (looked.empty()) return {};
    std::vector<std::vector<PieceCopy>> copies;
    if (Status found = find_piece_copies(genome, pieces, k, kCopiesPerEnd, pool, copies);
        !found.ok())
      return found;
    // The pool throws here the std::bad_alloc of a worker.
    pool.run(looked.size(), [&](size_t i) {
      const size_t e = looked[i];
      CopySignals& got = signals[e];
      const EndCopies inner{&copies[inner_at[i]], &copies[inner_at[i] + 1]};
      got = signals_of(genome, looked_at[i], consensus[e].tail != 0, static_cast<int32_t>(e),
                       {&copies[ends_at[i]], &copies[ends_at[i] + 1]},
                       inner_at[i] != 0 ? &inner : nullptr, entries, k);
      if (consensus[e].tail != 0 && consensus[e].tail_at_start) {
        // Read on the other strand: what went on past its end went on before its start.
        std::string start = reverse_complement_letters(got.grown_end);
        got.grown_end = reverse_complement_letters(got.grown_start);
        got.grown_start = std::move(start);
      }
    });
  } catch (const std::bad_alloc&) {
    return library_out_of_memory();
  }
  return {};
}

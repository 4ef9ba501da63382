// Growing the ends of consensi.
#include "library/endgrowth.h"

#include <algorithm>
#include <climits>
#include <map>
#include <new>
#include <utility>

#include "core/oligocode.h"
#include "library/piececopies.h"

namespace {

// Growing an open end from the sampled copies: copies that hold the consensus's last
// kAnchor letters (with at most a fifth of them edited) give kStep letters beyond them,
// while kLeastExtending of them do.
constexpr size_t kAnchor = 100, kLeastExtending = 4, kLeastGrowth = 20;
constexpr int64_t kStep = 600, kAnchorSlack = 50;
constexpr int kMostExtensions = 8;
constexpr size_t kLongestSampled = 8000;
constexpr int64_t kLost = INT64_MIN;  // a copy's edge where it no longer holds the anchor
// Growing it from the genome: up to kGenomeCopies copies of the anchor a round, each
// giving kGenomeStep letters beyond it, until the consensus is as long as the longest
// elements (whole long interspersed elements and endogenous retroviruses, about 15 kb).
constexpr size_t kGenomeCopies = 16;
constexpr int64_t kGenomeStep = 1000;
constexpr size_t kLongestGrown = 15000;
constexpr int kMostRounds = 16;

// The end of a consensus that extend() grows: its end (GrownEnd) or its start
// (GrownStart). Offsets count from a copy's seed, on the seed's strand. The start is read
// reverse complemented, so that on either side an anchor is found by where it ends, which
// is its far side: the side toward the letters to add.
struct GrownEnd {
  static constexpr int open_side = 1;  // of aligned_consensus()'s `open`
  static constexpr int64_t outward = 1;  // the way a copy's edge moves as letters are added
  // The consensus's kAnchor letters at this end, read toward it.
  static std::string anchor(const std::string& consensus) {
    return consensus.substr(consensus.size() - kAnchor);
  }
  static const std::string& toward(const std::string& letters) { return letters; }
  // Offsets [lo, hi) from `inward` letters inward of `edge` to `beyond` letters beyond it.
  static std::pair<int64_t, int64_t> around(int64_t edge, int64_t inward, int64_t beyond) {
    return {edge - inward, edge + beyond};
  }
  // The offset where letter `i` of letters read toward this end lies, the letters being a
  // copy's from offset `first` on, `size` of them.
  static int64_t offset(int64_t first, size_t /*size*/, int64_t i) { return first + i; }
  // Adds the `added` letters of `grown` that lie beyond the anchor.
  static void join(std::string& consensus, const std::string& grown, size_t added) {
    consensus += grown.substr(grown.size() - added);
  }
};

struct GrownStart {
  static constexpr int open_side = 0;
  static constexpr int64_t outward = -1;
  static std::string anchor(const std::string& consensus) {
    return reverse_complement_letters(consensus.substr(0, kAnchor));
  }
  static std::string toward(const std::string& letters) { return reverse_complement_letters(letters); }
  static std::pair<int64_t, int64_t> around(int64_t edge, int64_t inward, int64_t beyond) {
    return {edge - beyond, edge + inward};
  }
  static int64_t offset(int64_t first, size_t size, int64_t i) {
    return first + static_cast<int64_t>(size) - i;
  }
  static void join(std::string& consensus, const std::string& grown, size_t added) {
    consensus = grown.substr(0, added) + consensus;
  }
};

// The anchor's far side in `letters`, a copy's from offset `first` of its seed on, as an
// offset from the seed; kLost where the anchor is not there.
template <class End>
int64_t anchor_edge(const std::string& anchor, const std::string& letters, int64_t first) {
  const int64_t end = end_of(anchor, End::toward(letters));
  return end < 0 ? kLost : End::offset(first, letters.size(), end);
}

// Grows one end of `consensus` while the copies go on agreeing: each copy that holds the
// consensus's kAnchor letters at that end gives the kStep letters beyond them; their
// consensus, from those anchor letters on, is added. The copies that end there
// (5'-truncated ones, say) drop out, and a few that go on are enough. `edge` holds each
// copy's anchor's far side so far, or kLost. True when the end may grow further: too few
// copies went on, or the growth reached its bounds, rather than the copies ceasing to
// agree.
template <class End>
bool extend(const PackedGenome& genome, const std::vector<Occurrence>& at, int k,
            std::vector<int64_t>& edge, std::string& consensus) {
  constexpr int64_t a = static_cast<int64_t>(kAnchor);
  for (int round = 0; round < kMostExtensions && consensus.size() < kLongestSampled; ++round) {
    const std::string anchor = End::anchor(consensus);
    std::vector<std::string> pieces;
    std::vector<size_t> which;
    for (size_t c = 0; c < at.size(); ++c) {
      if (edge[c] == kLost) continue;
      // The stretch where the anchor should lie, around the copy's edge so far.
      const auto [lo, hi] = End::around(edge[c], a + kAnchorSlack, 2 * kAnchorSlack);
      int64_t first = 0;
      const std::string stretch = oriented_letters(genome, at[c], k, lo, hi, &first);
      edge[c] = anchor_edge<End>(anchor, stretch, first);
      if (edge[c] == kLost) continue;
      const auto [from, to] = End::around(edge[c], a, kStep);
      std::string piece = oriented_letters(genome, at[c], k, from, to);
      if (piece.size() <= kAnchor) {  // the record ends at the anchor
        edge[c] = kLost;
        continue;
      }
      pieces.push_back(std::move(piece));
      which.push_back(c);
    }
    if (pieces.size() < kLeastExtending) return true;
    bool open[2] = {false, false};
    const std::string grown = aligned_consensus(pieces, open);
    // The new letters lie beyond the anchor, which the grown consensus holds too.
    const int64_t anchor_end = end_of(anchor, End::toward(grown));
    if (anchor_end < 0) return false;
    const size_t added = grown.size() - static_cast<size_t>(anchor_end);
    // Most copies may stop right beyond the anchor, a few going on.
    if (added < kLeastGrowth) return open[End::open_side];
    // Grown along a tandem array, a consensus would run to the bounds.
    std::string joined = consensus;
    End::join(joined, grown, added);
    if (tandem(joined, k)) return false;
    consensus = std::move(joined);
    for (size_t i = 0; i < which.size(); ++i)
      edge[which[i]] += End::outward * static_cast<int64_t>(added);
    // Copies end raggedly in their alignment: a consensus that takes in nearly all of the
    // step has run to their ends.
    if (!open[End::open_side] && added + kOpenEnd < static_cast<size_t>(kStep)) return false;
  }
  return true;
}

// An open end of an entry and its anchor, read outward (toward the letters to add).
struct OpenEnd {
  size_t entry = 0;
  bool at_start = false;
  std::string anchor;
};

// The open ends of the library that a round can grow.
std::vector<OpenEnd> open_ends(const std::vector<FamilyConsensus>& library) {
  std::vector<OpenEnd> ends;
  for (size_t e = 0; e < library.size(); ++e) {
    const std::string& s = library[e].sequence;
    if (s.size() < 2 * kAnchor || s.size() >= kLongestGrown) continue;
    if (library[e].open_start)
      ends.push_back({e, true, reverse_complement_letters(s.substr(0, kAnchor))});
    if (library[e].open_end) ends.push_back({e, false, s.substr(s.size() - kAnchor)});
  }
  return ends;
}

// The letters to add at one end, read outward, from its anchor's copies: empty when too
// few of them go on or they stop agreeing at once. `open` tells whether the end may grow
// further; `going` is set to the copies that held the anchor and went on beyond it, each
// with the offset of the anchor's far side from its oligo.
std::string grown_letters(const PackedGenome& genome, const OpenEnd& end,
                          const std::vector<PieceCopy>& copies, int k, bool& open,
                          std::vector<std::pair<PieceCopy, int64_t>>& going) {
  open = false;
  going.clear();
  constexpr int64_t a = static_cast<int64_t>(kAnchor);
  std::vector<std::string> pieces;
  for (const PieceCopy& c : copies) {
    const int64_t from = -c.offset - kAnchorSlack;
    const std::string letters = oriented_letters(genome, c.oligo, k, from, from + a + 2 * kAnchorSlack + kGenomeStep);
    const size_t near = static_cast<size_t>(a + 2 * kAnchorSlack);
    const int64_t anchor_end = end_of(end.anchor, letters.substr(0, std::min(near, letters.size())));
    if (anchor_end < 0) continue;
    if (letters.size() < static_cast<size_t>(anchor_end) + kLeastGrowth) continue;
    pieces.push_back(letters.substr(static_cast<size_t>(std::max<int64_t>(0, anchor_end - a))));
    going.push_back({c, from + anchor_end});
  }
  if (pieces.size() < kLeastExtending) return {};
  bool piece_open[2] = {false, false};
  const std::string grown = aligned_consensus(pieces, piece_open);
  const int64_t anchor_end = end_of(end.anchor, grown);
  if (anchor_end < 0) return {};
  std::string added = grown.substr(static_cast<size_t>(anchor_end));
  if (added.size() < kLeastGrowth) return {};
  open = piece_open[1] || added.size() + kOpenEnd >= static_cast<size_t>(kGenomeStep);
  return added;
}

// The copies to grow each end of a round from: those followed from the round before, or
// else copies of its anchor from the genome; `fresh` tells which ends have those.
using FollowedCopies = std::map<std::pair<size_t, bool>, std::vector<PieceCopy>>;
Status copies_for_round(const PackedGenome& genome, const std::vector<OpenEnd>& ends, int k,
                        WorkerPool& pool, FollowedCopies& followed,
                        std::vector<std::vector<PieceCopy>>& copies, std::vector<char>& fresh) {
  copies.assign(ends.size(), {});
  fresh.assign(ends.size(), 0);
  std::vector<OpenEnd> unfollowed;
  std::vector<size_t> at;
  for (size_t e = 0; e < ends.size(); ++e) {
    auto it = followed.find({ends[e].entry, ends[e].at_start});
    if (it != followed.end()) {
      copies[e] = std::move(it->second);
      followed.erase(it);
    } else {
      unfollowed.push_back(ends[e]);
      at.push_back(e);
      fresh[e] = 1;
    }
  }
  if (unfollowed.empty()) return {};
  std::vector<std::string> anchors;
  for (const OpenEnd& end : unfollowed) anchors.push_back(end.anchor);
  std::vector<std::vector<PieceCopy>> found;
  if (Status s = find_piece_copies(genome, anchors, k, kGenomeCopies, pool, found); !s.ok()) return s;
  for (size_t f = 0; f < unfollowed.size(); ++f) copies[at[f]] = std::move(found[f]);
  return {};
}

// What one end's round gave.
struct EndGrowth {
  std::string added;  // read outward
  bool open = false;
  std::vector<std::pair<PieceCopy, int64_t>> going;  // as grown_letters() sets it
};

// Adds what a round gave to an end of its entry, and the copies that went on to those
// followed into the next round.
void apply_growth(const OpenEnd& end, bool fresh, int k, EndGrowth& grown, FamilyConsensus& c,
                  FollowedCopies& followed) {
  // An entry that fell back to its seed's stretches this round grows no more.
  if (!(end.at_start ? c.open_start : c.open_end)) return;
  // Copies followed from an earlier anchor may all have been cut short since: the end is
  // then tried again with copies of its anchor from the whole genome.
  if (grown.added.empty() && !fresh) return;
  // Grown along a tandem array, a consensus would run to the bounds.
  if (!grown.added.empty() &&
      tandem(end.at_start ? reverse_complement_letters(grown.added) + c.sequence
                          : c.sequence + grown.added,
             k)) {
    grown.added.clear();
    grown.open = false;
  }
  // No element is longer: copies that go on agreeing past it are not copies of one
  // element but of a duplicated block (or neighbouring elements of one kind), and what
  // they grew is no family's. The consensus falls back to its seed's own stretches.
  if (c.sequence.size() + grown.added.size() >= kLongestGrown && grown.open) {
    if (!c.ungrown.empty()) c.sequence = std::move(c.ungrown);
    c.ungrown.clear();
    c.runs_past_elements = true;
    c.open_start = c.open_end = false;
    followed.erase({end.entry, !end.at_start});
    return;
  }
  if (c.sequence.size() + grown.added.size() > kLongestGrown) {
    grown.added.resize(kLongestGrown - std::min(kLongestGrown, c.sequence.size()));
    grown.open = false;
  }
  if (end.at_start) {
    c.sequence.insert(0, reverse_complement_letters(grown.added));
    c.open_start = grown.open;
  } else {
    c.sequence += grown.added;
    c.open_end = grown.open;
  }
  if (!grown.open || grown.going.size() < 2 * kLeastExtending) return;
  // The next anchor ends where this one did, the letters added further on.
  std::vector<PieceCopy>& next = followed[{end.entry, end.at_start}];
  for (auto& [copy, anchor_far_side] : grown.going) {
    copy.offset = -(anchor_far_side + static_cast<int64_t>(grown.added.size()) -
                    static_cast<int64_t>(kAnchor));
    next.push_back(copy);
  }
}

}  // namespace

void grow_from_copies(const PackedGenome& genome, const std::vector<Occurrence>& at,
                      const std::vector<std::string>& copies, const std::vector<int64_t>& first,
                      int k, std::string& sequence, bool open[2]) {
  // Each copy's edges so far: where the consensus starts and ends in it, as offsets from
  // the seed, found again through the anchors.
  std::vector<int64_t> start(at.size()), end(at.size());
  const std::string end_anchor = GrownEnd::anchor(sequence);
  const std::string start_anchor = GrownStart::anchor(sequence);
  for (size_t c = 0; c < at.size(); ++c) {
    end[c] = anchor_edge<GrownEnd>(end_anchor, copies[c], first[c]);
    start[c] = anchor_edge<GrownStart>(start_anchor, copies[c], first[c]);
  }
  if (open[1]) open[1] = extend<GrownEnd>(genome, at, k, end, sequence);
  if (open[0]) open[0] = extend<GrownStart>(genome, at, k, start, sequence);
}

Status grow_open_ends(const PackedGenome& genome, int k, WorkerPool& pool,
                      std::vector<FamilyConsensus>& library) {
  // The copies of each end that went on beyond its last anchor, by entry and side: they
  // hold the next anchor unless cut short since, and spare a pass over the genome until
  // too few of them do.
  FollowedCopies followed;
  for (FamilyConsensus& c : library)
    if ((c.open_start || c.open_end) && c.ungrown.empty()) c.ungrown = c.sequence;
  try {
    for (int round = 0; round < kMostRounds; ++round) {
      const std::vector<OpenEnd> ends = open_ends(library);
      if (ends.empty()) break;
      std::vector<std::vector<PieceCopy>> copies;
      std::vector<char> fresh;
      if (Status s = copies_for_round(genome, ends, k, pool, followed, copies, fresh); !s.ok())
        return s;
      std::vector<EndGrowth> grown(ends.size());
      pool.run(ends.size(), [&](size_t e) {
        grown[e].added = grown_letters(genome, ends[e], copies[e], k, grown[e].open, grown[e].going);
      });
      for (size_t e = 0; e < ends.size(); ++e)
        apply_growth(ends[e], fresh[e] != 0, k, grown[e], library[ends[e].entry], followed);
    }
  } catch (const std::bad_alloc&) {
    return library_out_of_memory();
  }
  for (FamilyConsensus& c : library) std::string().swap(c.ungrown);
  return {};
}

// Classing the library's entries by their structure.
#include "classify/familyclass.h"

#include <edlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/oligocode.h"

namespace {

// A family's copies are cut at one end when at least kLeastWholeShare of the copies of the
// other end run whole and at most kMostTruncatedShare of those of this end do, each end
// with kLeastCopies copies or more.
constexpr double kLeastWholeShare = 0.5, kMostTruncatedShare = 0.35;
constexpr size_t kLeastCopies = 5;
// Copies followed by the consensus's first letters make a tandem array when
// kLeastTsdShare of its whole copies (and kLeastTsdCopies) are.
constexpr double kLeastTsdShare = 0.3;
constexpr size_t kLeastTsdCopies = 3;
// An inverted repeat shorter than this at TG...CA ends may be an LTR's own.
constexpr size_t kShortestTirBesideTgCa = 15;
constexpr size_t kLongestSine = 700, kShortestLine = 1000, kLongestSoloLtr = 1500;
// The longest LTR an entry beside an internal region may be (a little over the longest
// known, whose consensus may run past its ends).
constexpr size_t kLongestLtr = 2000;
// Letters between the two LTRs of a whole element, at least.
constexpr size_t kShortestInternal = 500;

double share(size_t part, size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// True when the copies of one end seldom run whole and those of the other mostly do: a
// LINE's 5' truncation, read on whichever strand the consensus is.
// Read across the inner stretch where there is one: the ends themselves may lie past the
// element's.
bool cut_at_one_end(const CopySignals& c) {
  const bool inner = c.inner[0] + c.inner[2] > 0;
  const size_t start_copies = inner ? c.inner[0] : c.start_copies;
  const size_t end_copies = inner ? c.inner[2] : c.end_copies;
  if (start_copies < kLeastCopies || end_copies < kLeastCopies) return false;
  const double from_start = share(inner ? c.inner[1] : c.whole_from_start, start_copies);
  const double from_end = share(inner ? c.inner[3] : c.whole_from_end, end_copies);
  return (from_start >= kLeastWholeShare && from_end <= kMostTruncatedShare) ||
         (from_end >= kLeastWholeShare && from_start <= kMostTruncatedShare);
}

// Letters in from the end whose copies seldom run whole to where most of those copies stop,
// when they stop at one place and those of the other end mostly run whole (0 otherwise):
// the copies are mostly of a shorter element at that end. An LTR element's are mostly solo
// LTRs, left when the two LTRs recombine, and stop where the LTR does; a LINE's copies are
// cut at their 5' end at a different point each.
// Read on the copies of the ends themselves: those of the inner stretch may show another
// element's ends (a SINE within a LINE's consensus).
size_t shorter_element(const CopySignals& c) {
  if (c.start_copies < kLeastCopies || c.end_copies < kLeastCopies) return 0;
  const double from_start = share(c.whole_from_start, c.start_copies);
  const double from_end = share(c.whole_from_end, c.end_copies);
  if (from_start >= kLeastWholeShare && from_end <= kMostTruncatedShare) return c.end_stop;
  if (from_end >= kLeastWholeShare && from_start <= kMostTruncatedShare) return c.start_stop;
  return 0;
}

std::string dna_superfamily(const CopySignals& c) {
  if (c.tsd_shared(2, 2)) return "DNA/TcMar";
  if (c.tsd_shared(3, 3)) return "DNA/PIF-Harbinger";
  if (c.tsd_shared(8, 8)) return "DNA/hAT";
  if (c.tsd_shared(9, 11)) return "DNA/MULE";
  return "DNA/Unknown";
}

// Whole copies from both ends mostly: no truncation, no piece of a longer element.
bool mostly_whole(const CopySignals& c) {
  return c.start_copies >= kLeastCopies && c.end_copies >= kLeastCopies &&
         share(c.whole_from_start, c.start_copies) >= kLeastWholeShare &&
         share(c.whole_from_end, c.end_copies) >= kLeastWholeShare;
}

// A family known by its solo LTRs: TG...CA ends on an LTR's length, no tail, copies mostly
// whole, and no duplication of another length than an LTR's 4 to 6 letters beside most of
// them. A duplication of 4 to 6 is not asked for: those of old copies have decayed (at 15%
// divergence both copies of five letters are intact one time in five), and asking for
// them left a tenth of the LTR families Unknown without classing any other right.
bool solo_ltr(const ConsensusSignals& s, const CopySignals& c) {
  return s.tg_ca && s.tail == 0 && s.length >= kShortestLtr && s.length <= kLongestSoloLtr &&
         mostly_whole(c) && !c.tsd_shared(2, 3) && !c.tsd_shared(7, 20);
}

// True when the whole copies of a consensus with an A-rich tail agree on kLeastRunOn
// letters or more past its other end: it is the 3' end of a longer element, a LINE's,
// whose copies are cut at their 5' end at varying points, most far past it. A SINE's
// copies are whole transcripts, all begun where its RNA begins, with each copy's own
// flank before them.
bool runs_on_past_head(const ConsensusSignals& s, const CopySignals& c) {
  constexpr size_t kLeastRunOn = 30;
  return (s.tail_at_start ? c.grown_end.size() : c.grown_start.size()) >= kLeastRunOn;
}

// Copies followed by the consensus's own first letters are units of a tandem array.
bool in_tandem(const CopySignals& c) {
  return c.followed_by_itself >= kLeastTsdCopies &&
         share(c.followed_by_itself, c.whole) >= kLeastTsdShare;
}

std::string class_of(const ConsensusSignals& s, const CopySignals& c) {
  if (s.period != 0 || in_tandem(c)) return "Satellite";
  // A direct repeat at the ends with too little between them for an element is the next
  // unit of an array.
  if (s.ltr >= kShortestLtr && s.length < 2 * s.ltr + kShortestInternal) return "Satellite";
  if (s.ltr >= kShortestLtr) return "LTR/Unknown";
  if (c.flanking_entry >= 0) return "LTR/Unknown";
  // LTRs end in short inverted repeats of their own around TG...CA.
  if (s.tir >= kShortestTir && !(s.tir < kShortestTirBesideTgCa && solo_ltr(s, c)))
    return dna_superfamily(c);
  // The other terminal inverted repeat past the copies; a retroposon's A-rich tail tells
  // that the inverted copies beside it are something else.
  if (c.inverted_beyond && s.tail == 0) return dna_superfamily(c);
  const bool cut = cut_at_one_end(c);
  if (const size_t piece = cut ? shorter_element(c) : 0; piece != 0) {
    // An LTR with the internal region beside it, when the whole elements carry the other
    // LTR past the internal region's end. Copies of a LINE stop at one place too where its
    // subfamilies' 5' ends part (and run on into another's): still a LINE's truncation.
    if (piece >= kShortestLtr && piece <= kLongestLtr && s.tail == 0 &&
        s.length >= piece + kShortestInternal && c.other_end_beyond)
      return "LTR/Unknown";
  }
  if (cut && s.length >= kShortestLine) return "LINE/Unknown";
  if (s.tail >= 10) {
    if (s.length <= kLongestSine && !cut)
      return runs_on_past_head(s, c) ? "LINE/Unknown" : "SINE/Unknown";
    if (s.length >= kShortestLine) return "LINE/Unknown";
  }
  if (solo_ltr(s, c)) return "LTR/Unknown";
  return "Unknown";
}

// True when the class rests on an element's own ends or its copies' 5' truncation: a
// terminal repeat (in the consensus, or the other inverted one past the copies), an A-rich
// tail, copies cut at one end. A class that rests on TG...CA
// ends alone (two letters at each end, which come by chance one time in thirty) or on the
// entry beside the copies is too weak to hand on to the entries aligning with it.
bool firmly_classed(const ConsensusSignals& s, const CopySignals& c) {
  return s.ltr >= kShortestLtr || s.tir >= kShortestTir || s.tail >= 10 || cut_at_one_end(c) ||
         c.inverted_beyond;
}

std::string evidence_of(const ConsensusSignals& s, const CopySignals& c) {
  std::string text = "ltr=" + std::to_string(s.ltr) + " tir=" + std::to_string(s.tir) +
                     " tail=" + (s.tail != 0 ? std::to_string(s.tail) + "A" : std::string("0")) +
                     " ends=" + (s.tg_ca ? "TG..CA" : "other") + " orf=" + std::to_string(s.orf);
  if (!c.grown_start.empty() || !c.grown_end.empty())
    text += " copies_go_on=" + std::to_string(c.grown_start.size()) + "," +
            std::to_string(c.grown_end.size());
  if (s.period != 0) text += " period=" + std::to_string(s.period);
  size_t tsd = 0, most = 0;
  for (size_t t = 1; t < c.tsd_lengths.size(); ++t)
    if (c.tsd_lengths[t] > most) most = c.tsd_lengths[t], tsd = t;
  if (c.followed_by_itself != 0) text += " in_tandem=" + std::to_string(c.followed_by_itself);
  text += " tsd=" + std::to_string(tsd) + " whole=" + std::to_string(c.whole_from_start) + "/" +
          std::to_string(c.start_copies) + "," + std::to_string(c.whole_from_end) + "/" +
          std::to_string(c.end_copies);
  if (c.inverted_beyond) text += " inverted_beyond=1";
  if (c.start_stop + c.end_stop != 0)
    text += " stop=" + std::to_string(c.start_stop) + "," + std::to_string(c.end_stop);
  if (c.inner[0] + c.inner[2] > 0)
    text += " inner=" + std::to_string(c.inner[1]) + "/" + std::to_string(c.inner[0]) + "," +
            std::to_string(c.inner[3]) + "/" + std::to_string(c.inner[2]);
  return text;
}

// The canonical oligos of k letters of `s`.
std::unordered_set<uint32_t> oligos_of(const std::string& s, int k) {
  std::unordered_set<uint32_t> out;
  for_each_canonical_window(s.data(), s.size(), k,
                            [&](size_t, uint32_t code) { out.insert(code); });
  return out;
}

// True when `longer` holds a tenth or more of the oligos of `s`: an element that `s` is a
// piece of (both sides of a piece of a LINE lie in the whole LINE's entry), not the LTRs
// around an internal region.
bool shares_oligos(const std::string& longer, const std::string& s, int k) {
  const std::unordered_set<uint32_t> held = oligos_of(longer, k);
  size_t oligos = 0, shared = 0;
  for_each_canonical_window(s.data(), s.size(), k, [&](size_t, uint32_t code) {
    ++oligos;
    shared += held.count(code);
  });
  return shared > 0 && shared * 10 >= oligos;
}

// An entry that holds an LTR entry whole (nine in ten of its oligos) and more is an LTR
// element, or its LTR with part of the internal region: Unknown, or LINE for no better
// reason than its copies' truncation (the copies of an LTR with an internal piece are
// mostly solo LTRs, which do not reach the piece, as the copies of a LINE's 3' end do
// not reach its 5' end), it is LTR.
void class_holders_of_ltrs(int k, const std::vector<ConsensusSignals>& signals,
                           std::vector<FamilyConsensus>& library) {
  constexpr double kLeastHeldShare = 0.9;
  std::vector<std::unordered_set<uint32_t>> ltrs;
  for (const FamilyConsensus& e : library)
    if (e.repeat_class == "LTR/Unknown" && e.sequence.size() <= kLongestLtr)
      ltrs.push_back(oligos_of(e.sequence, k));
  if (ltrs.empty()) return;
  for (size_t e = 0; e < library.size(); ++e) {
    FamilyConsensus& entry = library[e];
    const bool weak = entry.repeat_class == "Unknown" ||
                      (entry.repeat_class == "LINE/Unknown" && signals[e].tail == 0);
    if (!weak) continue;
    const std::unordered_set<uint32_t> own = oligos_of(entry.sequence, k);
    for (const std::unordered_set<uint32_t>& ltr : ltrs) {
      if (ltr.empty() || own.size() <= ltr.size()) continue;
      size_t held = 0;
      for (uint32_t code : ltr) held += own.count(code);
      if (static_cast<double>(held) < kLeastHeldShare * static_cast<double>(ltr.size())) continue;
      entry.repeat_class = "LTR/Unknown";
      entry.class_evidence += " holds=LTR";
      break;
    }
  }
}

// An entry that its structure leaves Unknown but that shares most of its oligos with one
// that is classed is a piece or a subfamily of that family, and takes its class: the
// entry sharing the most of them, when it holds at least kLeastKinShare of them.
void class_pieces_by_kin(int k, std::vector<FamilyConsensus>& library) {
  constexpr double kLeastKinShare = 0.3;
  std::unordered_map<uint32_t, std::vector<int32_t>> classed_holding;
  for (size_t e = 0; e < library.size(); ++e) {
    const std::string& c = library[e].repeat_class;
    if (c == "Unknown" || c == "Satellite") continue;
    for (uint32_t code : oligos_of(library[e].sequence, k))
      classed_holding[code].push_back(static_cast<int32_t>(e));
  }
  std::vector<int32_t> inherited(library.size(), -1);
  for (size_t e = 0; e < library.size(); ++e) {
    if (library[e].repeat_class != "Unknown") continue;
    const std::unordered_set<uint32_t> own = oligos_of(library[e].sequence, k);
    std::unordered_map<int32_t, size_t> shared;
    for (uint32_t code : own) {
      const auto it = classed_holding.find(code);
      if (it != classed_holding.end())
        for (int32_t other : it->second) ++shared[other];
    }
    int32_t kin = -1;
    size_t most = 0;
    for (const auto& [other, n] : shared)
      if (n > most || (n == most && other < kin)) most = n, kin = other;
    if (kin >= 0 && static_cast<double>(most) >= kLeastKinShare * static_cast<double>(own.size()))
      inherited[e] = kin;
  }
  for (size_t e = 0; e < library.size(); ++e)
    if (inherited[e] >= 0) {
      library[e].repeat_class = library[static_cast<size_t>(inherited[e])].repeat_class;
      library[e].kin = inherited[e];
    }
}

// Edits per letter of `piece` aligned whole within `whole`, on the strand where it aligns
// best; 1 when it does not with at most `most` edits per letter.
double edits_within(const std::string& piece, const std::string& whole, double most) {
  const int limit = static_cast<int>(most * static_cast<double>(piece.size()));
  double best = 1;
  for (const std::string& p : {piece, reverse_complement_letters(piece)}) {
    EdlibAlignResult r = edlibAlign(
        p.data(), static_cast<int>(p.size()), whole.data(), static_cast<int>(whole.size()),
        edlibNewAlignConfig(limit, EDLIB_MODE_HW, EDLIB_TASK_DISTANCE, nullptr, 0));
    if (r.status == EDLIB_STATUS_OK && r.editDistance >= 0)
      best = std::min(best, r.editDistance / static_cast<double>(p.size()));
    edlibFreeAlignResult(r);
  }
  return best;
}

// The entries classed by their own structure, by the short oligos they hold: where to
// look for the family an entry is a diverged piece or subfamily of.
class ClassedOligos {
 public:
  // Oligos short enough for one in thirty to survive a quarter of the letters changed.
  static constexpr int kK = 12;

  ClassedOligos(const std::vector<FamilyConsensus>& library, const std::vector<bool>& firm) {
    for (size_t e = 0; e < library.size(); ++e)
      if (firm[e] && structural(library[e]))
        for_each_canonical_window(
            library[e].sequence.data(), library[e].sequence.size(), kK,
            [&](size_t, uint32_t code) { owners_.emplace_back(code, static_cast<int32_t>(e)); });
    std::sort(owners_.begin(), owners_.end());
    owners_.erase(std::unique(owners_.begin(), owners_.end()), owners_.end());
  }
  static bool structural(const FamilyConsensus& e) {
    return e.kin < 0 && e.repeat_class != "Unknown" && e.repeat_class != "Satellite";
  }
  // The entries sharing the most distinct oligos with `s`, at most `most` of them, the
  // most first; oligos that many entries hold (simple sequence) count for none.
  std::vector<int32_t> nearest(const std::string& s, size_t most) const {
    constexpr size_t kMostOwners = 8, kLeastShared = 4;
    std::unordered_set<uint32_t> codes;
    for_each_canonical_window(s.data(), s.size(), kK,
                              [&](size_t, uint32_t code) { codes.insert(code); });
    std::unordered_map<int32_t, size_t> shared;
    for (uint32_t code : codes) {
      const auto from = std::lower_bound(owners_.begin(), owners_.end(),
                                         std::make_pair(code, std::numeric_limits<int32_t>::min()));
      auto to = from;
      while (to != owners_.end() && to->first == code) ++to;
      if (to - from > static_cast<std::ptrdiff_t>(kMostOwners)) continue;
      for (auto it = from; it != to; ++it) ++shared[it->second];
    }
    std::vector<std::pair<size_t, int32_t>> ranked;
    for (const auto& [e, n] : shared)
      if (n >= kLeastShared) ranked.emplace_back(n, e);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<int32_t> out;
    for (size_t i = 0; i < ranked.size() && i < most; ++i) out.push_back(ranked[i].second);
    return out;
  }

 private:
  std::vector<std::pair<uint32_t, int32_t>> owners_;
};

// An entry left Unknown that aligns whole, at most a quarter of its letters edited, within
// an entry classed by its structure (a diverged piece of that family, or an older
// subfamily, whose oligos of k letters are too changed to be shared), or within which
// such an entry aligns over a fifth of its length or more (the element, with letters a
// consensus grew past it), takes that entry's class; the closest of those sharing the most
// short oligos with it, of those `firm` marks. Pieces under kShortestPiece letters are left as they
// are: a SINE's 3' end may come from a LINE, and a short stretch alike says too little.
void class_by_alignment(const std::vector<bool>& firm, WorkerPool& pool,
                        std::vector<FamilyConsensus>& library) {
  constexpr double kMostEdits = 0.25;
  constexpr size_t kCandidates = 4, kShortestPiece = 100;
  const ClassedOligos classed(library, firm);
  std::vector<int32_t> inherited(library.size(), -1);
  pool.run(library.size(), [&](size_t e) {
    const std::string& s = library[e].sequence;
    if (library[e].repeat_class != "Unknown" || s.size() < kShortestPiece) return;
    double closest = kMostEdits;
    for (int32_t c : classed.nearest(s, kCandidates)) {
      const std::string& o = library[static_cast<size_t>(c)].sequence;
      double edits = 1;
      if (s.size() <= o.size())
        edits = edits_within(s, o, closest);
      else if (o.size() * 5 >= s.size())
        edits = edits_within(o, s, closest);
      if (edits < closest) closest = edits, inherited[e] = c;
    }
  });
  for (size_t e = 0; e < library.size(); ++e)
    if (inherited[e] >= 0) {
      library[e].repeat_class = library[static_cast<size_t>(inherited[e])].repeat_class;
      library[e].kin = inherited[e];
    }
}

}  // namespace

void classify_entry(const ConsensusSignals& consensus, const CopySignals& copies,
                    FamilyConsensus& entry) {
  entry.repeat_class = class_of(consensus, copies);
  entry.class_evidence = evidence_of(consensus, copies);
  entry.beside = copies.flanking_entry;
}

Status classify_library(const PackedGenome& genome, const EntryIndex& entries, int k,
                        WorkerPool& pool, std::vector<FamilyConsensus>& library,
                        EntrySignals* read) {
  std::vector<ConsensusSignals> signals(library.size());
  std::vector<CopySignals> copies;
  try {
    // The pool throws here the std::bad_alloc of a worker.
    pool.run(library.size(),
             [&](size_t e) { signals[e] = read_consensus_signals(library[e].sequence); });
  } catch (const std::bad_alloc&) {
    return library_out_of_memory();
  }
  if (Status read = read_copy_signals(genome, library, signals, entries, k, pool, copies);
      !read.ok())
    return read;
  try {
    for (size_t e = 0; e < library.size(); ++e) {
      // The ends read again where the whole copies place them, unless the consensus as it
      // is reads as units of an array: the copies of a unit go on agreeing past its ends.
      if ((!copies[e].grown_start.empty() || !copies[e].grown_end.empty()) &&
          class_of(signals[e], copies[e]) != "Satellite")
        signals[e] = read_consensus_signals(copies[e].grown_start + library[e].sequence +
                                            copies[e].grown_end);
      // The entry beside both ends is an LTR only if it is as short as LTRs are, ends in no
      // A-rich tail as retroposons do, the entry is no piece of it, and it has copies
      // enough: two beside each whole element, and solo ones besides. One with far fewer
      // copies than the entry is beside a few of them by chance, or beside copies of one
      // locus that a segmental duplication copied.
      const int32_t flank = copies[e].flanking_entry;
      if (flank >= 0 &&
          (library[static_cast<size_t>(flank)].sequence.size() > kLongestLtr ||
           signals[static_cast<size_t>(flank)].tail != 0 ||
           2 * library[static_cast<size_t>(flank)].copies < library[e].copies ||
           shares_oligos(library[static_cast<size_t>(flank)].sequence, library[e].sequence, k)))
        copies[e].flanking_entry = -1;
      classify_entry(signals[e], copies[e], library[e]);
    }
    // The LTRs beside an internal region are LTRs too, whatever else failed to class them.
    for (size_t e = 0; e < library.size(); ++e) {
      const int32_t flank = copies[e].flanking_entry;
      if (flank < 0 || library[e].repeat_class != "LTR/Unknown") continue;
      FamilyConsensus& ltr = library[static_cast<size_t>(flank)];
      if (ltr.repeat_class == "Unknown")
        ltr.repeat_class = "LTR/Unknown", ltr.beside = static_cast<int32_t>(e);
    }
    class_holders_of_ltrs(k, signals, library);
    class_pieces_by_kin(k, library);
    std::vector<bool> firm(library.size());
    for (size_t e = 0; e < library.size(); ++e) firm[e] = firmly_classed(signals[e], copies[e]);
    class_by_alignment(firm, pool, library);
  } catch (const std::bad_alloc&) {
    return library_out_of_memory();
  }
  if (read != nullptr) {
    read->consensus = std::move(signals);
    read->copies = std::move(copies);
  }
  return {};
}

// Telling host gene families and segmental duplications from transposons.
#include "classify/hostfamilies.h"

#include <edlib.h>

#include <algorithm>
#include <string>

#include "core/oligocode.h"

namespace {

constexpr size_t kShortestGeneOrf = 250;   // codons, on its own
constexpr size_t kShortestCodingOrf = 40;  // codons, with the copies' codon positions
constexpr uint64_t kMostGeneCopies = 200;
constexpr uint64_t kMostDuplicationCopies = 10;
constexpr uint64_t kShortestDuplication = 10000;
constexpr double kMostDuplicationDivergence = 0.1;
// Copies of both ends needed to judge whether they run whole, and the share that must.
constexpr size_t kLeastCopies = 3;
constexpr double kLeastWholeShare = 0.5;
// Regions of a family aligned to its open frame, at most, and their letters read.
constexpr size_t kRegionsAligned = 12;
constexpr uint64_t kLongestRegionRead = 20000;
// Edits a letter of the frame may take in an alignment, at most.
constexpr double kMostFrameEdits = 0.35;
// Substitutions needed to judge their codon positions.
constexpr size_t kLeastSubstitutions = 20;  // sites

double share(size_t part, size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Whole copies share a duplication of one length: the mark of an insertion.
bool shared_duplication(const CopySignals& c) {
  for (size_t t = 2; t < c.tsd_lengths.size(); ++t)
    if (c.tsd_shared(t, t)) return true;
  return false;
}

// None of the ends of a transposon: terminal repeats, a tail, a shared duplication.
bool no_transposon_ends(const ConsensusSignals& s, const CopySignals& c) {
  return s.ltr == 0 && s.tir < kShortestTir && s.tail == 0 && s.period == 0 &&
         c.flanking_entry < 0 && !shared_duplication(c);
}

// Copies of a gene are whole or nearly (a paralog, not a 5'-truncated insertion): where
// enough copies of both ends are seen, most of them run to the other end.
bool copies_not_cut(const CopySignals& c) {
  if (c.start_copies < kLeastCopies || c.end_copies < kLeastCopies) return true;
  return share(c.whole_from_start, c.start_copies) >= kLeastWholeShare &&
         share(c.whole_from_end, c.end_copies) >= kLeastWholeShare;
}

// A duplicated block rather than an element: few copies, close to each other, and longer
// than elements are (its regions, or its consensus with few copies of either end: the
// transposons inside a block name regions of their own elsewhere, so its regions are many
// and its ends' copies few).
bool segmental_duplication(const FamilyConsensus& entry, const RepeatFamily& f,
                           const CopySignals& c) {
  // The block's own copies, those the consensus was built from: its regions include
  // the older copies of the transposons inside it.
  if (entry.sequence.size() >= kShortestDuplication && c.start_copies >= 1 &&
      c.start_copies <= kMostDuplicationCopies && c.end_copies >= 1 &&
      c.end_copies <= kMostDuplicationCopies)
    return entry.divergence <= kMostDuplicationDivergence;
  const double divergence = family_divergence(f, entry);
  return divergence >= 0 && divergence <= kMostDuplicationDivergence && f.regions >= 2 &&
         f.regions <= kMostDuplicationCopies &&
         (entry.runs_past_elements || f.lengths[2] >= kShortestDuplication);
}

// Marks in `changed` the letters of `frame` that the `letters` of one copy substitute.
// False, marking none, when the frame does not align to them within kMostFrameEdits.
bool mark_substitutions(const std::string& frame, const std::string& letters,
                        std::vector<char>& changed) {
  const int most = static_cast<int>(kMostFrameEdits * static_cast<double>(frame.size()));
  EdlibAlignResult r =
      edlibAlign(frame.data(), static_cast<int>(frame.size()), letters.data(),
                 static_cast<int>(letters.size()),
                 edlibNewAlignConfig(most, EDLIB_MODE_HW, EDLIB_TASK_PATH, nullptr, 0));
  const bool aligned = r.status == EDLIB_STATUS_OK && r.editDistance >= 0 && r.alignment != nullptr;
  if (aligned) {
    size_t at = 0;  // in the frame
    for (int i = 0; i < r.alignmentLength; ++i) {
      const unsigned char op = r.alignment[i];
      if (op == EDLIB_EDOP_MISMATCH) changed[at] = 1;
      if (op != EDLIB_EDOP_DELETE) ++at;  // a deletion is a letter of the copy alone
    }
  }
  edlibFreeAlignResult(r);
  return aligned;
}

// The letters of region `r`, on the strand of its family's consensus where it is known.
std::string region_letters(const PackedGenome& genome, const RepeatRegion& r) {
  const uint64_t n = std::min(r.end - r.start, kLongestRegionRead);
  std::string letters(n, 'N');
  genome.copy_letters(genome.records()[r.record].start + r.start, n, letters.data());
  return r.strand < 0 ? reverse_complement_letters(letters) : letters;
}

// The sites of the open frame of a family's consensus that any of its copies substitute,
// by codon position: a gene's paralogs differ mostly at the third, where most changes keep
// the protein, while a transposon's copies decay at every position alike. Sites, not
// substitutions: a change in the ancestor of a subfamily is in all its copies, and would
// count as many times. CpG sites are left out: they decay ten times as fast as others
// wherever they lie, and would weigh the codon positions that a few of them hold.
std::array<size_t, 3> codon_substitutions(const PackedGenome& genome, const std::string& consensus,
                                          const ConsensusSignals& s,
                                          const std::vector<const RepeatRegion*>& regions) {
  const std::string strand = s.orf_reverse ? reverse_complement_letters(consensus) : consensus;
  const std::string frame = strand.substr(s.orf_start, 3 * s.orf);
  std::vector<char> changed(frame.size(), 0);
  for (const RepeatRegion* r : regions) {
    std::string letters = region_letters(genome, *r);
    if (s.orf_reverse) letters = reverse_complement_letters(letters);
    // A region of unknown strand is read on the strand it aligns on.
    if (!mark_substitutions(frame, letters, changed) && r->strand == 0)
      mark_substitutions(frame, reverse_complement_letters(letters), changed);
  }
  std::array<size_t, 3> by_position{};
  for (size_t at = 0; at < frame.size(); ++at) {
    const bool cpg = (frame[at] == 'C' && at + 1 < frame.size() && frame[at + 1] == 'G') ||
                     (frame[at] == 'G' && at > 0 && frame[at - 1] == 'C');
    if (changed[at] && !cpg) ++by_position[at % 3];
  }
  return by_position;
}

// Substituted sites shared out among the codon positions far from the thirds that decay
// at random gives: a chi-square of 20 or more on two degrees of freedom, which chance
// gives once in 20,000 families. A gene's third positions take most changes and its
// second the fewest; whichever positions they are, since the frame of the consensus's
// longest open stretch may be shifted from the gene's by an error of the consensus.
bool coding_substitutions(const std::array<size_t, 3>& by_position) {
  constexpr double kLeastChiSquare = 20;
  const double n = static_cast<double>(by_position[0] + by_position[1] + by_position[2]);
  if (n < static_cast<double>(kLeastSubstitutions)) return false;
  double chi_square = 0;
  for (const size_t sites : by_position) {
    const double off = static_cast<double>(sites) - n / 3;
    chi_square += off * off / (n / 3);
  }
  return chi_square >= kLeastChiSquare;
}

// The class of an entry rests on no end of a transposon: it may be a gene's.
bool class_without_ends(const FamilyConsensus& entry, const ConsensusSignals& s,
                        const CopySignals& c) {
  return entry.repeat_class != "Satellite" && entry.repeat_class.rfind("DNA", 0) != 0 &&
         no_transposon_ends(s, c);
}

}  // namespace

void mark_host_families(const PackedGenome& genome, const std::vector<RepeatRegion>& regions,
                        const EntrySignals& signals, const std::vector<RepeatFamily>& families,
                        WorkerPool& pool, std::vector<FamilyConsensus>& library) {
  std::vector<std::vector<const RepeatRegion*>> named(families.size());
  for (const RepeatRegion& r : regions)
    if (r.family > 0 && named[static_cast<size_t>(r.family) - 1].size() < kRegionsAligned)
      named[static_cast<size_t>(r.family) - 1].push_back(&r);
  std::vector<std::array<size_t, 3>> substitutions(families.size());
  pool.run(families.size(), [&](size_t i) {
    const RepeatFamily& f = families[i];
    if (f.consensus < 0 || static_cast<size_t>(f.consensus) >= signals.consensus.size()) return;
    const size_t e = static_cast<size_t>(f.consensus);
    const ConsensusSignals& s = signals.consensus[e];
    if (f.regions > kMostGeneCopies || !class_without_ends(library[e], s, signals.copies[e]))
      return;
    // The signals may have been read with the letters the copies agree on past the
    // consensus's ends, which shift its open frame: the frame is read on the consensus
    // that the regions were named by.
    const ConsensusSignals own = read_consensus_signals(library[e].sequence);
    if (own.orf < kShortestCodingOrf) return;
    substitutions[i] = codon_substitutions(genome, library[e].sequence, own, named[i]);
  });
  for (size_t i = 0; i < families.size(); ++i) {
    const RepeatFamily& f = families[i];
    if (f.consensus < 0 || static_cast<size_t>(f.consensus) >= signals.consensus.size()) continue;
    const size_t e = static_cast<size_t>(f.consensus);
    FamilyConsensus& entry = library[e];
    const ConsensusSignals& s = signals.consensus[e];
    const CopySignals& c = signals.copies[e];
    const std::array<size_t, 3>& by_position = substitutions[i];
    if (by_position[0] + by_position[1] + by_position[2] != 0)
      entry.class_evidence += " codon_substitutions=" + std::to_string(by_position[0]) + "," +
                              std::to_string(by_position[1]) + "," + std::to_string(by_position[2]);
    if (coding_substitutions(by_position)) {
      if (entry.repeat_class != "Unknown") entry.class_evidence += " was=" + entry.repeat_class;
      entry.repeat_class = "Unknown";
      entry.likely_gene_family = true;
      entry.class_evidence += " gene_family=likely";
      continue;
    }
    if (entry.repeat_class != "Unknown" || !no_transposon_ends(s, c)) continue;
    if (segmental_duplication(entry, f, c)) {
      entry.repeat_class = "Segmental_duplication";
      entry.class_evidence +=
          std::string(" duplicated_block=") + (entry.runs_past_elements ? "copies_agree_past_15kb"
                                               : entry.sequence.size() >= kShortestDuplication
                                                   ? "consensus_over_10kb"
                                                   : "regions_over_10kb");
    } else if (s.orf >= kShortestGeneOrf && f.regions <= kMostGeneCopies && copies_not_cut(c)) {
      entry.likely_gene_family = true;
      entry.class_evidence += " gene_family=likely";
    }
  }
}

// Telling host gene families and segmental duplications from transposons.
#include "classify/hostfamilies.h"

#include <string>

namespace {

constexpr size_t kShortestGeneOrf = 250;  // codons
constexpr uint64_t kMostGeneCopies = 200;
constexpr uint64_t kMostDuplicationCopies = 10;
constexpr uint64_t kShortestDuplication = 10000;
constexpr double kMostDuplicationDivergence = 0.1;
// Copies of both ends needed to judge whether they run whole, and the share that must.
constexpr size_t kLeastCopies = 3;
constexpr double kLeastWholeShare = 0.5;

double share(size_t part, size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Most whole copies share a duplication of one length: the mark of an insertion.
bool shared_duplication(const CopySignals& c) {
  size_t most = 0;
  for (size_t t = 2; t < c.tsd_lengths.size(); ++t) most = std::max(most, c.tsd_lengths[t]);
  return most >= kLeastCopies && share(most, c.whole) >= 0.3;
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

bool segmental_duplication(const FamilyConsensus& entry, const RepeatFamily& f) {
  const double divergence = family_divergence(f, entry);
  return f.regions >= 2 && f.regions <= kMostDuplicationCopies && divergence >= 0 &&
         divergence <= kMostDuplicationDivergence &&
         (entry.runs_past_elements || f.lengths[2] >= kShortestDuplication);
}

}  // namespace

void mark_host_families(const EntrySignals& signals, const std::vector<RepeatFamily>& families,
                        std::vector<FamilyConsensus>& library) {
  for (const RepeatFamily& f : families) {
    if (f.consensus < 0) continue;
    const size_t e = static_cast<size_t>(f.consensus);
    FamilyConsensus& entry = library[e];
    if (entry.repeat_class != "Unknown" || e >= signals.consensus.size()) continue;
    const ConsensusSignals& s = signals.consensus[e];
    const CopySignals& c = signals.copies[e];
    if (!no_transposon_ends(s, c)) continue;
    if (segmental_duplication(entry, f)) {
      entry.repeat_class = "Segmental_duplication";
      entry.class_evidence +=
          std::string(" duplicated_block=") +
          (entry.runs_past_elements ? "copies_agree_past_15kb" : "regions_over_10kb");
    } else if (s.orf >= kShortestGeneOrf && f.regions <= kMostGeneCopies && copies_not_cut(c)) {
      entry.likely_gene_family = true;
      entry.class_evidence += " gene_family=likely";
    }
  }
}

// Aligning the chains of the library search to their consensi.
#include "library/chainalignment.h"

#include <ssw.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/oligocode.h"
#include "library/alignerfault.h"
#include "library/kimuradistance.h"

namespace {

// Letters of genome and consensus taken around a chain for its alignment; the alignment
// is taken again with kWidePad where it runs to an edge the sequences go on past.
constexpr uint64_t kPad = 150, kWidePad = 600;
// Over windows this long a copy's score passes 255, so the aligner starts with 16-bit
// scores rather than trying 8-bit ones first.
constexpr uint64_t kLongWindow = 400;
// Scores: kMatchScore a match, kMismatchScore a mismatch, 5 for a gap's first letter and
// 1 for each further one. On sequences of a thousand letters the best local score of
// unrelated sequence stays below about 45; a hit needs kLeastScore.
constexpr uint8_t kGapOpen = 5, kGapExtend = 1;
constexpr int32_t kLeastScore = 60;

// The screen of the sensitive seeds' chains. Their chance keys are sixteen times the
// default seeds', and aligning the chains that chance seeds make (two or three seeds)
// took most of the job unscreened. Such a chain's letters, and kScreenPad either
// side, are scored without gaps on each diagonal within kScreenDrift of its last seed's
// (as far as the chain's seeds may drift); it is aligned only where a stretch scores
// kLeastUngapped (a copy 28% diverged scores about 0.9 a letter, a chance seed of ten
// letters over sixteen about 14).
constexpr size_t kScreenedSeeds = 4;
constexpr int32_t kLeastUngapped = 30;
constexpr int64_t kScreenDrift = 12, kScreenPad = 40;

// The best score of an ungapped stretch of the chain's letters against the consensus on
// the diagonals near its last seed's.
int32_t best_ungapped(const std::vector<char>& letters, const std::string& consensus,
                      const Chain& c) {
  const auto g_from = static_cast<int64_t>(c.first > kScreenPad ? c.first - kScreenPad : 0);
  const auto g_to =
      static_cast<int64_t>(std::min<uint64_t>(letters.size(), c.genome_end() + kScreenPad));
  const auto n = static_cast<int64_t>(consensus.size());
  int32_t best = 0;
  for (int64_t d = c.diagonal - kScreenDrift; d <= c.diagonal + kScreenDrift; ++d) {
    int32_t run = 0;
    for (int64_t g = g_from; g < g_to; ++g) {
      // Forward, genome letter g faces consensus letter g - d; reverse, the complement of
      // d + span - 1 - g.
      const int64_t k = c.reverse ? d + c.span - 1 - g : g - d;
      if (k < 0 || k >= n) {
        run = 0;
        continue;
      }
      const uint8_t code =
          kLetterCode[static_cast<unsigned char>(consensus[static_cast<size_t>(k)])];
      const int letter = letters[static_cast<size_t>(g)];
      const bool same = code < 4 && letter == (c.reverse ? 3 - code : code);
      run = std::max(0, run + (same ? kMatchScore : kMismatchScore));
      best = std::max(best, run);
    }
  }
  return best;
}

// Letters as the aligner reads them: 0 to 3, anything else 4.
constexpr std::array<int8_t, 25> kScores = [] {
  std::array<int8_t, 25> m{};
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) m[5 * a + b] = a < 4 && a == b ? kMatchScore : kMismatchScore;
  return m;
}();

struct ProfileFree {
  void operator()(s_profile* p) const { init_destroy(p); }
};
struct AlignFree {
  void operator()(s_align* a) const { align_destroy(a); }
};

// The columns of alignment `a` of letters from `g_from` on to the `reference`: genome
// offsets in the letters, consensus offsets in the reference.
void read_columns(const s_align& a, const std::vector<char>& letters, uint64_t g_from,
                  const std::vector<int8_t>& reference, std::vector<AlignmentColumn>& columns) {
  columns.clear();
  uint64_t read = g_from + static_cast<uint64_t>(a.read_begin1);
  size_t ref = static_cast<size_t>(a.ref_begin1);
  for (int32_t i = 0; i < a.cigarLen; ++i) {
    const uint32_t length = a.cigar[i] >> 4, op = a.cigar[i] & 0xF;
    for (uint32_t j = 0; j < length; ++j) {
      if (op == 0) {
        const bool same = letters[read] == reference[ref] && reference[ref] < 4;
        columns.push_back({read++, ref++, same ? AlignmentColumn::match : AlignmentColumn::mismatch});
      } else if (op == 1) {
        columns.push_back({read++, ref, AlignmentColumn::genome_only});
      } else {
        columns.push_back({read, ref++, AlignmentColumn::consensus_only});
      }
    }
  }
}

}  // namespace

void ChainAligner::take_reference(const std::string& consensus, uint64_t from, uint64_t to,
                                  bool reverse) {
  reference_.clear();
  for (uint64_t i = from; i < to; ++i)
    reference_.push_back(static_cast<int8_t>(kLetterCode[static_cast<unsigned char>(consensus[i])]));
  if (reverse) {
    std::reverse(reference_.begin(), reference_.end());
    for (int8_t& x : reference_) x = x < 4 ? static_cast<int8_t>(3 - x) : x;
  }
}

bool ChainAligner::align(const std::vector<char>& letters, const Chain& c,
                         std::optional<ChainAlignment>& found) {
  found.reset();
  const std::string& consensus = library_[static_cast<size_t>(c.entry)].sequence;
  if (screened_ && c.seeds < kScreenedSeeds &&
      best_ungapped(letters, consensus, c) < kLeastUngapped)
    return true;
  for (const uint64_t pad : {kPad, kWidePad}) {
    const uint64_t g_from = c.first > pad ? c.first - pad : 0;
    const uint64_t g_to = std::min<uint64_t>(letters.size(), c.genome_end() + pad);
    const uint64_t c_from = c.low > pad ? c.low - pad : 0;
    const uint64_t c_to = std::min<uint64_t>(consensus.size(), c.consensus_end() + pad);
    take_reference(consensus, c_from, c_to, c.reverse);
    // Either call comes back null only when its memory cannot be had.
    const std::unique_ptr<s_profile, ProfileFree> profile(
        AlignerAllocationFault::active()
            ? nullptr
            : ssw_init(reinterpret_cast<const int8_t*>(letters.data() + g_from),
                       static_cast<int32_t>(g_to - g_from), kScores.data(), 5,
                       g_to - g_from > kLongWindow ? 1 : 2));
    if (!profile) return false;
    const std::unique_ptr<s_align, AlignFree> a(
        ssw_align(profile.get(), reference_.data(), static_cast<int32_t>(reference_.size()),
                  kGapOpen, kGapExtend, 2, kLeastScore, 0, 15));
    if (!a) return false;
    if (a->score1 < kLeastScore || a->read_begin1 < 0 || a->ref_begin1 < 0) return true;
    // Where the chain was cut from the next one on its diagonal, that one aligns the copy
    // on: the alignment is not taken again wider there.
    const bool open_edge =
        (!c.cut_at_start && a->read_begin1 == 0 && g_from > 0 && a->ref_begin1 == 0 && (c.reverse ? c_to < consensus.size() : c_from > 0)) ||
        (!c.cut_at_end && static_cast<uint64_t>(a->read_end1) + 1 == g_to - g_from && g_to < letters.size() &&
         static_cast<uint64_t>(a->ref_end1) + 1 == reference_.size() &&
         (c.reverse ? c_from > 0 : c_to < consensus.size()));
    if (open_edge && pad == kPad) continue;
    read_columns(*a, letters, g_from, reference_, columns_);
    const std::optional<ColumnRange> kept = trimmed_columns(columns_);
    if (!kept) return true;
    const AlignmentColumn& head = columns_[kept->first];
    const AlignmentColumn& tail = columns_[kept->last];
    ChainAlignment& hit = found.emplace();
    hit.start = head.genome;
    hit.end = tail.genome + 1;
    // Offsets into the window, on the consensus's own strand.
    hit.consensus_start = static_cast<uint32_t>(c.reverse ? c_to - 1 - tail.consensus : c_from + head.consensus);
    hit.consensus_end = static_cast<uint32_t>(c.reverse ? c_to - head.consensus : c_from + tail.consensus + 1);
    hit.score = a->score1;
    for (size_t i = kept->first; i <= kept->last; ++i)
      hit.matches += columns_[i].kind == AlignmentColumn::match;
    hit.columns = static_cast<uint32_t>(kept->last - kept->first + 1);
    hit.kimura = static_cast<float>(kimura_distance(columns_, *kept, letters, reference_));
    return true;
  }
  return true;
}

// Refining consensi from many copies.
#include "library/consensusrefinement.h"

#include <edlib.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <utility>

#include "library/piececopies.h"

namespace {

// Windows of about kWindow letters, each from up to kRefineCopies copies, refined where
// kLeastRefineCopies of them align with at most kMostEdits edits a letter; a copy is read
// kSlack letters beyond where the window should lie in it, either side.
constexpr size_t kWindow = 500, kRefineCopies = 40, kLeastRefineCopies = 8;
constexpr int64_t kSlack = 60;
constexpr double kMostEdits = 0.35;
// Ten copies of a family this little diverged already agree on nearly every letter.
constexpr double kLeastRefinedDivergence = 0.05;

// What the aligned copies hold at each letter of a window: the four letters and none,
// and after it, how many hold a letter more, and which.
struct Votes {
  std::array<uint32_t, 5> held{};  // A, C, G, T, none
  uint32_t inserted = 0;
  std::array<uint32_t, 4> inserted_letter{};
};

int letter_index(char c) {
  switch (c) {
    case 'A':
      return 0;
    case 'C':
      return 1;
    case 'G':
      return 2;
    case 'T':
      return 3;
    default:
      return -1;
  }
}

// One copy's letters aligned to a window: its edits, and the alignment's steps from its
// first letter on (edlib's: match, a window letter the copy lacks, a copy letter the
// window lacks, mismatch).
struct AlignedCopy {
  int edits = 0;
  size_t first = 0;
  std::vector<unsigned char> steps;
  std::string letters;
};

// The copy aligned to the window, or nothing (no steps) where it is not there within
// kMostEdits edits a letter.
AlignedCopy aligned_copy(const std::string& window, std::string letters) {
  AlignedCopy a;
  const int most = static_cast<int>(kMostEdits * static_cast<double>(window.size()));
  EdlibAlignResult r = edlibAlign(window.data(), static_cast<int>(window.size()), letters.data(),
                                  static_cast<int>(letters.size()),
                                  edlibNewAlignConfig(most, EDLIB_MODE_HW, EDLIB_TASK_PATH, nullptr, 0));
  if (r.status == EDLIB_STATUS_OK && r.editDistance >= 0 && r.numLocations > 0) {
    a.edits = r.editDistance;
    a.first = static_cast<size_t>(r.startLocations[0]);
    a.steps.assign(r.alignment, r.alignment + r.alignmentLength);
    a.letters = std::move(letters);
  }
  edlibFreeAlignResult(r);
  return a;
}

// Adds the votes of one aligned copy.
void vote(const AlignedCopy& a, std::vector<Votes>& votes) {
  size_t q = 0, t = a.first;
  for (const unsigned char step : a.steps) {
    switch (step) {
      case EDLIB_EDOP_MATCH:
      case EDLIB_EDOP_MISMATCH: {
        const int l = letter_index(a.letters[t]);
        ++votes[q].held[l < 0 ? 4 : static_cast<size_t>(l)];
        ++q, ++t;
        break;
      }
      case EDLIB_EDOP_INSERT:  // a window letter the copy lacks
        ++votes[q++].held[4];
        break;
      default: {  // a copy letter the window lacks, after the window letter before it
        if (q > 0) {
          Votes& v = votes[q - 1];
          ++v.inserted;
          const int l = letter_index(a.letters[t]);
          if (l >= 0) ++v.inserted_letter[static_cast<size_t>(l)];
        }
        ++t;
        break;
      }
    }
  }
}

// The window as most of its copies hold it, or the window itself where too few align.
// Only the closer half of the copies vote: copies of a sibling subfamily hold many of the
// window's oligos too, and the closer half are mostly the family's own.
std::string refined_window(const PackedGenome& genome, const std::string& window,
                           const std::vector<PieceCopy>& copies, int k) {
  const int64_t length = static_cast<int64_t>(window.size());
  std::vector<AlignedCopy> aligned;
  for (const PieceCopy& c : copies) {
    AlignedCopy a = aligned_copy(
        window, oriented_letters(genome, c.oligo, k, -c.offset - kSlack, -c.offset + length + kSlack));
    if (!a.steps.empty()) aligned.push_back(std::move(a));
  }
  if (aligned.size() < kLeastRefineCopies) return window;
  std::stable_sort(aligned.begin(), aligned.end(),
                   [](const AlignedCopy& a, const AlignedCopy& b) { return a.edits < b.edits; });
  aligned.resize(std::max(kLeastRefineCopies, (aligned.size() + 1) / 2));
  std::vector<Votes> votes(window.size());
  for (const AlignedCopy& a : aligned) vote(a, votes);
  static constexpr char kLetters[] = "ACGT";
  std::string out;
  for (const Votes& v : votes) {
    const size_t best = static_cast<size_t>(std::max_element(v.held.begin(), v.held.end()) - v.held.begin());
    if (best < 4) out += kLetters[best];
    if (2 * v.inserted > aligned.size())
      out += kLetters[std::max_element(v.inserted_letter.begin(), v.inserted_letter.end()) -
                      v.inserted_letter.begin()];
  }
  return out;
}

}  // namespace

Status refine_consensi(const PackedGenome& genome, int k, WorkerPool& pool,
                       std::vector<FamilyConsensus>& library) {
  try {
    // Each entry cut into windows of near-equal length, about kWindow letters each.
    std::vector<std::string> windows;
    std::vector<size_t> first_window;
    for (const FamilyConsensus& c : library) {
      first_window.push_back(windows.size());
      if (c.divergence < kLeastRefinedDivergence) continue;
      const size_t n = std::max<size_t>(1, (c.sequence.size() + kWindow / 2) / kWindow);
      for (size_t w = 0; w < n; ++w)
        windows.push_back(c.sequence.substr(w * c.sequence.size() / n,
                                            (w + 1) * c.sequence.size() / n - w * c.sequence.size() / n));
    }
    first_window.push_back(windows.size());
    std::vector<std::vector<PieceCopy>> copies;
    if (Status s = find_piece_copies(genome, windows, k, kRefineCopies, pool, copies); !s.ok())
      return s;
    std::vector<std::string> refined(windows.size());
    pool.run(windows.size(), [&](size_t w) { refined[w] = refined_window(genome, windows[w], copies[w], k); });
    for (size_t e = 0; e < library.size(); ++e) {
      if (first_window[e] == first_window[e + 1]) continue;
      std::string sequence;
      for (size_t w = first_window[e]; w < first_window[e + 1]; ++w) sequence += refined[w];
      library[e].sequence = std::move(sequence);
    }
  } catch (const std::bad_alloc&) {
    return library_out_of_memory();
  }
  return {};
}

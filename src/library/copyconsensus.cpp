// Consensi of aligned copies.
#include "library/copyconsensus.h"

#include <edlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <new>
#include <stdexcept>
#include <spoa/spoa.hpp>

#include "core/oligocode.h"
#include "library/alignerfault.h"

namespace {

// The ends of a consensus are where a run of its letters stops being held by seven copies
// in ten. Aligned together, unrelated flanks agree with their consensus in about half the
// copies (the alignment picks, among the letters already there, the one that matches);
// the copies of a family 20% diverged, in four of five.
constexpr double kLeastAgreement = 0.7;
constexpr size_t kHeldRun = 30;
constexpr size_t kFirmLetters = 4;
// An end where this many copies go on agreeing with the consensus beyond it, in this
// share of the letters of a run, is where copies are cut short, not where they end.
constexpr size_t kLeastGoingOn = 3;
constexpr double kGoingOnAgreement = 0.8;

// Letters to drop from one end of a consensus (from the back when `from_back`): up to the
// first run of kHeldRun letters that at least kLeastAgreement of the `copies` agree with
// on average.
size_t held_from(const std::vector<uint32_t>& agree, size_t copies, bool from_back) {
  const double least = kLeastAgreement * static_cast<double>(copies) * kHeldRun;
  const size_t n = agree.size();
  if (n < kHeldRun) return n;
  uint64_t sum = 0;
  auto at = [&](size_t i) { return agree[from_back ? n - 1 - i : i]; };
  for (size_t i = 0; i < kHeldRun; ++i) sum += at(i);
  for (size_t i = 0;; ++i) {
    if (static_cast<double>(sum) >= least) {
      // The run may begin with some letters of the flank, a few of which the copies agree
      // with by chance: the end is where kFirmLetters letters on end are held.
      const double firm = kLeastAgreement * static_cast<double>(copies);
      auto held = [&](size_t from) {
        for (size_t j = from; j < from + kFirmLetters; ++j)
          if (static_cast<double>(at(j)) < firm) return false;
        return true;
      };
      while (i + kFirmLetters <= n && !held(i)) ++i;
      return i;
    }
    if (i + kHeldRun >= n) return n;
    sum += at(i + kHeldRun);
    sum -= at(i);
  }
}

// The bases an ambiguity code stands for, as bits of A, C, G, T (1, 2, 4, 8); 0 for a
// letter that stands for none (a gap).
unsigned bases_of(char letter) {
  switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'A': return 1;
    case 'C': return 2;
    case 'G': return 4;
    case 'T': case 'U': return 8;
    case 'R': return 1 | 4;
    case 'Y': return 2 | 8;
    case 'S': return 2 | 4;
    case 'W': return 1 | 8;
    case 'K': return 4 | 8;
    case 'M': return 1 | 2;
    case 'B': return 2 | 4 | 8;
    case 'D': return 1 | 4 | 8;
    case 'H': return 1 | 2 | 8;
    case 'V': return 1 | 2 | 4;
    case 'N': return 15;
    default: return 0;
  }
}

// The letter of a consensus column. The aligner takes the letter most copies hold there,
// which may be an ambiguity code of the genome (B, R, N, ...); the library holds bases,
// so such a column takes the base most copies hold among those the code stands for (the
// first in the order A, C, G, T on a tie), or among all four when the copies hold none of
// those. A column where no copy holds a base stays N.
char column_base(char letter, const std::vector<std::string>& rows, size_t column) {
  static constexpr char kBases[] = "ACGT";
  const unsigned stands_for = bases_of(letter);
  if (stands_for == 1 || stands_for == 2 || stands_for == 4 || stands_for == 8)
    return kBases[std::countr_zero(stands_for)];
  uint32_t held[4] = {};
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    const unsigned b = bases_of(rows[r][column]);
    if (std::popcount(b) == 1) ++held[std::countr_zero(b)];
  }
  int best = -1;
  for (const unsigned among : {stands_for, 15u}) {
    for (int b = 0; b < 4; ++b)
      if ((among >> b & 1) != 0 && held[b] > 0 && (best < 0 || held[b] > held[best])) best = b;
    if (best >= 0) return kBases[best];
  }
  return 'N';
}

}  // namespace

std::string oriented_letters(const PackedGenome& genome, const Occurrence& o, int k, int64_t lo,
                             int64_t hi, int64_t* first) {
  const GenomeRecord& record = genome.records()[o.record];
  const int64_t at = static_cast<int64_t>(o.at), end = static_cast<int64_t>(record.length);
  // On the other strand, offset x is the letter at + k - 1 - x.
  int64_t from = o.reverse ? at + k - hi : at + lo, to = o.reverse ? at + k - lo : at + hi;
  from = std::clamp<int64_t>(from, 0, end);
  to = std::clamp<int64_t>(to, from, end);
  if (first != nullptr) *first = o.reverse ? at + k - to : from - at;  // the offset of letter 0
  std::string letters(static_cast<size_t>(to - from), 'N');
  genome.copy_letters(record.start + static_cast<uint64_t>(from), letters.size(), letters.data());
  return o.reverse ? reverse_complement_letters(letters) : letters;
}

std::string aligned_consensus(const std::vector<std::string>& copies, bool open[2]) {
  // The partial-order aligner throws std::bad_alloc (or std::invalid_argument, from its
  // SIMD engine) when its memory cannot be had.
  if (AlignerAllocationFault::active()) throw std::bad_alloc();
  auto engine = spoa::AlignmentEngine::Create(spoa::AlignmentType::kOV, 5, -4, -8);
  spoa::Graph graph;
  for (const std::string& copy : copies) {
    spoa::Alignment alignment;
    try {
      alignment = engine->Align(copy, graph);
    } catch (const std::invalid_argument& e) {
      // Its SIMD engine says "insufficient memory" this way: a failed allocation like any
      // other, not an abort.
      if (std::strstr(e.what(), "memory") != nullptr) throw std::bad_alloc();
      throw;
    }
    graph.AddAlignment(alignment, copy);
  }
  // A consensus letter counts where enough copies have that very letter.
  std::vector<std::string> rows = graph.GenerateMultipleSequenceAlignment(true);
  std::string& with_gaps = rows.back();
  for (size_t column = 0; column < with_gaps.size(); ++column)
    if (with_gaps[column] != '-') with_gaps[column] = column_base(with_gaps[column], rows, column);
  std::string sequence;
  std::vector<uint32_t> agree;
  std::vector<size_t> column_of;  // of each letter of the consensus
  for (size_t column = 0; column < with_gaps.size(); ++column) {
    if (with_gaps[column] == '-') continue;
    uint32_t same = 0;
    for (size_t r = 0; r + 1 < rows.size(); ++r) same += rows[r][column] == with_gaps[column];
    sequence += with_gaps[column];
    agree.push_back(same);
    column_of.push_back(column);
  }
  const size_t first = held_from(agree, copies.size(), false);
  const size_t last = agree.size() - held_from(agree, copies.size(), true);
  // Where a few copies go on agreeing with the consensus beyond an end while the rest
  // stop, the end is where many copies stop (5'-truncated ones, say) rather than where
  // the element does.
  auto going_on = [&](size_t from, size_t to) {  // over the consensus letters [from, to)
    size_t n = 0;
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
      size_t same = 0;
      for (size_t i = from; i < to; ++i) same += rows[r][column_of[i]] == with_gaps[column_of[i]];
      n += static_cast<double>(same) >= kGoingOnAgreement * static_cast<double>(to - from);
    }
    return n;
  };
  const size_t n = agree.size();
  open[0] = first < kOpenEnd || going_on(first - kHeldRun, first) >= kLeastGoingOn;
  open[1] = last + kOpenEnd > n || (last + kHeldRun <= n && going_on(last, last + kHeldRun) >= kLeastGoingOn);
  return last > first ? sequence.substr(first, last - first) : std::string();
}

int64_t end_of(const std::string& piece, const std::string& letters, double most_edits) {
  if (letters.size() < piece.size()) return -1;
  EdlibAlignResult r = edlibAlign(
      piece.data(), static_cast<int>(piece.size()), letters.data(),
      static_cast<int>(letters.size()),
      edlibNewAlignConfig(static_cast<int>(most_edits * static_cast<double>(piece.size())),
                          EDLIB_MODE_HW, EDLIB_TASK_LOC, nullptr, 0));
  const int64_t end = r.status == EDLIB_STATUS_OK && r.editDistance >= 0 && r.numLocations > 0
                          ? r.endLocations[0] + 1
                          : -1;
  edlibFreeAlignResult(r);
  return end;
}

double divergence(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (shorter.empty()) return 1.0;
  EdlibAlignResult r =
      edlibAlign(shorter.data(), static_cast<int>(shorter.size()), longer.data(),
                 static_cast<int>(longer.size()),
                 edlibNewAlignConfig(-1, EDLIB_MODE_HW, EDLIB_TASK_DISTANCE, nullptr, 0));
  const double d = r.status == EDLIB_STATUS_OK && r.editDistance >= 0
                       ? static_cast<double>(r.editDistance) / static_cast<double>(shorter.size())
                       : 1.0;
  edlibFreeAlignResult(r);
  return std::min(d, 1.0);
}

bool tandem(const std::string& s, int k) {
  std::vector<uint32_t> codes;
  for_each_canonical_window(s.data(), s.size(), k,
                            [&](size_t, uint32_t code) { codes.push_back(code); });
  const size_t all = codes.size();
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return 10 * (all - codes.size()) > all;
}

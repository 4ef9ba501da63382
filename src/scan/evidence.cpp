// Marking the evidence of oligo positions.
#include "scan/evidence.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/oligocode.h"
#include "io/packedstretch.h"
#include "scan/pairedtable.h"
#include "scan/segments.h"

namespace {

// Letters A and T of an oligo: A is 00 and T is 11, the codes whose two bits agree.
int at_count(uint32_t code, int k) {
  // The XOR with the shifted code leaves 0 in the low bit of each letter whose two bits agree, and
  // the inversion turns that into 1. The code mask matters because the unused high bits are zero
  // and would count as letters A. For k = 2 and the code 1101 the result is 0100: one letter.
  const uint32_t agree = ~(code ^ (code >> 1)) & 0x55555555u & code_mask(k);
  return popcount64(agree);
}

// Bit i set where evidence[i] is a member hit, for the n (at most 64) positions; sixteen at a
// time by byte comparisons for a whole word, which the scan's every position would otherwise
// pay one by one.
uint64_t member_bits(const uint8_t* evidence, size_t n) {
  uint64_t bits = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i hit = _mm_set1_epi8(static_cast<char>(kMemberHit));
  for (; n == 64 && i < 64; i += 16) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(evidence + i));
    const __m128i members = _mm_cmpeq_epi8(_mm_and_si128(e, hit), hit);
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(members))} << i;
  }
#endif
  for (; i < n; ++i) bits |= uint64_t{(evidence[i] & kMemberHit) == kMemberHit} << i;
  return bits;
}

}  // namespace

template <class Letters>
void EvidenceMarker::look_up_members(size_t part, const Letters& letters, const uint8_t* f,
                                     uint8_t* e) {
  const int k = k_;
  std::vector<std::pair<uint32_t, uint32_t>>& hits = hits_[part];
  hits.clear();
  letters.template for_each_window<true>(k, [&](size_t p, uint32_t forward, uint32_t reverse) {
    e[p] = with_composition(f[p] != 0 ? kTableHit : kNoHit, at_count(forward, k));
    if (f[p] != 0) hits.push_back({static_cast<uint32_t>(p), std::min(forward, reverse)});
  });
  constexpr size_t kAhead = 16;
  for (size_t j = 0; j < hits.size(); ++j) {
    if (j + kAhead < hits.size()) members_->prefetch(hits[j + kAhead].second);
    if (members_->cloud_of_canonical(hits[j].second) != 0) e[hits[j].first] |= kMemberHit;
  }
}

template <class Letters>
const uint8_t* EvidenceMarker::mark(WorkerPool& pool, const Letters& letters, size_t n,
                                    const uint8_t* flags) {
  // A member counts where the table holds it too.
  static_assert(kTableFlag == 1 && kMemberFlag == 2);
  static constexpr uint8_t kEvidenceOfFlags[4] = {kNoHit, kTableHit, kNoHit, kMemberHit};
  if (evidence_.size() < n) evidence_.resize(n);
  const int k = k_;
  uint8_t* evidence = evidence_.data();
  const Letters whole = letters.part(0, n + static_cast<size_t>(k) - 1);
  for_each_window_part(pool, whole, k, [&](size_t part, const Letters& piece) {
    const size_t offset = piece.offset_in(whole);
    const size_t positions = piece.size - static_cast<size_t>(k) + 1;
    uint8_t* e = evidence + offset;
    const uint8_t* f = flags + offset;
    std::fill_n(e, positions, kNoOligo);
    if (members_ == nullptr) {
      for_each_valid_window(piece, k, [&](size_t p, uint32_t forward) {
        e[p] = with_composition(kEvidenceOfFlags[f[p] & 3], at_count(forward, k));
      });
      return;
    }
    look_up_members(part, piece, f, e);
  });
  return evidence;
}

template const uint8_t* EvidenceMarker::mark(WorkerPool&, const LetterBytes&, size_t,
                                             const uint8_t*);
template const uint8_t* EvidenceMarker::mark(WorkerPool&, const PackedStretch&, size_t,
                                             const uint8_t*);

void keep_member_positions(WorkerPool& pool, const uint8_t* evidence, uint64_t from, size_t n,
                           BitTable& positions) {
  constexpr uint64_t kLeastPartWords = 1024;
  const uint64_t first_word = from >> 6, end_word = (from + n + 63) >> 6;
  const uint64_t words = end_word - first_word;
  const size_t parts = static_cast<size_t>(
      std::clamp<uint64_t>(words / kLeastPartWords, 1, pool.threads()));
  uint64_t* out = positions.words();
  auto keep = [&](size_t part) {
    const auto [a, b] = part_range(words, parts, part);
    for (uint64_t w = first_word + a; w < first_word + b; ++w) {
      const uint64_t lo = std::max(w << 6, from), hi = std::min((w + 1) << 6, from + n);
      const uint64_t bits =
          member_bits(evidence + (lo - from), static_cast<size_t>(hi - lo)) << (lo & 63);
      // Pages of words without a member are never touched, and take no memory.
      if (bits != 0) out[w] |= bits;
    }
  };
  if (parts == 1)
    keep(0);
  else
    pool.run(parts, keep);
}

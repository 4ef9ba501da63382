// Wide codes against the letters coded one by one: the rolled windows of bytes and of the
// packed genome, both strands, with runs of other letters breaking them.
#include "core/widecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io/packedstretch.h"
#include "test_util.h"

namespace {

using testutil::is_acgt;
using testutil::reverse_complement;

// Letters of either case with single other bytes and runs of N (some longer than a word of
// 32 letters).
std::string letters_with_breaks(std::mt19937_64& rng, size_t n) {
  std::string s;
  while (s.size() < n) {
    const uint64_t r = rng() % 200;
    if (r == 0)
      s += std::string(1 + rng() % 45, 'N');
    else if (r < 3)
      s += "NRYn"[rng() % 4];
    else
      s += "ACGTacgt"[rng() % 8];
  }
  return s;
}

// (start, canonical code) of every window of k letters A, C, G, T, each coded on its own.
std::vector<std::pair<size_t, WideCode>> naive_windows(const std::string& seq, int k) {
  std::vector<std::pair<size_t, WideCode>> out;
  const size_t n = static_cast<size_t>(k);
  for (size_t p = 0; p + n <= seq.size(); ++p) {
    const std::string w = seq.substr(p, n);
    if (!is_acgt(w)) continue;
    const WideCode forward = encode_wide_oligo(w, k);
    const WideCode reverse = encode_wide_oligo(reverse_complement(w), k);
    out.emplace_back(p, std::min(forward, reverse));
  }
  return out;
}

TEST(WideCode, CodesLetterOrderAndReverseComplementOfTheLetters) {
  const std::string text = "TTGCAACGTAGGCTATTCGATCGGATCAGTCAT";  // 33 letters
  for (int k : {17, 24, 31, 32}) {
    SCOPED_TRACE(k);
    const std::string w = text.substr(0, static_cast<size_t>(k));
    const WideCode code = encode_wide_oligo(w, k);
    EXPECT_EQ(decode_wide_oligo(code, k), w);
    EXPECT_LE(code, wide_code_mask(k));
    const WideCode rc = reverse_complement_wide_code(code, k);
    EXPECT_EQ(decode_wide_oligo(rc, k), reverse_complement(w));
    EXPECT_EQ(canonical_wide_code(code, k), std::min(code, rc));
  }
  // Alphabetical order is code order, as for the 32-bit codes.
  EXPECT_LT(encode_wide_oligo("ACGTACGTACGTACGTACGTACGTACGTACGG", 32),
            encode_wide_oligo("ACGTACGTACGTACGTACGTACGTACGTACGT", 32));
  EXPECT_LT(encode_wide_oligo("TAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 32),
            encode_wide_oligo("TCAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 32));
  EXPECT_EQ(encode_wide_oligo(std::string(32, 'T'), 32), UINT64_MAX);
  EXPECT_EQ(canonical_wide_code(UINT64_MAX, 32), 0u);
  // The 32-bit codes of the same letters, widened, are the wide codes.
  EXPECT_EQ(encode_wide_oligo("GATTACAGATTACAGA", 16), encode_oligo("GATTACAGATTACAGA", 16));
}

TEST(WideCode, RolledWindowsOfBytesAndPackedGenomeMatchWindowsCodedOneByOne) {
  std::mt19937_64 rng(29);
  const std::string seq = letters_with_breaks(rng, 30000);
  testutil::TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(testutil::read_one_record(dir, seq, genome));
  for (int k : {17, 24, 31, 32}) {
    SCOPED_TRACE(k);
    const std::vector<std::pair<size_t, WideCode>> expected = naive_windows(seq, k);
    ASSERT_GT(expected.size(), 15000u);
    std::vector<std::pair<size_t, WideCode>> bytes, packed;
    for_each_canonical_wide_window(LetterBytes{seq.data(), seq.size()}, k,
                                   [&](size_t p, WideCode c) { bytes.emplace_back(p, c); });
    EXPECT_EQ(bytes, expected);
    // A stretch that starts inside a word and inside a run.
    const PackedStretch whole = record_stretch(genome, 0);
    for (size_t first : {size_t{0}, size_t{13}, size_t{4001}}) {
      packed.clear();
      for_each_canonical_wide_window(
          whole.part(first, whole.size - first), k,
          [&](size_t p, WideCode c) { packed.emplace_back(p + first, c); });
      std::vector<std::pair<size_t, WideCode>> tail;
      for (const auto& w : expected)
        if (w.first >= first) tail.push_back(w);
      EXPECT_EQ(packed, tail) << first;
    }
    // Both strands as rolled, not only the smaller code, byte by byte and through the
    // packed genome's cursor in uneven batches (as a scan that stops and goes on rolls
    // them).
    RollingOligo<true, WideCode> window(k), packed_window(k);
    PackedStretch::Cursor cursor = whole.cursor();
    size_t done = 0;
    while (done < seq.size()) {
      const size_t n = std::min<size_t>(seq.size() - done, 1 + (done * 7919) % 997);
      cursor.push(packed_window, n, [&](size_t i, bool valid) {
        const size_t p = done + i;
        ASSERT_EQ(valid, window.push(static_cast<unsigned char>(seq[p]))) << p;
        if (!valid) return;
        const std::string w = seq.substr(p + 1 - static_cast<size_t>(k), static_cast<size_t>(k));
        ASSERT_EQ(window.forward(), encode_wide_oligo(w, k)) << p;
        ASSERT_EQ(window.reverse(), encode_wide_oligo(reverse_complement(w), k)) << p;
        ASSERT_EQ(packed_window.forward(), window.forward()) << p;
        ASSERT_EQ(packed_window.reverse(), window.reverse()) << p;
      });
      done += n;
    }
  }
}

}  // namespace

// Stretches of the in-memory genome against the same letters as bytes: the windows and the
// cursor give the same codes, whatever the stretch's start within a word or a run of
// other letters.
#include "io/packedstretch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

// Letters of either case, with runs of N and other IUPAC letters of 1 to 40 (some longer
// than a word), and one record that begins and ends with a run.
std::string mixed_record(std::mt19937_64& rng, size_t n) {
  std::string s = "NNN";
  while (s.size() < n) {
    if (rng() % 40 == 0)
      s += std::string(1 + rng() % 40, "NRYn"[rng() % 4]);
    else
      s += "ACGTacgt"[rng() % 8];
  }
  return s + "NN";
}

struct Window {
  size_t start;
  uint32_t forward, reverse;
  bool operator==(const Window&) const = default;
};

template <class Letters>
std::vector<Window> windows_of(const Letters& letters, int k) {
  std::vector<Window> out;
  letters.template for_each_window<true>(
      k, [&](size_t at, uint32_t f, uint32_t r) { out.push_back({at, f, r}); });
  return out;
}

template <class Letters>
std::vector<uint32_t> cursor_codes(const Letters& letters) {
  typename Letters::Cursor cursor = letters.cursor();
  std::vector<uint32_t> out;
  for (size_t i = 0; i < letters.size; ++i) out.push_back(cursor.next());
  return out;
}

TEST(PackedStretch, WindowsAndCursorMatchTheLettersAsBytes) {
  std::mt19937_64 rng(17);
  const std::vector<std::string> records = {mixed_record(rng, 5000), mixed_record(rng, 300),
                                            std::string(70, 'N'), "ACGTACGTACGTACGTACGTAC"};
  std::string fasta;
  for (size_t r = 0; r < records.size(); ++r)
    fasta += ">r" + std::to_string(r) + "\n" + records[r] + "\n";
  TempDir dir;
  write_file(dir / "g.fa", fasta);
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  size_t checked = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    const PackedStretch whole = record_stretch(genome, r);
    ASSERT_EQ(whole.size, records[r].size());
    // Stretches from every start in the first words and a few later ones, of lengths
    // around a word, and the whole record.
    std::vector<std::pair<size_t, size_t>> parts = {{0, records[r].size()}};
    for (size_t from = 0; from < std::min<size_t>(records[r].size(), 70); ++from)
      parts.push_back({from, std::min<size_t>(records[r].size() - from, 1 + rng() % 90)});
    for (int i = 0; i < 50 && records[r].size() > 1; ++i) {
      const size_t from = rng() % records[r].size();
      parts.push_back({from, rng() % (records[r].size() - from + 1)});
    }
    for (const auto& [from, n] : parts) {
      const LetterBytes bytes{records[r].data() + from, n};
      const PackedStretch packed = whole.part(from, n);
      EXPECT_EQ(packed.offset_in(whole), from);
      for (int k : {1, 3, 11, 16}) {
        ASSERT_EQ(windows_of(packed, k), windows_of(bytes, k))
            << "record " << r << ", letters " << from << " + " << n << ", k " << k;
        checked += n;
      }
      ASSERT_EQ(cursor_codes(packed), cursor_codes(bytes))
          << "record " << r << ", letters " << from << " + " << n;
    }
  }
  EXPECT_GT(checked, 10000u);
}

// Stretches of at most a chunk's letters overlapping by k - 1: every window of a record in
// exactly one, none across two records, no record shorter than k.
TEST(PackedStretch, RecordStretchesHoldEveryWindowOnce) {
  std::mt19937_64 rng(3);
  const std::vector<std::string> records = {mixed_record(rng, 1000), "ACG", mixed_record(rng, 64)};
  std::string fasta;
  for (size_t r = 0; r < records.size(); ++r)
    fasta += ">r" + std::to_string(r) + "\n" + records[r] + "\n";
  TempDir dir;
  write_file(dir / "g.fa", fasta);
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  const int k = 5;
  for (size_t chunk : {size_t{5}, size_t{37}, size_t{64}, size_t{4096}}) {
    std::vector<std::tuple<size_t, uint64_t, uint32_t>> seen, expected;
    ASSERT_TRUE(for_each_record_stretch(genome, chunk, k,
                                        [&](size_t record, uint64_t offset,
                                            const PackedStretch& s) {
                                          EXPECT_LE(s.size, chunk);
                                          for_each_valid_window(s, k, [&](size_t at, uint32_t c) {
                                            seen.push_back({record, offset + at, c});
                                          });
                                          return Status{};
                                        })
                    .ok());
    for (size_t r = 0; r < records.size(); ++r)
      for_each_valid_window(records[r].data(), records[r].size(), k, [&](size_t at, uint32_t c) {
        expected.push_back({r, at, c});
      });
    EXPECT_EQ(seen, expected) << "chunk " << chunk;
  }
}

}  // namespace

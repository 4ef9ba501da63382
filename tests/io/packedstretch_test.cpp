// Stretches of the in-memory genome against the same letters as bytes: the windows, and
// those a cursor rolls batch by batch, are the same, whatever the stretch's start within a
// word or a run of other letters and wherever a batch ends.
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

// Reads the records, named r0, r1, ..., into `genome` from a file in `dir`.
void read_records(const std::vector<std::string>& records, const TempDir& dir,
                  PackedGenome& genome) {
  std::string fasta;
  for (size_t r = 0; r < records.size(); ++r)
    fasta += ">r" + std::to_string(r) + "\n" + records[r] + "\n";
  write_file(dir / "g.fa", fasta);
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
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

// The windows a cursor rolls, its letters pushed in batches of the given sizes (and then
// the rest): (valid, forward, reverse) of every position.
template <class Letters>
std::vector<Window> cursor_windows(const Letters& letters, int k,
                                   const std::vector<size_t>& batches) {
  typename Letters::Cursor cursor = letters.cursor();
  RollingOligo<true> window(k);
  std::vector<Window> out;
  size_t done = 0;
  auto take = [&](size_t n) {
    cursor.push(window, n, [&](size_t i, bool valid) {
      out.push_back({done + i, valid ? window.forward() : 0u, valid ? window.reverse() : 0u});
      if (!valid) out.back().start |= size_t{1} << 63;
    });
    done += n;
  };
  for (size_t n : batches)
    if (done + n <= letters.size) take(n);
  take(letters.size - done);
  return out;
}

TEST(PackedStretch, WindowsAndCursorMatchTheLettersAsBytes) {
  std::mt19937_64 rng(17);
  // The first record holds some 500 runs, so that stretches start past several of the
  // marks the runs are read back from (one every 128 runs).
  const std::vector<std::string> records = {mixed_record(rng, 20000), mixed_record(rng, 300),
                                            std::string(70, 'N'), "ACGTACGTACGTACGTACGTAC"};
  TempDir dir;
  PackedGenome genome;
  read_records(records, dir, genome);
  if (HasFatalFailure()) return;
  size_t checked = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    const PackedStretch whole = record_stretch(genome, r);
    ASSERT_EQ(whole.size, records[r].size());
    // Stretches from every start in the first words and a few later ones, of lengths
    // around a word, and the whole record.
    std::vector<std::pair<size_t, size_t>> parts = {{0, records[r].size()}};
    for (size_t from = 0; from < std::min<size_t>(records[r].size(), 70); ++from)
      parts.push_back({from, std::min<size_t>(records[r].size() - from, 1 + rng() % 90)});
    for (int i = 0; i < 200 && records[r].size() > 1; ++i) {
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
      const std::vector<size_t> batches = {rng() % 40, rng() % 70, 1, rng() % 200};
      for (int k : {1, 11, 16})
        ASSERT_EQ(cursor_windows(packed, k, batches), cursor_windows(bytes, k, batches))
            << "record " << r << ", letters " << from << " + " << n << ", k " << k;
    }
  }
  EXPECT_GT(checked, 10000u);
}

// Every window of k letters inside a record comes in exactly one stretch of at most a
// chunk's letters, at its place, with the record's letters; no stretch spans two records,
// and a record shorter than k gives none.
TEST(PackedStretch, RecordStretchesHoldEveryWindowOnce) {
  std::mt19937_64 rng(5);
  const std::vector<std::string> records = {mixed_record(rng, 5000), "ACG", mixed_record(rng, 64)};
  TempDir dir;
  PackedGenome genome;
  read_records(records, dir, genome);
  if (HasFatalFailure()) return;
  for (int k : {1, 4, 9}) {
    for (size_t chunk : {size_t{9}, size_t{64}, size_t{4096}}) {
      SCOPED_TRACE("k " + std::to_string(k) + ", chunk " + std::to_string(chunk));
      std::vector<std::vector<int>> seen(records.size());
      for (size_t r = 0; r < records.size(); ++r) seen[r].assign(records[r].size(), 0);
      std::vector<std::tuple<size_t, uint64_t, uint32_t>> windows, expected;
      const Status done = for_each_record_stretch(
          genome, chunk, k, [&](size_t r, uint64_t offset, const PackedStretch& s) {
            EXPECT_LE(s.size, chunk);
            EXPECT_LE(offset + s.size, records[r].size());
            EXPECT_EQ(s.from, genome.records()[r].start + offset);
            for (size_t p = 0; p + k <= s.size; ++p) ++seen[r][offset + p];
            for_each_valid_window(s, k, [&](size_t at, uint32_t c) {
              windows.push_back({r, offset + at, c});
            });
            return Status{};
          });
      ASSERT_TRUE(done.ok());
      for (size_t r = 0; r < records.size(); ++r) {
        for (uint64_t p = 0; p < records[r].size(); ++p)
          ASSERT_EQ(seen[r][p], p + k <= records[r].size() ? 1 : 0) << "record " << r << " at " << p;
        for_each_valid_window(records[r].data(), records[r].size(), k,
                              [&](size_t at, uint32_t c) { expected.push_back({r, at, c}); });
      }
      EXPECT_EQ(windows, expected);
    }
  }
}

}  // namespace

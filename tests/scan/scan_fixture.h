// A small genome of a few records for the tests of the scan and of what reads its regions:
// planted copies of two repeat units among random letters and runs of other letters, and
// the presence table of the units' oligos.
#pragma once

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "scan/recordscan.h"
#include "test_util.h"
#include "thresholds/presencetable.h"

namespace scanfixture {

using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

inline constexpr int kK = 9;
inline constexpr int kWindow = 40, kPercent = 50;

// Copies of `unit` with a few substitutions, some on the other strand, some in lower case.
inline std::string planted_copy(std::mt19937_64& rng, const std::string& unit) {
  std::string copy = rng() % 2 ? unit : testutil::reverse_complement(unit);
  for (int i = 0; i < 3; ++i) copy[rng() % copy.size()] = "ACGT"[rng() % 4];
  if (rng() % 3 == 0)
    for (char& c : copy) c = static_cast<char>(c - 'A' + 'a');
  return copy;
}

// A small genome of a few records: random letters, runs of N and other letters, planted
// copies of two repeat units; and the presence table of the units' oligos with some stray
// oligos of the background, so that flagged oligos stand beside the repeats too.
struct Fixture {
  std::vector<std::string> records;  // the letters of each record, as in the file
  std::vector<std::string> units;
  PackedGenome genome;
  PresenceTable table;
  TempDir dir;

  explicit Fixture(uint64_t seed) {
    std::mt19937_64 rng(seed);
    units = {random_letters(rng, 180), random_letters(rng, 120)};
    std::string fasta;
    for (int r = 0; r < 4; ++r) {
      std::string seq;
      while (seq.size() < 3000) {
        const unsigned what = rng() % 10;
        if (what < 2)
          seq += planted_copy(rng, units[what]);
        else if (what == 2)
          seq += std::string(1 + rng() % 12, "NNRY"[rng() % 4]);
        else
          seq += random_letters(rng, 40 + rng() % 200);
      }
      records.push_back(seq);
      fasta += ">r" + std::to_string(r) + "\n" + seq + "\n";
    }
    records.push_back("ACGTAC");  // shorter than k
    fasta += ">short\nACGTAC\n";
    // Six oligos from the start of unit 0, six from its middle: a tie when those parts of
    // the unit are in clouds of their own.
    records.push_back(units[0].substr(0, kK + 5) + "N" + units[0].substr(60, kK + 5));
    fasta += ">tie\n" + records.back() + "\n";
    write_file(dir / "g.fa", fasta);
    EXPECT_TRUE(genome.read(dir / "g.fa").ok());
    EXPECT_TRUE(table.allocate(kK, true).ok());
    for (const std::string& unit : units)
      for (size_t p = 0; p + kK <= unit.size(); ++p)
        table.enter(encode_oligo(unit.substr(p, kK), kK));
    for (int i = 0; i < 40; ++i) {
      const std::string& seq = records[rng() % 4];
      const std::string oligo = seq.substr(rng() % (seq.size() - kK), kK);
      if (testutil::is_acgt(oligo)) table.enter(encode_oligo(oligo, kK));
    }
  }

  // The k letters from `start` of a record, upper case, when they lie before `limit` and
  // are all A, C, G, T.
  bool oligo_at(uint32_t record, uint64_t start, uint64_t limit, std::string& oligo) const {
    if (start + kK > limit) return false;
    oligo = records[record].substr(start, kK);
    if (!testutil::is_acgt(oligo)) return false;
    for (char& c : oligo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
  }
  bool flagged(uint32_t record, uint64_t start, uint64_t limit) const {
    std::string oligo;
    return oligo_at(record, start, limit, oligo) && table.contains(encode_oligo(oligo, kK));
  }

  // Regions of the scan, and a few made by hand: a whole record, one with an N run inside,
  // one shorter than k, one without a flagged oligo, the record of a tie.
  std::vector<RepeatRegion> regions() {
    std::vector<RepeatRegion> out;
    WorkerPool pool(1);
    uint64_t flagged_positions = 0;
    EXPECT_TRUE(scan_records(genome, table, kWindow, kPercent, pool, out, flagged_positions).ok());
    EXPECT_GT(out.size(), 4u);
    out.push_back({1, 0, records[1].size(), 0});
    const size_t n = records[2].find('N');
    out.push_back({2, n > 100 ? n - 100 : 0, std::min(records[2].size(), n + 150), 0});
    out.push_back({3, 10, 10 + kK - 1, 0});
    out.push_back({4, 0, 6, 0});
    out.push_back({5, 0, records[5].size(), 0});
    return out;
  }
};

// The same regions, with the same clouds.
inline bool same_regions(const std::vector<RepeatRegion>& a, const std::vector<RepeatRegion>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const RepeatRegion& x, const RepeatRegion& y) {
                                              return x.record == y.record && x.start == y.start &&
                                                     x.end == y.end && x.cloud == y.cloud;
                                            });
}

}  // namespace scanfixture

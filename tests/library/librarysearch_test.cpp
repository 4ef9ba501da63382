#include "library/librarysearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "library/alignerfault.h"
#include "library/chainalignment.h"
#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

// `unit` with about `rate` of its letters substituted and a tenth as many one-letter
// insertions and deletions, as an old copy of a repeat has.
std::string diverged(std::mt19937_64& rng, const std::string& unit, double rate) {
  std::uniform_real_distribution<double> u(0, 1);
  std::string copy;
  for (char c : unit) {
    const double x = u(rng);
    if (x < rate) {
      copy.push_back("ACGT"[rng() % 4]);
    } else if (x < rate * 1.05) {
      copy.push_back(c);
      copy.push_back("ACGT"[rng() % 4]);
    } else if (x >= rate * 1.1) {
      copy.push_back(c);
    }
  }
  return copy;
}

constexpr uint64_t kOverrun = 25;

struct Planted {
  uint64_t start = 0, end = 0;
  bool reverse = false;
  uint32_t from = 0, to = 0;  // the consensus letters it was copied from
};

// The copies a fixture plants: how many, how diverged, and their shortest length (the
// longest is twice that).
struct Copies {
  int count = 12;
  double rate = 0.22;
  uint32_t shortest = 300;
};

// A record of random letters holding fragments of `consensus`, each diverged as `copies`
// says, on either strand (`planted`, in the first record; the others, if any, are the same).
struct Fixture {
  std::string consensus;
  std::vector<Planted> planted;
  PackedGenome genome;
  TempDir dir;

  explicit Fixture(std::mt19937_64& rng, int records = 1, Copies copies = {}) {
    consensus = random_letters(rng, 1200);
    std::string seq = random_letters(rng, 3000);
    for (int i = 0; i < copies.count; ++i) {
      Planted p;
      p.from = static_cast<uint32_t>(rng() % 600);
      p.to = p.from + copies.shortest + static_cast<uint32_t>(rng() % copies.shortest);
      p.reverse = i % 3 == 1;
      std::string copy = diverged(rng, consensus.substr(p.from, p.to - p.from), copies.rate);
      if (p.reverse) copy = testutil::reverse_complement(copy);
      p.start = seq.size();
      seq += copy;
      p.end = seq.size();
      planted.push_back(p);
      seq += random_letters(rng, 2000 + rng() % 2000);
    }
    std::string fasta;
    for (int r = 0; r < records; ++r) fasta += ">r" + std::to_string(r) + "\n" + seq + "\n";
    write_file(dir / "g.fa", fasta);
    if (!genome.read(dir / "g.fa").ok()) ADD_FAILURE() << "genome not read";
  }
};

// Each diverged copy is found on its strand, over most of its length and of the
// consensus letters it came from, and nothing is found in the random letters between
// them; a copy inside a region of the scan is left to that region. The same for any
// number of threads.
TEST(LibrarySearch, FindsDivergedCopiesOnTheirStrandAndNothingElse) {
  std::mt19937_64 rng(5);
  Fixture f(rng);
  const std::vector<FamilyConsensus> library = {{f.consensus, 0, 1, 10, 10, 0.0}};
  const Planted& skipped = f.planted.back();
  const std::vector<RepeatRegion> regions = {{0, skipped.start, skipped.end}};
  std::vector<LibraryHit> first;
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::vector<LibraryHit> hits;
    ASSERT_TRUE(search_library(f.genome, library, regions, pool, hits).ok());
    if (threads == 1) first = hits;
    ASSERT_EQ(hits.size(), first.size()) << threads << " threads";
    for (size_t i = 0; i < hits.size(); ++i)
      EXPECT_TRUE(hits[i].start == first[i].start && hits[i].end == first[i].end &&
                  hits[i].score == first[i].score);
  }
  size_t found = 0;
  for (const Planted& p : f.planted) {
    const bool given = &p == &skipped;
    uint64_t covered = 0;
    for (const LibraryHit& h : first) {
      if (h.end <= p.start || h.start >= p.end) continue;
      covered += std::min(h.end, p.end) - std::max(h.start, p.start);
      EXPECT_EQ(h.reverse, p.reverse) << p.start;
      EXPECT_EQ(h.entry, 0);
      EXPECT_GT(h.columns, 0u);
      EXPECT_GE(h.matches * 100, h.columns * 65) << p.start;
      // The consensus letters aligned lie within those the copy came from, give or take
      // the chance matches of the flanks an alignment may run on over.
      EXPECT_GE(h.consensus_start + kOverrun, p.from) << p.start;
      EXPECT_LE(h.consensus_end, p.to + kOverrun) << p.start;
    }
    if (given) {
      EXPECT_EQ(covered, 0u);
      continue;
    }
    found += covered * 10 >= (p.end - p.start) * 8;
  }
  EXPECT_GE(found, f.planted.size() - 2);
  // Every hit lies on a copy, give or take those letters.
  for (const LibraryHit& h : first) {
    bool on_copy = false;
    for (const Planted& p : f.planted)
      on_copy |= h.start + kOverrun >= p.start && h.end <= p.end + kOverrun;
    EXPECT_TRUE(on_copy) << h.start << "-" << h.end;
  }
}

// Searched inside regions, only the copies in them are found, past the regions' ends, and
// nothing in a region of random letters.
TEST(LibrarySearch, InsideRegionsFindsOnlyTheCopiesInThem) {
  std::mt19937_64 rng(6);
  Fixture f(rng);
  const std::vector<FamilyConsensus> library = {{f.consensus, 0, 1, 10, 10, 0.0}};
  const Planted& inside = f.planted[4];
  const Planted& next = f.planted[5];
  // The first region holds the middle of one copy; the second is random letters.
  const std::vector<RepeatRegion> regions = {{0, inside.start + 100, inside.end - 100},
                                             {0, inside.end + 500, inside.end + 1400}};
  ASSERT_LT(inside.end + 1400, next.start);
  WorkerPool pool(2);
  std::vector<LibraryHit> hits;
  ASSERT_TRUE(search_library(f.genome, library, regions, pool, hits, SearchArea::inside_regions)
                  .ok());
  ASSERT_FALSE(hits.empty());
  for (const LibraryHit& h : hits) {
    EXPECT_GE(h.start + kOverrun, inside.start) << h.start;
    EXPECT_LE(h.end, inside.end + kOverrun) << h.end;
  }
  // The copy is aligned past the region's ends.
  EXPECT_LT(hits.front().start, regions[0].start);
  EXPECT_GT(hits.back().end, regions[0].end);
}

// The hits of `consensus` in one record of random letters around `copy`, which begins at
// `start`, and the regions they make.
struct OneCopySearch {
  std::vector<LibraryHit> hits;
  std::vector<RepeatRegion> regions;
};
OneCopySearch search_one_copy(std::mt19937_64& rng, const std::string& consensus,
                              const std::string& copy, uint64_t start) {
  OneCopySearch out;
  TempDir dir;
  write_file(dir / "g.fa", ">a\n" + random_letters(rng, start) + copy + random_letters(rng, 2000) + "\n");
  PackedGenome genome;
  if (!genome.read(dir / "g.fa").ok()) ADD_FAILURE() << "genome not read";
  const std::vector<FamilyConsensus> library = {{consensus, 0, 1, 10, 10, 0}};
  WorkerPool pool(2);
  if (!search_library(genome, library, {}, pool, out.hits).ok()) ADD_FAILURE() << "search failed";
  add_library_hits(out.hits, 0, out.regions);
  return out;
}

// A copy several times longer than a chain grows (its chains cut along one diagonal) is
// aligned across its whole length on either strand, its hits meeting where the chains
// were cut: joined, they make one region, the copy but for its ends. (An alignment taken
// again wider at a cut reached far into the next chain, which was then left unaligned,
// and the one after it began past that reach: a gap.)
TEST(LibrarySearch, ALongCopyIsAlignedAcrossItsChains) {
  // The last letters of a copy this diverged may be trimmed off as chance agreement.
  constexpr uint64_t kEnd = 50;
  std::mt19937_64 rng(21);
  const std::string consensus = random_letters(rng, 5000);
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse strand" : "forward strand");
    std::string copy = diverged(rng, consensus, 0.15);
    if (reverse) copy = testutil::reverse_complement(copy);
    const uint64_t start = 3000, end = start + copy.size();
    const auto [hits, regions] = search_one_copy(rng, consensus, copy, start);
    ASSERT_GE(hits.size(), 2u);  // more than one chain's alignment
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_LE(regions[0].start, start + kEnd);
    EXPECT_GE(regions[0].end + kEnd, end);
    EXPECT_LE(regions[0].end, end + kOverrun);
    uint32_t low = UINT32_MAX, high = 0;
    for (const LibraryHit& h : hits) {
      EXPECT_EQ(h.reverse, reverse);
      low = std::min(low, h.consensus_start), high = std::max(high, h.consensus_end);
    }
    EXPECT_LE(low, kEnd);
    EXPECT_GE(high + kEnd, consensus.size());
  }
}

// Copies 28% diverged, 80 to 160 letters long: the sensitive seeds find most of them and
// the default ones far fewer (a copy this old keeps a twelve-letter key too seldom to
// chain two), and neither finds anything in the random letters between them. The
// sensitive search finds the same on one thread as on three (a record each).
TEST(LibrarySearch, SensitiveSeedsFindMoreOfTheOldestCopies) {
  std::mt19937_64 rng(28);
  Fixture f(rng, 3, {60, 0.28, 80});
  const std::vector<FamilyConsensus> library = {{f.consensus, 0, 1, 10, 10, 0.0}};
  WorkerPool pool(3);
  size_t found[2] = {};
  for (const SearchSeeds seeds : {SearchSeeds::standard, SearchSeeds::sensitive}) {
    std::vector<LibraryHit> hits;
    ASSERT_TRUE(
        search_library(f.genome, library, {}, pool, hits, SearchArea::outside_regions, seeds).ok());
    if (seeds == SearchSeeds::sensitive) {
      WorkerPool one(1);
      std::vector<LibraryHit> alone;
      ASSERT_TRUE(
          search_library(f.genome, library, {}, one, alone, SearchArea::outside_regions, seeds)
              .ok());
      ASSERT_EQ(alone.size(), hits.size());
      for (size_t i = 0; i < hits.size(); ++i)
        EXPECT_TRUE(alone[i].record == hits[i].record && alone[i].start == hits[i].start &&
                    alone[i].end == hits[i].end && alone[i].score == hits[i].score);
    }
    for (const Planted& p : f.planted) {
      uint64_t covered = 0;
      for (const LibraryHit& h : hits)
        if (h.record == 0 && h.end > p.start && h.start < p.end) {
          covered += std::min(h.end, p.end) - std::max(h.start, p.start);
          EXPECT_EQ(h.reverse, p.reverse) << p.start;
        }
      found[seeds == SearchSeeds::sensitive] += covered * 2 >= p.end - p.start;
    }
    // Each hit holds a copy's letters (the records are the same), running on over the
    // flanks' chance matches at most as far as its own length.
    for (const LibraryHit& h : hits) {
      bool on_copy = false;
      for (const Planted& p : f.planted)
        on_copy |= h.end > p.start && h.start < p.end && h.start + (p.end - p.start) >= p.start &&
                   h.end <= 2 * p.end - p.start;
      EXPECT_TRUE(on_copy) << h.start << "-" << h.end;
    }
  }
  SCOPED_TRACE(testing::Message() << "found " << found[0] << " by default, " << found[1]
                                  << " sensitive, of " << f.planted.size());
  EXPECT_GE(found[1], f.planted.size() * 3 / 4);
  EXPECT_GE(found[1], found[0] + 8);
}

// The screen of the sensitive seeds' chains lets through every chain of a copy, on either
// strand: short copies 28% diverged make chains of two or three seeds, and each that the
// unscreened aligner finds a copy on is aligned the same way screened.
TEST(LibrarySearch, TheSensitiveScreenKeepsTheChainsOfCopiesOnEitherStrand) {
  std::mt19937_64 rng(31);
  const std::string consensus = random_letters(rng, 1000);
  const std::vector<FamilyConsensus> library = {{consensus, 0, 1, 10, 10, 0.0}};
  std::string seq = random_letters(rng, 500);
  for (int i = 0; i < 100; ++i) {
    std::string copy = diverged(rng, consensus.substr(rng() % 850, 60 + rng() % 60), 0.28);
    seq += i % 2 ? testutil::reverse_complement(copy) : copy;
    seq += random_letters(rng, 400);
  }
  std::vector<char> letters;
  for (char c : seq)
    letters.push_back(static_cast<char>(kLetterCode[static_cast<unsigned char>(c)]));
  const std::vector<uint8_t> skipped(letters.size(), 0);
  const SeedIndex index(library, SearchSeeds::sensitive);
  ChainFinder finder(index, library.size());
  ChainAligner plain(library), screened(library, SearchSeeds::sensitive);
  size_t compared[2] = {};
  for (const Chain& c : finder.find(letters, skipped)) {
    if (c.seeds >= 4) continue;
    std::optional<ChainAlignment> unscreened, kept;
    ASSERT_TRUE(plain.align(letters, c, unscreened));
    ASSERT_TRUE(screened.align(letters, c, kept));
    if (!unscreened) continue;
    ++compared[c.reverse];
    ASSERT_TRUE(kept.has_value()) << c.first << (c.reverse ? " reverse" : " forward");
    EXPECT_TRUE(kept->start == unscreened->start && kept->end == unscreened->end);
  }
  EXPECT_GE(compared[0], 5u);
  EXPECT_GE(compared[1], 5u);
}

// A copy whose letters past a chain cut hold seeds over a few letters only, then none (a
// substitution every sixth letter leaves every window of the seed's span a changed letter
// where the seed reads one): the chain past the cut lies within the alignment of the one
// before it, which therefore aligns on past the cut as at any other end, into the rest
// of the copy.
TEST(LibrarySearch, ACutWhoseNextChainIsShortIsAlignedPast) {
  std::mt19937_64 rng(31);
  const std::string consensus = random_letters(rng, 2000);
  const size_t exact = kChainSegment + (sizeof(kSeedPattern) - 1) + 1;  // a seed past the cut
  std::string copy = consensus.substr(0, 1400);
  for (size_t i = exact; i < copy.size(); i += 6) copy[i] = copy[i] == 'A' ? 'C' : 'A';
  const uint64_t start = 2000, end = start + copy.size();
  const std::vector<RepeatRegion> regions = search_one_copy(rng, consensus, copy, start).regions;
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_LE(regions[0].start, start + kOverrun);
  EXPECT_GE(regions[0].end + kOverrun, end);
}

// A library of unrelated sequence finds nothing in random letters, with either seeds;
// the search tells its progress as it goes, the letters searched rising to every letter
// of the genome.
TEST(LibrarySearch, FindsNothingInUnrelatedSequence) {
  std::mt19937_64 rng(9);
  TempDir dir;
  write_file(dir / "g.fa", ">a\n" + random_letters(rng, 400000) + "\n>b\n" +
                               random_letters(rng, 300000) + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());
  std::vector<FamilyConsensus> library;
  for (int i = 0; i < 20; ++i) library.push_back({random_letters(rng, 2000), 0, i + 1, 10, 10, 0});
  library.push_back({std::string(300, 'A'), 0, 21, 10, 10, 0});
  WorkerPool pool(2);
  for (const SearchSeeds seeds : {SearchSeeds::standard, SearchSeeds::sensitive}) {
    std::vector<LibraryHit> hits;
    ASSERT_TRUE(
        search_library(genome, library, {}, pool, hits, SearchArea::outside_regions, seeds).ok());
    EXPECT_TRUE(hits.empty()) << hits.size() << " hits, the first at " << hits[0].start
                              << (seeds == SearchSeeds::sensitive ? " (sensitive)" : "");
  }
  std::vector<LibraryHit> hits;
  std::vector<std::pair<uint64_t, uint64_t>> told;
  const ProgressHook progress = [&](uint64_t done, uint64_t total) { told.emplace_back(done, total); };
  ASSERT_TRUE(search_library(genome, library, {}, pool, hits, SearchArea::outside_regions,
                             SearchSeeds::standard, &progress)
                  .ok());
  ASSERT_FALSE(told.empty());
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].second, 700000u);
    if (i > 0) {
      EXPECT_GE(told[i].first, told[i - 1].first);
    }
  }
  EXPECT_LE(told.back().first, 700000u);
  // One worker tells every piece: the last told is the whole genome.
  WorkerPool one(1);
  told.clear();
  ASSERT_TRUE(search_library(genome, library, {}, one, hits, SearchArea::outside_regions,
                             SearchSeeds::standard, &progress)
                  .ok());
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().first, 700000u);
}

// An aligner that cannot have its memory fails the search as a Status that names the
// stage, whatever the threads (several records make pieces for each), where the same
// search finds the copies otherwise.
TEST(LibrarySearch, AnAlignerOutOfMemoryFailsTheSearchAsAStatus) {
  std::mt19937_64 rng(5);
  Fixture f(rng, 4);
  const std::vector<FamilyConsensus> library = {{f.consensus, 0, 1, 10, 10, 0.0}};
  for (unsigned threads : {1u, 3u}) {
    WorkerPool pool(threads);
    std::vector<LibraryHit> hits;
    ASSERT_TRUE(search_library(f.genome, library, {}, pool, hits).ok());
    ASSERT_GE(hits.size(), 4u);
    const AlignerAllocationFault fault;
    const Status failed = search_library(f.genome, library, {}, pool, hits);
    EXPECT_FALSE(failed.ok()) << threads << " threads";
    EXPECT_EQ(failed.detail(), "out of memory searching the genome against the library");
  }
}

// Hits join the regions they overlap or touch and each other; a region keeps the hit of
// the highest score.
TEST(LibrarySearch, HitsJoinTheRegionsTheyTouch) {
  auto hit = [](uint32_t record, uint64_t start, uint64_t end, int32_t score) {
    LibraryHit h;
    h.record = record, h.start = start, h.end = end, h.score = score;
    return h;
  };
  const std::vector<LibraryHit> hits = {hit(0, 50, 120, 70), hit(0, 100, 130, 90),
                                        hit(0, 400, 450, 65), hit(0, 500, 520, 80),
                                        hit(1, 10, 40, 61)};
  std::vector<RepeatRegion> regions = {{0, 120, 200}, {0, 450, 480}, {1, 40, 60}, {1, 70, 90}};
  add_library_hits(hits, 0, regions);
  struct Want {
    uint32_t record;
    uint64_t start, end;
    int32_t alignment;
  };
  const std::vector<Want> want = {
      {0, 50, 200, 1}, {0, 400, 480, 2}, {0, 500, 520, 3}, {1, 10, 60, 4}, {1, 70, 90, -1}};
  ASSERT_EQ(regions.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(regions[i].record, want[i].record) << i;
    EXPECT_EQ(regions[i].start, want[i].start) << i;
    EXPECT_EQ(regions[i].end, want[i].end) << i;
    EXPECT_EQ(regions[i].alignment, want[i].alignment) << i;
  }
}

// Hits added later join regions annotated by earlier ones: the higher score wins, whether
// the earlier hit is in the region met first or in one the new hit joins to it.
TEST(LibrarySearch, LaterHitsKeepTheBestOfTheEarlierOnes) {
  auto hit = [](uint64_t start, uint64_t end, int32_t score) {
    LibraryHit h;
    h.start = start, h.end = end, h.score = score;
    return h;
  };
  const std::vector<LibraryHit> alignments = {hit(100, 200, 90), hit(300, 400, 40),
                                              hit(150, 180, 50), hit(250, 320, 60)};
  RepeatRegion a{0, 100, 200}, b{0, 300, 400};
  a.alignment = 0, b.alignment = 1;
  std::vector<RepeatRegion> regions = {a, b};
  add_library_hits(alignments, 2, regions);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].alignment, 0);  // 90 over the new 50
  EXPECT_EQ(regions[1].start, 250u);
  EXPECT_EQ(regions[1].alignment, 3);  // the new 60 over 40
  // A region with a better hit that a new hit's region runs into keeps its own.
  RepeatRegion c{0, 330, 400};
  c.alignment = 0;
  regions = {c};
  add_library_hits({hit(330, 400, 99), hit(300, 340, 10)}, 1, regions);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].start, 300u);
  EXPECT_EQ(regions[0].alignment, 0);
}

// Entries built here that alignments to the given ones cover (a diverged copy of one, a
// tandem array of a given unit) are dropped; one that only a part of aligns, or none of
// it, stays, in its place.
TEST(LibrarySearch, EntriesAlignedWithinGivenOnesAreDropped) {
  std::mt19937_64 rng(31);
  const std::string unit = random_letters(rng, 170), element = random_letters(rng, 900);
  const std::vector<FamilyConsensus> given = {{unit}, {element}};
  std::string array;
  for (int i = 0; i < 5; ++i) array += testutil::with_substitutions(rng, unit, 0.1);
  const std::string half = element.substr(0, 450) + random_letters(rng, 450);
  std::vector<FamilyConsensus> library = {{random_letters(rng, 600)},
                                          {testutil::with_substitutions(rng, element, 0.2)},
                                          {array},
                                          {half}};
  const std::string kept_first = library[0].sequence, kept_last = library[3].sequence;
  size_t dropped = 0;
  ASSERT_TRUE(drop_entries_aligned_within(library, given, dropped).ok());
  EXPECT_EQ(dropped, 2u);
  ASSERT_EQ(library.size(), 2u);
  EXPECT_EQ(library[0].sequence, kept_first);
  EXPECT_EQ(library[1].sequence, kept_last);
}

}  // namespace

#include "classify/copysignals.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::read_one_record;
using testutil::reverse_complement;
using testutil::TempDir;
using testutil::with_substitutions;

constexpr int kK = 16;

size_t commonest(const CopySignals& c) {
  size_t best = 0;
  for (size_t t = 1; t < c.tsd_lengths.size(); ++t)
    if (c.tsd_lengths[t] > c.tsd_lengths[best]) best = t;
  return best;
}

// What the copies of three families show, each planted 30 times in random letters, half
// on the other strand:
// - a whole element in a 5-letter target-site duplication: copies whole from either end,
//   the duplication's length;
// - a LINE-like element with an A tail, most copies cut at the 5' end: copies of its start
//   run whole, copies of its end seldom do;
// - an internal region between two copies of an LTR: the LTR's entry beside both ends.
TEST(CopySignals, WholeCopiesTheirDuplicationTruncationAndFlankingLtrs) {
  std::mt19937_64 rng(51);
  const std::string element = random_letters(rng, 900), line = random_letters(rng, 3000);
  const std::string ltr = random_letters(rng, 400), internal = random_letters(rng, 1500);
  std::string seq = random_letters(rng, 200);
  auto plant = [&](const std::string& copy, int i) {
    const std::string site = random_letters(rng, 5);
    // Farther apart than the letters searched beside an end for another entry.
    seq += site + (i % 2 ? copy : reverse_complement(copy)) + site + random_letters(rng, 700);
  };
  for (int i = 0; i < 30; ++i) {
    plant(with_substitutions(rng, element, 0.04), i);
    const size_t kept = i % 6 == 0 ? line.size() : 400 + rng() % 1200;
    plant(with_substitutions(rng, line.substr(line.size() - kept), 0.04) + std::string(20, 'A'), i);
    plant(with_substitutions(rng, ltr, 0.04) + with_substitutions(rng, internal, 0.04) +
              with_substitutions(rng, ltr, 0.04),
          i);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  std::vector<FamilyConsensus> library(4);
  library[0].sequence = element;
  library[1].sequence = line + std::string(20, 'A');
  library[2].sequence = internal;
  library[3].sequence = ltr;
  std::vector<ConsensusSignals> consensus;
  for (const FamilyConsensus& c : library) consensus.push_back(read_consensus_signals(c.sequence));
  EntryIndex entries(kK);
  entries.add(library);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkerPool pool(threads);
    std::vector<CopySignals> got;
    ASSERT_TRUE(read_copy_signals(genome, library, consensus, entries, kK, pool, got).ok());
    ASSERT_EQ(got.size(), library.size());
    const CopySignals& whole = got[0];
    EXPECT_EQ(whole.start_copies, kCopiesPerEnd);
    EXPECT_GE(whole.whole_from_start, kCopiesPerEnd - 3);
    EXPECT_GE(whole.whole_from_end, kCopiesPerEnd - 3);
    // The letters on either side of the site match by chance a quarter of the time, which
    // reads as a duplication a letter longer: the planted length is the commonest.
    EXPECT_EQ(commonest(whole), 5u);
    EXPECT_GE(whole.tsd_lengths[5] * 2, whole.whole);
    const CopySignals& cut = got[1];
    EXPECT_GE(cut.whole_from_start * 10, cut.start_copies * 8);
    EXPECT_LE(cut.whole_from_end * 10, cut.end_copies * 3);
    // Cut at a different point in each copy: no shorter element's end.
    EXPECT_EQ(cut.end_stop, 0u);
    EXPECT_FALSE(cut.other_end_beyond);
    EXPECT_EQ(got[2].flanking_entry, 3);
    EXPECT_EQ(whole.flanking_entry, -1);
    EXPECT_EQ(cut.flanking_entry, -1);
  }
}

// A consensus cut a few letters short of its element's ends is placed again where the
// copies agree: the letters they go on with beyond it are those of the element.
TEST(CopySignals, LettersTheCopiesAgreeOnBeyondAShortConsensus) {
  std::mt19937_64 rng(53);
  const std::string element = random_letters(rng, 600);
  std::string seq = random_letters(rng, 200);
  for (int i = 0; i < 30; ++i) {
    const std::string site = random_letters(rng, 4);
    seq += site + with_substitutions(rng, element, 0.05) + site + random_letters(rng, 300);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  std::vector<FamilyConsensus> library(1);
  library[0].sequence = element.substr(7, element.size() - 7 - 3);
  const std::vector<ConsensusSignals> consensus = {read_consensus_signals(library[0].sequence)};
  EntryIndex entries(kK);
  entries.add(library);
  WorkerPool pool(2);
  std::vector<CopySignals> got;
  ASSERT_TRUE(read_copy_signals(genome, library, consensus, entries, kK, pool, got).ok());
  EXPECT_EQ(got[0].grown_start, element.substr(0, 7));
  EXPECT_EQ(got[0].grown_end, element.substr(element.size() - 3));
  EXPECT_EQ(commonest(got[0]), 4u);
  EXPECT_GE(got[0].tsd_lengths[4] * 2, got[0].whole);
}

// A consensus cut short of both ends by more letters, with a letter inserted just past its
// first letter in half the copies (which places their starts a letter off, so that the
// copies disagree letter by letter at once): the stretches past the ends, aligned
// together, still give the element's letters.
TEST(CopySignals, LettersBeyondACopyEndPlacedALetterOff) {
  std::mt19937_64 rng(59);
  const std::string element = random_letters(rng, 600);
  const size_t cut_start = 25, cut_end = 30;
  std::string seq = random_letters(rng, 200);
  for (int i = 0; i < 30; ++i) {
    std::string copy = with_substitutions(rng, element, 0.03);
    if (i % 2 == 0) copy.insert(cut_start, random_letters(rng, 1));
    seq += random_letters(rng, 4) + copy + random_letters(rng, 300);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  std::vector<FamilyConsensus> library(1);
  library[0].sequence = element.substr(cut_start, element.size() - cut_start - cut_end);
  const std::vector<ConsensusSignals> consensus = {read_consensus_signals(library[0].sequence)};
  EntryIndex entries(kK);
  entries.add(library);
  WorkerPool pool(2);
  std::vector<CopySignals> got;
  ASSERT_TRUE(read_copy_signals(genome, library, consensus, entries, kK, pool, got).ok());
  EXPECT_EQ(got[0].grown_start, element.substr(0, cut_start));
  EXPECT_EQ(got[0].grown_end, element.substr(element.size() - cut_end));
}

// What lies past the ends of the copies, on families planted 36 times, half on the other
// strand, unevenly spaced:
// - an entry of an internal region and the LTR after it, whose copies are mostly solo
//   LTRs (a third of them whole elements between two LTRs): the copies of its end that do
//   not reach its start stop where the LTR does, and the whole ones hold the other LTR
//   before the internal region;
// - a LINE-like entry whose copies are cut at their 5' end, but of a few lengths only
//   (subfamilies whose 5' ends part): its copies stop at one place too, but hold no copy
//   of its end before its start;
// - an entry of a DNA transposon short of its start, with the inverted repeat at its end:
//   the whole copies hold the other, as far before each of them;
// - a family whose copies lie in pairs on either strand, at varying distances: each holds
//   the other's reverse complement nearby, but no element's ends are so far apart.
TEST(CopySignals, CopiesStoppingAndRepeatsPastTheirEnds) {
  std::mt19937_64 rng(61);
  const std::string ltr = random_letters(rng, 450), internal = random_letters(rng, 1800);
  const std::string line = random_letters(rng, 2500), tir = random_letters(rng, 80);
  const std::string dna = tir + random_letters(rng, 1800) + reverse_complement(tir);
  const std::string paired = random_letters(rng, 300);
  std::string seq = random_letters(rng, 200);
  auto plant = [&](const std::string& copy, int i) {
    const std::string site = random_letters(rng, 5);
    seq += site + (i % 2 ? copy : reverse_complement(copy)) + site +
           random_letters(rng, 600 + rng() % 400);
  };
  for (int i = 0; i < 36; ++i) {
    std::string element = with_substitutions(rng, ltr, 0.05);
    if (i % 3 == 0)
      element += with_substitutions(rng, internal, 0.05) + with_substitutions(rng, ltr, 0.05);
    plant(element, i);
    const size_t kept = i % 3 == 0 ? line.size() : 900;
    plant(with_substitutions(rng, line.substr(line.size() - kept), 0.05), i);
    plant(with_substitutions(rng, dna, 0.05), i);
    plant(with_substitutions(rng, paired, 0.05) + random_letters(rng, 200 + rng() % 1500) +
              reverse_complement(with_substitutions(rng, paired, 0.05)),
          i);
  }
  TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(read_one_record(dir, seq, genome));
  std::vector<FamilyConsensus> library(4);
  library[0].sequence = internal + ltr;
  library[1].sequence = line;
  library[2].sequence = dna.substr(600);
  library[3].sequence = paired;
  std::vector<ConsensusSignals> consensus;
  for (const FamilyConsensus& c : library) consensus.push_back(read_consensus_signals(c.sequence));
  EntryIndex entries(kK);
  entries.add(library);
  WorkerPool pool(2);
  std::vector<CopySignals> got;
  ASSERT_TRUE(read_copy_signals(genome, library, consensus, entries, kK, pool, got).ok());
  const CopySignals& element = got[0];
  EXPECT_GE(element.whole_from_start * 10, element.start_copies * 8);
  EXPECT_LE(element.whole_from_end * 10, element.end_copies * 5);
  EXPECT_NEAR(static_cast<double>(element.end_stop), 450.0, 60.0);
  EXPECT_EQ(element.start_stop, 0u);
  EXPECT_TRUE(element.other_end_beyond);
  EXPECT_FALSE(element.inverted_beyond);
  const CopySignals& cut = got[1];
  EXPECT_NEAR(static_cast<double>(cut.end_stop), 900.0, 60.0);
  EXPECT_FALSE(cut.other_end_beyond);
  EXPECT_FALSE(cut.inverted_beyond);
  EXPECT_TRUE(got[2].inverted_beyond);
  EXPECT_FALSE(got[2].other_end_beyond);
  EXPECT_GE(got[3].whole_from_start * 10, got[3].start_copies * 8);
  EXPECT_FALSE(got[3].inverted_beyond);
}

}  // namespace

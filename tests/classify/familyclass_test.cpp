#include "classify/familyclass.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

constexpr int kK = 16;

// Classes `library` on a genome of the one record `seq`.
void classify_on(const std::string& seq, std::vector<FamilyConsensus>& library) {
  testutil::TempDir dir;
  PackedGenome genome;
  ASSERT_TRUE(testutil::read_one_record(dir, seq, genome));
  EntryIndex entries(kK);
  entries.add(library);
  WorkerPool pool(2);
  ASSERT_TRUE(classify_library(genome, entries, kK, pool, library).ok());
}

// Each rule on the signals it rests on, the first that holds; evidence is kept.
TEST(FamilyClass, EachRuleGivesItsClass) {
  auto signals = [](size_t length) {
    ConsensusSignals s;
    s.length = length;
    return s;
  };
  auto copies = [](size_t from_start, size_t from_end) {
    CopySignals c;
    c.start_copies = c.end_copies = 20;
    c.whole_from_start = from_start, c.whole_from_end = from_end;
    c.whole = std::min(from_start, from_end);
    return c;
  };
  struct Case {
    const char* what;
    ConsensusSignals s;
    CopySignals c;
    const char* expected;
  };
  ConsensusSignals satellite = signals(1000), full_ltr = signals(6000), dna = signals(2500),
                   sine = signals(300), line = signals(6000), solo = signals(450),
                   short_ltr_repeat = signals(700);
  satellite.period = 171;
  full_ltr.ltr = 450;
  short_ltr_repeat.ltr = 300;  // too little between the two to be an element's LTRs
  dna.tir = 28;
  sine.tail = 20;
  line.tail = 15;
  solo.tg_ca = true;
  CopySignals hat = copies(18, 18), ta = copies(18, 18), duplicated = copies(18, 18);
  hat.tsd_lengths[8] = 12;
  ta.tsd_lengths[2] = 12;
  duplicated.tsd_lengths[5] = 10;
  // Copies of the end mostly stop 450 letters in: with the other LTR past the start, an LTR
  // and its internal region; without, the 5' ends of a LINE's subfamilies.
  CopySignals ltr_stop = copies(16, 2), line_stop = copies(16, 2), short_stop = copies(16, 2);
  ltr_stop.end_stop = line_stop.end_stop = 450;
  ltr_stop.other_end_beyond = short_stop.other_end_beyond = true;
  short_stop.end_stop = 60;  // shorter than any LTR
  // The other terminal inverted repeat past the start of the copies.
  CopySignals inverted = copies(18, 18);
  inverted.inverted_beyond = true;
  inverted.tsd_lengths[8] = 12;
  // Whole copies agreeing on `letters` past the consensus's start (its end: `after_end`).
  auto run_on = [&](size_t letters, bool after_end) {
    CopySignals c = copies(18, 18);
    (after_end ? c.grown_end : c.grown_start) = std::string(letters, 'C');
    return c;
  };
  ConsensusSignals tail_first = sine;
  tail_first.tail_at_start = true;
  CopySignals flanked = copies(18, 18), array = copies(18, 18);
  flanked.flanking_entry = 7;
  array.followed_by_itself = 15;  // each unit is followed by the next
  const Case cases[] = {
      {"satellite", satellite, copies(18, 18), "Satellite"},
      {"units followed by units", signals(340), array, "Satellite"},
      {"whole LTR element", full_ltr, copies(2, 2), "LTR/Unknown"},
      {"direct repeats too close: units", short_ltr_repeat, copies(18, 18), "Satellite"},
      {"internal region between LTRs", signals(3000), flanked, "LTR/Unknown"},
      {"hAT", dna, hat, "DNA/hAT"},
      {"TcMar", dna, ta, "DNA/TcMar"},
      {"DNA, no duplication told", dna, copies(18, 18), "DNA/Unknown"},
      {"DNA by its copies' other inverted repeat", signals(1200), inverted, "DNA/hAT"},
      {"the same beside an A-rich tail", sine, inverted, "SINE/Unknown"},
      {"SINE", sine, copies(18, 18), "SINE/Unknown"},
      {"SINE, its copies' own flanks a few letters alike", sine, run_on(3, false), "SINE/Unknown"},
      {"a LINE's 3' end, its copies running on past it", sine, run_on(35, false), "LINE/Unknown"},
      {"the same, the tail at the start", tail_first, run_on(35, true), "LINE/Unknown"},
      {"running on past the tail's end only", tail_first, run_on(35, false), "SINE/Unknown"},
      {"LINE by its tail", line, copies(0, 0), "LINE/Unknown"},
      {"LINE by its 5' truncation", signals(5000), copies(16, 2), "LINE/Unknown"},
      {"the same, on the other strand", signals(5000), copies(2, 16), "LINE/Unknown"},
      {"LTR and internal region, solo LTRs", signals(2200), ltr_stop, "LTR/Unknown"},
      {"the same, on the other strand", signals(2200),
       [&] {
         CopySignals c = copies(2, 16);
         c.start_stop = 450, c.other_end_beyond = true;
         return c;
       }(),
       "LTR/Unknown"},
      {"LINE's subfamilies parting", signals(2200), line_stop, "LINE/Unknown"},
      {"stop too short for an LTR", signals(2200), short_stop, "LINE/Unknown"},
      {"solo LTR", solo, duplicated, "LTR/Unknown"},
      {"solo LTR, copies mostly cut", solo,
       [&] {
         CopySignals c = duplicated;
         c.whole_from_end = 4;
         return c;
       }(),
       "Unknown"},
      {"TG..CA, duplications of TcMar", solo, ta, "Unknown"},
      {"nothing", signals(800), copies(18, 18), "Unknown"},
  };
  for (const Case& c : cases) {
    FamilyConsensus entry;
    classify_entry(c.s, c.c, entry);
    EXPECT_EQ(entry.repeat_class, c.expected) << c.what;
    EXPECT_EQ(entry.beside, c.c.flanking_entry) << c.what;
    EXPECT_NE(entry.class_evidence.find("tir="), std::string::npos) << c.what;
  }
}

// On a genome: a SINE with an A tail in its duplications is classed by its structure, and
// a piece of it that the library holds besides (no tail, no ends of its own) takes its
// class from it, naming it, as does a piece of an older subfamily, too changed to share
// many oligos of k letters but aligning within it; an unrelated family, and a piece of
// it, stay Unknown.
TEST(FamilyClass, APieceTakesTheClassOfTheFamilyItIsPartOf) {
  std::mt19937_64 rng(61);
  const std::string sine = testutil::random_letters(rng, 280) + "CGTGC" + std::string(20, 'A');
  const std::string other = testutil::random_letters(rng, 500);
  std::string seq = testutil::random_letters(rng, 300);
  std::mt19937_64 spacing(71);
  for (int i = 0; i < 40; ++i) {
    const std::string site = testutil::random_letters(rng, 10);
    const std::string copy = testutil::with_substitutions(rng, sine, 0.03);
    // Spaced unevenly, as copies are: copies on either strand a fixed distance apart
    // would read as the two terminal inverted repeats of a longer element.
    seq += site + (i % 2 ? copy : testutil::reverse_complement(copy)) + site +
           testutil::random_letters(rng, 600 + spacing() % 2000);
    if (i % 2 == 0)
      seq += testutil::with_substitutions(rng, other, 0.03) +
             testutil::random_letters(rng, 600 + spacing() % 2000);
  }
  std::vector<FamilyConsensus> library(5);
  library[0].sequence = sine;
  library[1].sequence = sine.substr(20, 150);
  library[2].sequence = other;
  library[3].sequence = testutil::with_substitutions(rng, sine.substr(60, 200), 0.15);
  library[4].sequence = testutil::with_substitutions(rng, other.substr(100, 200), 0.15);
  ASSERT_NO_FATAL_FAILURE(classify_on(seq, library));
  EXPECT_EQ(library[0].repeat_class, "SINE/Unknown") << library[0].class_evidence;
  EXPECT_EQ(library[0].kin, -1);
  EXPECT_EQ(library[1].repeat_class, "SINE/Unknown") << library[1].class_evidence;
  EXPECT_EQ(library[1].kin, 0);
  EXPECT_EQ(library[2].repeat_class, "Unknown") << library[2].class_evidence;
  EXPECT_EQ(library[3].repeat_class, "SINE/Unknown") << library[3].class_evidence;
  EXPECT_EQ(library[3].kin, 0);
  EXPECT_EQ(library[4].repeat_class, "Unknown") << library[4].class_evidence;
}

// An entry that holds an LTR entry whole with part of an internal region besides is LTR,
// though its copies (most of them solo LTRs that do not reach the internal part) look cut
// at one end as a LINE's do. The internal region runs on too far past the entry's end for
// the copies to show the other LTR.
TEST(FamilyClass, AnEntryHoldingAnLtrIsLtr) {
  std::mt19937_64 rng(67);
  const std::string ltr = "TG" + testutil::random_letters(rng, 396) + "CA";
  const std::string internal = testutil::random_letters(rng, 5000);
  std::string seq = testutil::random_letters(rng, 300);
  for (int i = 0; i < 60; ++i) {
    const std::string site = testutil::random_letters(rng, 5);
    const std::string body = i % 6 == 0 ? ltr + internal + ltr : ltr;  // most are solo LTRs
    seq += site + testutil::with_substitutions(rng, body, 0.03) + site +
           testutil::random_letters(rng, 700);
  }
  std::vector<FamilyConsensus> library(2);
  library[0].sequence = ltr;
  library[1].sequence = ltr + internal.substr(0, 1500);
  ASSERT_NO_FATAL_FAILURE(classify_on(seq, library));
  EXPECT_EQ(library[0].repeat_class, "LTR/Unknown") << library[0].class_evidence;
  EXPECT_EQ(library[1].repeat_class, "LTR/Unknown") << library[1].class_evidence;
  EXPECT_NE(library[1].class_evidence.find("holds=LTR"), std::string::npos)
      << library[1].class_evidence;
}

}  // namespace

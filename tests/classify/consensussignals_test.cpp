#include "classify/consensussignals.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_util.h"

namespace {

using testutil::open_frame;
using testutil::random_letters;
using testutil::reverse_complement;
using testutil::with_substitutions;

// Each kind of element shows its own signal and none of the others'.
TEST(ConsensusSignals, EachKindOfElementShowsItsEnds) {
  std::mt19937_64 rng(41);
  const std::string ltr = random_letters(rng, 300), tir = random_letters(rng, 30);
  const std::string body = random_letters(rng, 2000), unit = random_letters(rng, 171);
  struct Case {
    const char* what;
    std::string consensus;
    size_t ltr, tir, tail, period;
    bool tail_at_start;
  };
  // A body that ends in other letters, so that the tail is the A's planted alone.
  const std::string sine = body.substr(0, 270) + "CGTGCTGCGC" + std::string(20, 'A');
  std::string satellite;
  for (int i = 0; i < 6; ++i) satellite += with_substitutions(rng, unit, 0.02);
  const Case cases[] = {
      {"plain", body, 0, 0, 0, 0, false},
      {"LTR element", ltr + body + with_substitutions(rng, ltr, 0.05), 300, 0, 0, 0, false},
      {"DNA transposon",
       tir + body.substr(0, 1500) + reverse_complement(with_substitutions(rng, tir, 0.06)), 0, 30,
       0, 0, false},
      {"SINE", sine, 0, 0, 20, 0, false},
      {"SINE, other strand", reverse_complement(sine), 0, 0, 20, 0, true},
      {"satellite", satellite, 0, 0, 0, 171, false},
      {"LTR element, the consensus grown past its start",
       random_letters(rng, 400) + ltr + body + with_substitutions(rng, ltr, 0.05), 300, 0, 0, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConsensusSignals s = read_consensus_signals(c.consensus);
    EXPECT_EQ(s.length, c.consensus.size());
    EXPECT_NEAR(static_cast<double>(s.ltr), static_cast<double>(c.ltr), 10.0);
    // An inverted repeat runs on over the chance matches beyond it: its length is a figure
    // for the reader, its presence the signal.
    EXPECT_NEAR(static_cast<double>(s.tir), static_cast<double>(c.tir), 8.0);
    EXPECT_EQ(s.tail, c.tail);
    EXPECT_EQ(s.period, c.period);
    if (c.tail != 0) {
      EXPECT_EQ(s.tail_at_start, c.tail_at_start);
    }
  }
}

// A reading frame of 1,200 codons is found on either strand; random letters hold none of
// even 200; TG...CA ends are told from others.
TEST(ConsensusSignals, ReadingFramesAndTgCaEnds) {
  std::mt19937_64 rng(43);
  const std::string frame = open_frame(rng, 1200);
  const std::string coding = random_letters(rng, 301) + frame + random_letters(rng, 200);
  // The frame is placed on the strand it reads on: its codons from orf_start on hold it.
  for (const bool reverse : {false, true}) {
    const std::string letters = reverse ? reverse_complement(coding) : coding;
    const ConsensusSignals s = read_consensus_signals(letters);
    EXPECT_GE(s.orf, 1200u);
    EXPECT_EQ(s.orf_reverse, reverse);
    const std::string read = reverse ? reverse_complement(letters) : letters;
    EXPECT_NE(read.substr(s.orf_start, 3 * s.orf).find(frame.substr(0, frame.size() - 3)),
              std::string::npos);
  }
  EXPECT_LT(read_consensus_signals(random_letters(rng, 4000)).orf, 200u);
  const std::string middle = random_letters(rng, 400);
  EXPECT_TRUE(read_consensus_signals("TG" + middle + "CA").tg_ca);
  EXPECT_TRUE(read_consensus_signals("ATG" + middle + "CAT").tg_ca);  // a letter off the ends
  EXPECT_FALSE(read_consensus_signals("GT" + middle + "AC").tg_ca);
}

}  // namespace

// What a family's consensus alone tells of its class: the ends of transposons carry
// their kind. LTR retrotransposons begin and end with the same few hundred letters
// (usually TG...CA); DNA transposons with inverted copies of each other; SINEs and many
// LINEs end in an A-rich tail; LINEs and the transposases of DNA transposons hold long
// open reading frames; satellites are tandem arrays of one unit.
#pragma once

#include <cstddef>
#include <string>

struct ConsensusSignals {
  size_t length = 0;
  size_t ltr = 0;  // letters of the direct repeat at both ends, 0 for none
  size_t tir = 0;  // letters of the inverted repeat at the ends, 0 for none
  // Letters of an A-rich tail: at the end, or (read on the other strand) a T-rich start.
  size_t tail = 0;
  bool tail_at_start = false;
  bool tg_ca = false;  // begins with TG and ends with CA, as most LTRs do
  size_t orf = 0;      // codons of the longest open reading frame, either strand
  // Where it starts, on the strand it reads on (the consensus's reverse complement when
  // `orf_reverse`).
  size_t orf_start = 0;
  bool orf_reverse = false;
  size_t period = 0;   // of a tandem array of units over six letters, 0 for none
};

// A terminal repeat needs this many letters: shorter ones come by chance.
inline constexpr size_t kShortestTir = 10, kShortestLtr = 100;

ConsensusSignals read_consensus_signals(const std::string& consensus);

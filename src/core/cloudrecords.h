// The records of cloud construction that the stages and their file writers hand on: an
// oligo taking part, and a main cloud's summary.
#pragma once

#include <cstdint>

// One oligo taking part in cloud construction.
struct CloudCandidate {
  uint32_t code = 0;
  uint32_t count = 0;     // as read from the count file
  int32_t cloud = 0;      // main cloud number from 1; 0 for none
  bool searched = false;  // its neighbourhood has been searched for members
};

// A main cloud: its core, its number of oligos and the sum of their counts.
struct CloudSummary {
  uint32_t core = 0;
  uint64_t members = 0;
  uint64_t total = 0;
};

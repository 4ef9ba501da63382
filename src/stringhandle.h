// Text and sequence helpers shared by the stages: side-file names, reverse complements,
// the nucleotide test and the simple sequence repeat tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `source` with its last suffix.size() characters replaced by `suffix`, so the name keeps
// its length (genome.fa -> genome.nu, genome.fasta -> genome.fa.nu). A name shorter than
// the suffix gets the suffix appended instead.
std::string strreplaceright(std::string_view source, std::string_view suffix);

// Reverse complement of an oligo, always upper case: A/a <-> T, C/c <-> G, any other
// byte becomes N.
std::string getreversecomplement(std::string_view pattern);

// True when every byte is one of A, C, G, T in either case (an empty text is valid).
bool issegmentvalid(std::string_view pattern);

// True when every byte equals the byte `period` places further on (compared as bytes,
// case and all). A text no longer than the period is accepted.
bool is_period_repeat(std::string_view pattern, size_t period);

// Simple sequence repeats of period 1 to 4; a period-4 repeat includes the period-1 and
// period-2 ones.
inline bool isonessr(std::string_view p) {
  return is_period_repeat(p, 1);
}
inline bool istwossr(std::string_view p) {
  return is_period_repeat(p, 2);
}
inline bool isthreessr(std::string_view p) {
  return is_period_repeat(p, 3);
}
inline bool isfourssr(std::string_view p) {
  return is_period_repeat(p, 4);
}

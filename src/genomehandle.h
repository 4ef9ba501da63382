// Genome normalisation: a FASTA genome becomes one unbroken run of sequence bytes
// (headers and line feeds dropped) that the counting methods read in chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "readfile.h"

inline constexpr size_t kNormaliseChunk = 1000000;

inline constexpr char kFileNotExist[] = "The file does not exist!\n";
inline constexpr char kFileNotOpened[] = "The file could not be opened!\n";

// The two normalised variants: ".nu" keeps the letters' case, ".up" raises lower case.
enum class Normalised { plain, upper };

inline const char* normalised_suffix(Normalised variant) {
  return variant == Normalised::plain ? ".nu" : ".up";
}

// Filter one chunk of a FASTA file into `target` (room for `size` bytes): a ">" opens a
// header that runs to the next line feed, and headers and line feeds are dropped. Every
// other byte is kept; sequenceuppercase lowers bytes 0x61 to 0x7F by 0x20 (a-z to A-Z).
// `header` carries the header state from one chunk to the next. Return the bytes kept.
size_t sequenceprehandle(const char* source, size_t size, char* target, bool& header);
size_t sequenceuppercase(const char* source, size_t size, char* target, bool& header);

// Normalise the genome file `source` into `target`. The output is written under a
// temporary name and renamed into place only when complete, so an interrupted run never
// leaves a partial normalised file. Return 1 on success, 0 on failure (reported).
int handleformat(const std::string& source, const std::string& target);
int handleuppercase(const std::string& source, const std::string& target);

// Open the normalised copy of `genome` for reading, making it first when it is missing.
// `name` receives its name (the genome name with its last three characters replaced by
// the variant's suffix). An existing normalised file is reused as it is. Returns null
// after printing the failure.
FilePtr open_normalised(const std::string& genome, Normalised variant, std::string& name);

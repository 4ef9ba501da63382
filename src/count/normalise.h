// Genome normalisation: a FASTA genome becomes one unbroken run of sequence bytes
// (headers and line feeds dropped) that the counting methods read in chunks.
#pragma once

#include <cstddef>
#include <string>

#include "core/status.h"
#include "io/chunkreader.h"

inline constexpr size_t kNormaliseChunk = 1000000;

inline constexpr char kFileNotExist[] = "The file does not exist!\n";
inline constexpr char kFileNotOpened[] = "The file could not be opened!\n";

// The letters of the normalised copy: as they are in the genome (".nu"), or lower case
// raised to upper case (".up").
enum class LetterCase { kept, upper };

// What filtering carries from one chunk to the next: whether a header is open and whether
// the last byte of it was a carriage return; and whether a header held a carriage return
// that no line feed follows, the line end of an old Mac file (the whole file would then be
// one header), with an offset in its chunk on the line of the first such.
struct FilterState {
  bool header = false;
  bool carriage_return = false;
  bool lone_carriage_return = false;
  size_t lone_at = 0;
};

// Filters one chunk of a FASTA file into `target` (room for `size` bytes): a ">" opens a
// header that runs to the next line feed, and headers and line feeds are dropped. Every
// other byte is kept; with LetterCase::upper, bytes 0x61 to 0x7F are lowered by 0x20
// (a-z to A-Z). Returns the bytes kept.
size_t filter_fasta_chunk(const char* source, size_t size, char* target, FilterState& state,
                          LetterCase letters);

// Normalises the genome file `source` into `target`, reading it in chunks of
// kNormaliseChunk bytes and printing the progress of each. The output is written under a
// temporary name and renamed into place only when complete. A genome whose lines end in
// carriage returns alone fails, as `mask` refuses it.
Status normalise_genome(const std::string& source, const std::string& target, LetterCase letters);

// Opens the normalised copy `name` of `genome` for reading, making it first when it is
// missing. An existing normalised file is reused as it is.
Status open_normalised(const std::string& genome, const std::string& name, LetterCase letters,
                       FilePtr& file);

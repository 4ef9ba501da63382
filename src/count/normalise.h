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

// Filters one chunk of a FASTA file into `target` (room for `size` bytes): a ">" opens a
// header that runs to the next line feed, and headers and line feeds are dropped. Every
// other byte is kept; with LetterCase::upper, bytes 0x61 to 0x7F are lowered by 0x20
// (a-z to A-Z). `header` carries the header state from one chunk to the next. Returns the
// bytes kept.
size_t filter_fasta_chunk(const char* source, size_t size, char* target, bool& header,
                          LetterCase letters);

// Normalises the genome file `source` into `target`, reading it in chunks of
// kNormaliseChunk bytes and printing the progress of each. The output is written under a
// temporary name and renamed into place only when complete.
Status normalise_genome(const std::string& source, const std::string& target, LetterCase letters);

// Opens the normalised copy `name` of `genome` for reading, making it first when it is
// missing. An existing normalised file is reused as it is.
Status open_normalised(const std::string& genome, const std::string& name, LetterCase letters,
                       FilePtr& file);

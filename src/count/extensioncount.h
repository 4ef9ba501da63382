// Counting oligos longer than 16 letters by extension: the count file of length s - 1
// lists the prefixes; every window of s letters of the genome that begins with a listed
// prefix is counted under that prefix and its last letter, and the extended oligos seen at
// least twice form the count file of length s. The chain starts from the count file of
// length 16, written beforehand by a run at 16 letters.
#pragma once

#include "core/settings.h"
#include "core/status.h"

inline constexpr char kLowerFileMissing[] = "Can not find the lower repeat file.\n";

// For s = 17 up to s.k: reads the file of length s - 1 (extension_file_name), counts in
// the first s.genome_bytes bytes of the ".up" copy of s.count_genome the windows of s
// letters that begin with one of its oligos (as they stand: no reverse complement), and
// writes the file of length s, afresh, in the order of the sorted prefixes and for each
// prefix A, C, G, T. Appends "Time Taken for size <s>: <seconds> seconds" and an empty
// line per length to the time log. s.batch_limit bounds the prefixes held at once (0: half
// the available memory); each batch reads the genome once.
Status count_by_extension(const RunSettings& s);

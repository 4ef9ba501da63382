// The control-file front end: reads the settings of a run from a control file (once, for
// all stages) and checks that every key a switched-on stage needs is there.
//
// Line syntax: a line without "#" is a remark. Otherwise text up to the first "#" is
// skipped, then blanks; the key runs to the next blank; everything up to and including the
// next ">" is a description; after blanks the value runs to the next blank or the end of
// the line. Keys are case-sensitive, the last of repeated keys wins, and a carriage return
// at the end of a line is no part of it.
#pragma once

#include <string>

#include "core/settings.h"
#include "core/status.h"

inline constexpr char kDefaultControlfile[] = "Controlfile";
inline constexpr char kOpenControlError[] = "Open Control file error.";

// Fills `settings` from the control file at `path`. A failure names the file and the line
// or key at fault; a file that cannot be opened carries kOpenControlError.
Status read_controlfile(const std::string& path, RunSettings& settings);

// True when the file begins as a FASTA file (">" on its first line that is not blank) or
// a gzip file does: a genome given where a control file goes.
bool looks_like_genome(const std::string& path);

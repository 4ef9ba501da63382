// The dissection stage: the presence table from the main cloud assignment file, widened by
// the classes, then the genome scan.
#pragma once

#include "core/settings.h"
#include "core/status.h"

// Loads s.assignment_file into a presence table of s.k letters, widens it by the classes
// of s.classes, frees the classes and scans s.genome_input (genomescan.h).
Status dissect_genome(const RunSettings& s);

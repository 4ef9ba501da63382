// The counting stage of a control-file run: counts every oligo of length k of the
// "CountGenome" genome with the method the length selects, and writes those seen at least
// twice to the count file. Apart from the methods' shared pieces (counting.h), so that the
// methods include those and this includes the methods, not the other way round.
#pragma once

#include "core/settings.h"
#include "core/status.h"

// Counts with the method for s.k: one counter per oligo (k <= 13, count_direct), two
// passes over canonical oligos (14 to 16, count_canonical), extension of the 16-letter
// count file (17 and above, count_by_extension).
Status count_oligos(const RunSettings& s);

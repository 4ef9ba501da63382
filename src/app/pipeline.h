// The engine: checks a run's settings as a whole, then runs the switched-on stages in
// their order (counting, cloud construction, dissection), each meeting the next through
// the files the settings name.
#pragma once

#include "core/settings.h"
#include "core/status.h"

// Checks the settings before any stage runs: the values, outputs against inputs, and
// that the genomes can be read and the outputs written.
Status check_run(const RunSettings& s);

// Checks the settings, then runs the switched-on stages. A stage that fails has its
// failure printed, in one place, and the run stops there. True when every switched-on
// stage succeeded.
bool run_pipeline(const RunSettings& s);

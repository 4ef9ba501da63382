// The `mask` job: the genome read once into memory, its oligos counted, the thresholds
// chosen from its composition and count spectrum, the clouds grown, every record scanned,
// and the results written in the formats genome tools read.
#pragma once

#include "app/maskoptions.h"
#include "core/status.h"

// Runs the job. Every output appears whole, after the last stage, or not at all.
Status run_mask(const MaskSettings& settings);

// The sixth stage of `mask`, with --dust: the low-complexity stretches (by the symmetric
// DUST score) added as regions of their own where no repeat region holds them.
#pragma once

#include "core/masksettings.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "mask/stage5_families.h"

// Adds the stretches of `genome` to the regions of `annotation`, keeping their order.
Status add_low_complexity_regions(const PackedGenome& genome, const MaskSettings& settings,
                                  WorkerPool& pool, RepeatAnnotation& annotation);

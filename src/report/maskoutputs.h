// The results of `mask`: BED, GFF3, the masked genome, the JSON summary, the HTML report,
// the count spectrum and the files of a control-file run, written from what the job found.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cloudrecords.h"
#include "core/masksettings.h"
#include "core/status.h"
#include "count/counting.h"
#include "io/fastagenome.h"
#include "report/maskreport.h"
#include "core/workers.h"
#include "scan/repeatregion.h"

// Writes every output the settings ask for, the --keep files included. Each is written
// and closed under a temporary name, and renamed into place only when all of them are;
// the BED lines on standard output are written out before the first file is put in place,
// so that a failure there leaves every earlier file as it was. A masked genome
// written compressed (BGZF) gets its .fai and .gzi indexes beside it, as samtools faidx
// would make them; `pool` (when given) compresses it. `before_summaries` (when set) is
// called once the other files are written and before the JSON summary and the report,
// which may then hold the time that took. `written` receives the names of the files, in
// the order they are written, before the first is (standard output is none of them).
Status write_mask_outputs(const MaskOutputFiles& files, const PackedGenome& genome,
                          const MaskReport& report,
                          const CountCollector& counts, std::vector<CloudCandidate>& candidates,
                          std::vector<std::string>& written, WorkerPool* pool = nullptr,
                          const std::function<void()>& before_summaries = {});

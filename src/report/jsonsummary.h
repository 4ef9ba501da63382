// The JSON summary of `mask`: what was chosen, the totals, every record, the clouds that
// name regions, the spectra, the cloud sizes, the density along the largest records and
// what each stage cost.
#pragma once

#include <string>

#include "io/fastagenome.h"
#include "report/maskreport.h"
#include "report/reportfacts.h"

std::string json_summary(const PackedGenome& genome, const MaskReport& report,
                         const ReportFacts& facts);

// The figures MultiQC shows for this run, as its custom content reads them from a file
// named *_mqc.json: one table row per genome (named by its file, extensions aside) with
// the share masked, the regions, the families, the time and the peak memory.
std::string multiqc_summary(const PackedGenome& genome, const MaskReport& report);

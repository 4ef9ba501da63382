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

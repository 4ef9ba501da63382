// The HTML report of `mask`: one self-contained page (inline style and SVG plots, no script,
// nothing fetched) that shows what was chosen and why, where the repeats are, the clouds
// that name them, and what each stage cost.
#pragma once

#include <string>

#include "io/fastagenome.h"
#include "report/maskreport.h"
#include "report/reportfacts.h"

// Plots of the page, by id: "spectrum" (observed and random series, a mark per threshold),
// "record-shares" (a bar per listed record), "density-1" ... (one series each, the
// largest records first), "cloud-sizes" (a bar per size bin), "stage-times" (a bar per
// stage).
std::string html_report(const PackedGenome& genome, const MaskReport& report,
                        const ReportFacts& facts);

// The fifth stage of `mask`: what the regions are copies of. The consensus library is
// built from the cloud cores, then from the oligos of the regions that none of its
// consensi holds; the genome is searched against it for the copies too diverged for the
// scan (unless --no-library-pass), which widen or add regions; and every region is named
// by its family.
#pragma once

#include <functional>
#include <vector>

#include "core/masksettings.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/fastagenome.h"
#include "library/familylibrary.h"
#include "library/librarysearch.h"
#include "library/regionnames.h"
#include "mask/stage3_clouds.h"
#include "mask/stage4_regions.h"
#include "scan/repeatregion.h"

// What the caller is told as the stage goes on.
struct FamilyProgress {
  // Once the library is whole, before the search.
  std::function<void(const std::vector<FamilyConsensus>& library)> library_built;
  // The steps of building the library done so far, of all of them; then the letters
  // searched against it, of all.
  ProgressHook building, searching;
};

// The families of the repeats and the regions named by them.
struct RepeatAnnotation {
  std::vector<FamilyConsensus> library;  // entry e at index e
  std::vector<LibraryHit> alignments;    // of the search, by the regions' index
  std::vector<RepeatFamily> families;    // family n at index n - 1, the most bases first
  std::vector<RepeatRegion> regions;     // by record and start, each named
  // Regions of host gene families and segmental duplications left out for gene
  // annotation (--for-gene-annotation), and their bases.
  uint64_t spared_regions = 0, spared_bases = 0;
};

// Builds the library from `clouds` (of oligos of their lookup's k letters) and the scan's
// regions, which are taken from `calls`, searches the genome against it, names the
// regions and classes the families; for gene annotation, leaves out the regions of host
// gene families and segmental duplications. The entries of a library the user gave
// (`given`, read by library/givenlibrary.h) come first in the library, with their names
// and classes; the entries built here that they repeat are dropped. With
// settings.only_library none is built: the given entries alone name the regions.
Status find_families(const PackedGenome& genome, const CloudSet& clouds, RegionCalls& calls,
                     const FamilyProgress& progress, const MaskSettings& settings,
                     WorkerPool& pool, RepeatAnnotation& out,
                     const std::vector<FamilyConsensus>& given = {});

// Leaves out the regions whose family a gene annotator wants unmasked (host gene families,
// segmental duplications), counting them in `out`.
void spare_host_families(RepeatAnnotation& out);

// The family stage of `mask`.
#include "mask/stage5_families.h"

#include <utility>

#include "classify/familyclass.h"
#include "classify/hostfamilies.h"
#include "library/consensusrefinement.h"
#include "library/endgrowth.h"
#include "library/redundantentries.h"
#include "library/regionmembers.h"
#include "library/unnamedseeds.h"

Status find_families(const PackedGenome& genome, const CloudSet& clouds, RegionCalls& calls,
                     const FamilyProgress& progress, const MaskSettings& settings,
                     WorkerPool& pool, RepeatAnnotation& out) {
  const int k = clouds.lookup.k();
  out.regions = std::move(calls.regions);
  std::vector<FamilyConsensus>& library = out.library;
  if (Status built =
          build_consensus_library(genome, clouds.clouds, k, pool, library, &clouds.candidates);
      !built.ok())
    return built;
  const BitTable* positions =
      calls.member_positions.word_count() != 0 ? &calls.member_positions : nullptr;
  std::vector<LibrarySeed> more;
  {
    EntryIndex first(k);
    first.add(library);
    more = seeds_of_unnamed_regions({genome, clouds.lookup, first, positions}, pool, out.regions);
  }
  if (Status added = add_to_consensus_library(genome, more, k, pool, library, &clouds.candidates);
      !added.ok())
    return added;
  if (Status grown = grow_open_ends(genome, k, pool, library); !grown.ok()) return grown;
  drop_redundant_entries(library, k);
  if (Status refined = refine_consensi(genome, k, pool, library); !refined.ok()) return refined;
  EntryIndex entries(k);
  entries.add(library);
  const MemberSource members{genome, clouds.lookup, entries, positions};
  if (progress.library_built) progress.library_built(library);
  if (!settings.no_library_pass) {
    if (Status searched = search_library(genome, library, out.regions, pool, out.alignments);
        !searched.ok())
      return searched;
    add_library_hits(out.alignments, 0, out.regions);
  }
  if (Status named = name_regions(members, clouds.clouds, library, out.alignments, pool,
                                  out.regions, out.families);
      !named.ok())
    return named;
  EntrySignals signals;
  if (Status classed = classify_library(genome, entries, k, pool, library, &signals);
      !classed.ok())
    return classed;
  mark_host_families(genome, out.regions, signals, out.families, pool, library);
  if (settings.for_gene_annotation) spare_host_families(out);
  calls.member_positions = BitTable();
  return {};
}

void spare_host_families(RepeatAnnotation& out) {
  std::vector<RepeatRegion> kept;
  kept.reserve(out.regions.size());
  for (RepeatRegion& r : out.regions) {
    const int32_t entry = r.family != 0 ? out.families[static_cast<size_t>(r.family) - 1].consensus : -1;
    if (entry >= 0 &&
        spared_for_gene_annotation(out.library[static_cast<size_t>(entry)], r.end - r.start)) {
      ++out.spared_regions;
      out.spared_bases += r.end - r.start;
      continue;
    }
    kept.push_back(r);
  }
  out.regions = std::move(kept);
}

// The family stage of `mask`.
#include "mask/stage5_families.h"

#include <set>
#include <string>
#include <utility>

#include "classify/familyclass.h"
#include "classify/hostfamilies.h"
#include "library/consensusrefinement.h"
#include "library/endgrowth.h"
#include "library/redundantentries.h"
#include "library/regionmembers.h"
#include "library/unnamedseeds.h"

namespace {

// The library built from the genome: the consensi of the cloud cores, then of the oligos
// of the regions none of them holds, grown at their open ends, rid of the entries that
// others repeat and refined.
Status build_own_library(const PackedGenome& genome, const CloudSet& clouds,
                         const std::vector<RepeatRegion>& regions, const BitTable* positions,
                         const ProgressHook& building, WorkerPool& pool,
                         std::vector<FamilyConsensus>& library) {
  const int k = clouds.lookup.k();
  // The steps below, each told as it ends: none tells its own progress.
  constexpr uint64_t kSteps = 5;
  auto done = [&](uint64_t steps) {
    if (building) building(steps, kSteps);
  };
  done(0);
  if (Status built =
          build_consensus_library(genome, clouds.clouds, k, pool, library, &clouds.candidates);
      !built.ok())
    return built;
  done(1);
  std::vector<LibrarySeed> more;
  {
    EntryIndex first(k);
    first.add(library);
    more = seeds_of_unnamed_regions({genome, clouds.lookup, first, positions}, pool, regions);
  }
  done(2);
  if (Status added = add_to_consensus_library(genome, more, k, pool, library, &clouds.candidates);
      !added.ok())
    return added;
  done(3);
  if (Status grown = grow_open_ends(genome, k, pool, library); !grown.ok()) return grown;
  drop_redundant_entries(library, k);
  done(4);
  const Status refined = refine_consensi(genome, k, pool, library);
  if (refined.ok()) done(kSteps);
  return refined;
}

// A given entry (at the same index of `library` as of `given`) keeps the class its header
// gave, whatever its structure says.
void keep_given_classes(const std::vector<FamilyConsensus>& given,
                        std::vector<FamilyConsensus>& library) {
  for (size_t e = 0; e < given.size(); ++e) {
    FamilyConsensus& c = library[e];
    c.repeat_class = given[e].repeat_class;
    c.class_evidence = given[e].class_evidence;
    c.kin = -1;
    c.likely_gene_family = false;
  }
}

// The families of given entries bear their names; a family built here whose "fam_<n>" a
// given entry bears (a library that an earlier run wrote, given back) takes another.
void name_given_families(const std::vector<FamilyConsensus>& library,
                         std::vector<RepeatFamily>& families) {
  std::set<std::string> given;
  for (const FamilyConsensus& c : library)
    if (!c.given_name.empty()) given.insert(c.given_name);
  if (given.empty()) return;
  for (size_t f = 0; f < families.size(); ++f) {
    RepeatFamily& family = families[f];
    if (family.consensus >= 0 && !library[static_cast<size_t>(family.consensus)].given_name.empty()) {
      family.name = library[static_cast<size_t>(family.consensus)].given_name;
      continue;
    }
    std::string name = "fam_" + std::to_string(f + 1);
    if (!given.contains(name)) continue;
    while (given.contains(name)) name += "_here";
    family.name = std::move(name);
  }
}

}  // namespace

Status find_families(const PackedGenome& genome, const CloudSet& clouds, RegionCalls& calls,
                     const FamilyProgress& progress, const MaskSettings& settings,
                     WorkerPool& pool, RepeatAnnotation& out,
                     const std::vector<FamilyConsensus>& given) {
  const int k = clouds.lookup.k();
  out.regions = std::move(calls.regions);
  std::vector<FamilyConsensus>& library = out.library;
  const BitTable* positions =
      calls.member_positions.word_count() != 0 ? &calls.member_positions : nullptr;
  const bool own = !settings.only_library || given.empty();
  if (own)
    if (Status built = build_own_library(genome, clouds, out.regions, positions,
                                         progress.building, pool, library);
        !built.ok())
      return built;
  if (!given.empty()) {
    drop_entries_given(library, given, k);
    size_t aligned = 0;
    if (Status dropped = drop_entries_aligned_within(library, given, aligned); !dropped.ok())
      return dropped;
    library.insert(library.begin(), given.begin(), given.end());
  }
  EntryIndex entries(k);
  entries.add(library);
  const MemberSource members{genome, clouds.lookup, entries, positions};
  if (progress.library_built) progress.library_built(library);
  if (!settings.no_library_pass) {
    const SearchSeeds seeds = settings.sensitive ? SearchSeeds::sensitive : SearchSeeds::standard;
    if (Status searched = search_library(genome, library, out.regions, pool, out.alignments,
                                         SearchArea::outside_regions, seeds, &progress.searching);
        !searched.ok())
      return searched;
    add_library_hits(out.alignments, 0, out.regions);
  }
  if (Status named = name_regions(members, clouds.clouds, library, out.alignments, pool,
                                  out.regions, out.families, own);
      !named.ok())
    return named;
  // Given entries are classed by their headers: with no other, nothing is left to class.
  if (own) {
    EntrySignals signals;
    if (Status classed = classify_library(genome, entries, k, pool, library, &signals);
        !classed.ok())
      return classed;
    mark_host_families(genome, out.regions, signals, out.families, pool, library);
    keep_given_classes(given, library);
  }
  name_given_families(library, out.families);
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

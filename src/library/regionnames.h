// The names of the regions of `mask`. A region is named by the library family
// (library/familylibrary.h) whose consensus holds most of its member oligos; a region
// whose oligos are in no consensus, by the entry of its best alignment to the library
// (library/librarysearch.h), searched for inside the region when the genome's search
// left it; else by the family of its clouds (clouds/families.h). A family of simple
// sequence names a region only when no other family has an oligo in it, so a copy with
// a poly-A tail is named by its body. Any other family of clouds that names regions is
// one the library lacks, and takes an entry built from them (library/regionentries.h);
// a region of none is named by no family. So every name is a library entry's or a
// simple sequence's. Families are numbered by the bases of the regions they name, the
// largest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cloudrecords.h"
#include "core/status.h"
#include "core/workers.h"
#include "library/familylibrary.h"
#include "library/librarysearch.h"
#include "library/regionmembers.h"
#include "scan/repeatregion.h"

// A family of the outputs.
struct RepeatFamily {
  // The name the outputs give it when not "fam_<n>": its entry's given name (--with-library),
  // or another for a family built here whose "fam_<n>" a given entry already bears.
  std::string name{};
  std::string unit;        // the repeat unit of a family of simple sequence; empty otherwise
  int32_t consensus = -1;  // its entry of the library; -1 for a family of clouds
  int32_t main_cloud = 0;  // the cloud that names the most of its bases (or that seeded it)
  uint64_t clouds = 0;     // the clouds that name its regions
  uint64_t regions = 0;
  uint64_t bases = 0;  // in the regions it names
  // The repeat landscape: bases of its regions by divergence from the consensus, in bins
  // of a per cent (the last: kLandscapeBins - 1 per cent or more); empty when none is known.
  std::vector<uint64_t> landscape;
  // The mean and the median divergence of its regions from the consensus, weighted by
  // their bases (the landscape's, unbinned), 0 to 1; -1 when none is known.
  double divergence = -1, median_divergence = -1;
  // Lengths of its regions: the shortest, the quartiles and the longest.
  uint64_t lengths[5] = {};
};

inline constexpr size_t kLandscapeBins = 51;

// The divergence the outputs give a family with consensus `c`: its regions' mean, as its
// landscape shows them; for a family that names no region of a known divergence, the
// mean of the copies its consensus was built from.
inline double family_divergence(const RepeatFamily& f, const FamilyConsensus& c) {
  return f.divergence >= 0 ? f.divergence : c.divergence;
}

// The family number (from 1) of each of `entries` library entries, 0 for none.
inline std::vector<int32_t> family_of_entries(const std::vector<RepeatFamily>& families,
                                              size_t entries) {
  std::vector<int32_t> number(entries, 0);
  for (size_t f = 0; f < families.size(); ++f)
    if (families[f].consensus >= 0) number[static_cast<size_t>(families[f].consensus)] = static_cast<int32_t>(f + 1);
  return number;
}

// The class the outputs give a family: its entry's, "Simple_repeat" for a family of simple
// sequence.
inline std::string family_class(const RepeatFamily& f, const std::vector<FamilyConsensus>& library) {
  if (!f.unit.empty()) return "Simple_repeat";
  return f.consensus >= 0 ? library[static_cast<size_t>(f.consensus)].repeat_class : "Unknown";
}

// Names every region by its family (and by the cloud with the most of its oligos among
// those that name the family there; ties go to the lower number) and gives the families
// in `out`, family n at index n - 1: every entry of `library` (of oligos of the lookup's
// k letters, every one of them in the entries of `members`), with the entries built for
// the regions appended to it, and every family of simple sequence among the `clouds`
// (cloud n at index n - 1) that names a region. A region's alignment indexes
// `alignments`; the copies the search finds inside regions are appended there. A region
// named by a library entry gets its divergence from it, as a distance
// (library/kimuradistance.h): the Kimura distance of its alignment to the entry; else, with
// Jukes and Cantor's correction, the edits per letter of its letters aligned to the entry
// (named through its cloud, or by an entry built for the regions) or the share of letters
// changed that the share s of its oligos that are the consensus's gives, 1 - s^(1/k) (the
// chance that k letters in a row came through unchanged).
// Without `build_entries` (a library the user gave, and only that one, names the regions)
// no entry is built for the regions: those of a family of clouds alone are of no family.
// The pool's threads share the regions; the names are the same for any number. Fails
// only when memory runs out.
Status name_regions(const MemberSource& members, const std::vector<CloudSummary>& clouds,
                    std::vector<FamilyConsensus>& library, std::vector<LibraryHit>& alignments,
                    WorkerPool& pool, std::vector<RepeatRegion>& regions,
                    std::vector<RepeatFamily>& out, bool build_entries = true);

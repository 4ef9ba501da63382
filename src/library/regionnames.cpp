// Naming the regions of `mask` by their families.
#include "library/regionnames.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "clouds/families.h"
#include "core/oligocode.h"
#include "io/packedstretch.h"
#include "library/kimuradistance.h"
#include "library/regionentries.h"

namespace {

// The votes of one region's member oligos, and the name they give it. Family keys: a
// family of clouds by its lowest cloud number (1 to n - 1), library entry e by n + e.
class RegionVoter {
 public:
  RegionVoter(const CloudFamilies& families, const std::vector<FamilyConsensus>& library, int k)
      : families_(families),
        library_(library),
        k_(k),
        n_(families.family_of.size()),
        votes_(n_ + library.size(), 0),
        cloud_votes_(n_, 0) {}

  // `aligned`: the region's best alignment to the library (or null), whose entry names a
  // region that no entry's oligo does.
  void name(const std::vector<MemberHit>& hits, const LibraryHit* aligned, RepeatRegion& region) {
    region.family = best_entry(hits, region.end - region.start);
    const uint64_t shared = region.family != 0 ? votes(region.family) : 0;
    if (region.family == 0 && aligned != nullptr) region.family = key_of_entry(aligned->entry);
    region.divergence = -1;
    if (aligned != nullptr && region.family == key_of_entry(aligned->entry) && aligned->columns > 0) {
      region.divergence =
          aligned->kimura >= 0
              ? aligned->kimura
              : static_cast<float>(corrected_share(1.0 - static_cast<double>(aligned->matches) /
                                                             static_cast<double>(aligned->columns)));
    } else if (shared > 0) {
      const uint64_t length = region.end - region.start, k = static_cast<uint64_t>(k_);
      const double windows = static_cast<double>(length >= k ? length - k + 1 : 1);
      const double share = std::min(1.0, static_cast<double>(shared) / windows);
      region.divergence = static_cast<float>(
          corrected_share(1.0 - std::pow(share, 1.0 / static_cast<double>(k_))));
    }
    region.strand = strand_against(hits, region.family, aligned);
    if (region.family == 0) region.family = best_cloud_family(hits);
    region.cloud = naming_cloud(hits, region.family);
    for (int32_t key : voted_) votes_[static_cast<size_t>(key)] = 0;
    voted_.clear();
  }

 private:
  int32_t key_of_entry(int32_t entry) const { return static_cast<int32_t>(n_) + entry; }
  bool simple(int32_t cloud_family) const {
    return !families_.unit_of[static_cast<size_t>(cloud_family)].empty();
  }
  uint64_t& votes(int32_t key) { return votes_[static_cast<size_t>(key)]; }
  void vote(int32_t key) {
    if (votes(key)++ == 0) voted_.push_back(key);
  }

  // The region's strand against the consensus of entry `key`: its alignment's, when it is
  // to that entry, else the strand most of the entry's oligos in it read on; 0 for a tie
  // or no entry.
  int8_t strand_against(const std::vector<MemberHit>& hits, int32_t key, const LibraryHit* aligned) const {
    if (static_cast<size_t>(key) < n_) return 0;
    if (aligned != nullptr && key == key_of_entry(aligned->entry)) return aligned->reverse ? -1 : 1;
    int64_t lean = 0;
    for (const MemberHit& h : hits)
      if (h.entry >= 0 && key_of_entry(h.entry) == key) lean += h.against_entry ? -1 : 1;
    return lean > 0 ? 1 : lean < 0 ? -1 : 0;
  }

  // The library entry that holds the most of the region's oligos (of `length` letters);
  // ties to the first. An entry the user gave, of another genome's repeats perhaps, names
  // it so only when it holds kLeastGivenShare of its oligos: a few oligos in common (a
  // microsatellite inside a consensus) say nothing of what a region is a copy of, and a
  // diverged copy that holds fewer is named by its alignment.
  static constexpr double kLeastGivenShare = 0.05;
  int32_t best_entry(const std::vector<MemberHit>& hits, uint64_t length) {
    for (const MemberHit& h : hits)
      if (h.entry >= 0) vote(key_of_entry(h.entry));
    const uint64_t k = static_cast<uint64_t>(k_);
    const double least = kLeastGivenShare * static_cast<double>(length >= k ? length - k + 1 : 1);
    int32_t best = 0;
    for (const int32_t key : voted_) {
      if (!library_[static_cast<size_t>(key) - n_].given_name.empty() &&
          static_cast<double>(votes(key)) < least)
        continue;
      if (best == 0 || votes(key) > votes(best) || (votes(key) == votes(best) && key < best))
        best = key;
    }
    return best;
  }

  // The best family of clouds that is not simple, else the best simple one; ties to the
  // lower key.
  int32_t best_cloud_family(const std::vector<MemberHit>& hits) {
    for (const MemberHit& h : hits) vote(families_.family_of[static_cast<size_t>(h.cloud)]);
    int32_t best = 0;
    for (int32_t f : voted_) {
      if (static_cast<size_t>(f) >= n_) continue;
      const bool better = best == 0 || (simple(best) && !simple(f)) ||
                          (simple(f) == simple(best) &&
                           (votes(f) > votes(best) || (votes(f) == votes(best) && f < best)));
      if (better) best = f;
    }
    return best;
  }

  // The cloud of most oligos among those that voted for `family`, a simple cloud only
  // where no other did; ties to the lower number.
  int32_t naming_cloud(const std::vector<MemberHit>& hits, int32_t family) {
    for (const MemberHit& h : hits) {
      const int32_t key = static_cast<size_t>(family) >= n_
                              ? (h.entry >= 0 ? key_of_entry(h.entry) : 0)
                              : families_.family_of[static_cast<size_t>(h.cloud)];
      if (key == family && cloud_votes_[static_cast<size_t>(h.cloud)]++ == 0)
        voting_clouds_.push_back(h.cloud);
    }
    int32_t cloud = 0;
    for (int32_t c : voting_clouds_) {
      const uint64_t v = cloud_votes_[static_cast<size_t>(c)];
      const uint64_t most = cloud != 0 ? cloud_votes_[static_cast<size_t>(cloud)] : 0;
      if (cloud == 0 || (simple(cloud) && !simple(c)) ||
          (simple(c) == simple(cloud) && (v > most || (v == most && c < cloud))))
        cloud = c;
    }
    for (int32_t c : voting_clouds_) cloud_votes_[static_cast<size_t>(c)] = 0;
    voting_clouds_.clear();
    return cloud;
  }

  const CloudFamilies& families_;
  const std::vector<FamilyConsensus>& library_;
  int k_;
  size_t n_;
  std::vector<uint64_t> votes_, cloud_votes_;
  std::vector<int32_t> voted_, voting_clouds_;  // to clear after each region
};

// The landscape of each family (by key) and the quartiles of its regions' lengths.
void add_landscapes_and_lengths(const std::vector<RepeatRegion>& regions,
                                std::vector<RepeatFamily>& by_key) {
  std::vector<std::pair<int32_t, uint64_t>> lengths;  // (family key, length)
  for (const RepeatRegion& r : regions) {
    if (r.family == 0) continue;
    const uint64_t bases = r.end - r.start;
    lengths.push_back({r.family, bases});
    if (r.divergence < 0) continue;
    std::vector<uint64_t>& landscape = by_key[static_cast<size_t>(r.family)].landscape;
    if (landscape.empty()) landscape.assign(kLandscapeBins, 0);
    const size_t bin = static_cast<size_t>(100.0f * r.divergence);
    landscape[std::min(bin, kLandscapeBins - 1)] += bases;
  }
  std::sort(lengths.begin(), lengths.end());
  for (size_t i = 0; i < lengths.size();) {
    size_t j = i;
    while (j < lengths.size() && lengths[j].first == lengths[i].first) ++j;
    RepeatFamily& f = by_key[static_cast<size_t>(lengths[i].first)];
    for (size_t q = 0; q < 5; ++q) f.lengths[q] = lengths[i + (j - i - 1) * q / 4].second;
    i = j;
  }
}

// The mean and the median divergence of each family's regions, weighted by their bases.
void add_divergences(const std::vector<RepeatRegion>& regions, std::vector<RepeatFamily>& by_key) {
  std::vector<std::tuple<int32_t, float, uint64_t>> diverged;  // (family key, divergence, bases)
  for (const RepeatRegion& r : regions)
    if (r.family != 0 && r.divergence >= 0) diverged.push_back({r.family, r.divergence, r.end - r.start});
  std::sort(diverged.begin(), diverged.end());
  for (size_t i = 0; i < diverged.size();) {
    const int32_t key = std::get<0>(diverged[i]);
    size_t j = i;
    uint64_t total = 0;
    double sum = 0;
    for (; j < diverged.size() && std::get<0>(diverged[j]) == key; ++j) {
      total += std::get<2>(diverged[j]);
      sum += static_cast<double>(std::get<1>(diverged[j])) * static_cast<double>(std::get<2>(diverged[j]));
    }
    RepeatFamily& f = by_key[static_cast<size_t>(key)];
    f.divergence = sum / static_cast<double>(total);
    uint64_t seen = 0;
    for (size_t m = i; m < j; ++m) {
      seen += std::get<2>(diverged[m]);
      if (2 * seen >= total) {
        f.median_divergence = std::get<1>(diverged[m]);
        break;
      }
    }
    i = j;
  }
}

// The families by key, with their totals: every library entry, every family of clouds
// that names a region, and the families of simple sequence of `more_units` that do (keys
// from n + library.size() on); numbered by the bases named, ties to the lower key. The
// regions' keys become the numbers.
std::vector<RepeatFamily> number_families(const CloudFamilies& families,
                                          const std::vector<FamilyConsensus>& library,
                                          const std::vector<std::string>& more_units,
                                          std::vector<RepeatRegion>& regions) {
  const size_t n = families.family_of.size(), entries_end = n + library.size();
  const size_t keys = entries_end + more_units.size();
  std::vector<RepeatFamily> by_key(keys);
  // (family key, naming cloud, bases) by region, sorted: the distinct clouds of each
  // family, and the one that names the most of its bases.
  std::vector<std::pair<std::pair<int32_t, int32_t>, uint64_t>> named;
  for (const RepeatRegion& r : regions) {
    if (r.family == 0) continue;
    RepeatFamily& f = by_key[static_cast<size_t>(r.family)];
    ++f.regions;
    f.bases += r.end - r.start;
    named.push_back({{r.family, r.cloud}, r.end - r.start});
  }
  add_landscapes_and_lengths(regions, by_key);
  add_divergences(regions, by_key);
  std::sort(named.begin(), named.end());
  std::vector<uint64_t> main_bases(keys, 0);
  for (size_t i = 0; i < named.size();) {
    size_t j = i;
    uint64_t bases = 0;
    while (j < named.size() && named[j].first == named[i].first) bases += named[j++].second;
    const auto [key, cloud] = named[i].first;
    RepeatFamily& f = by_key[static_cast<size_t>(key)];
    ++f.clouds;
    if (bases > main_bases[static_cast<size_t>(key)]) {
      main_bases[static_cast<size_t>(key)] = bases;
      f.main_cloud = cloud;
    }
    i = j;
  }
  std::vector<int32_t> order;
  for (size_t key = 1; key < keys; ++key) {
    RepeatFamily& f = by_key[key];
    if (key < n || key >= entries_end) {
      if (f.regions == 0) continue;
      f.unit = key < n ? families.unit_of[key] : more_units[key - entries_end];
    } else {
      f.consensus = static_cast<int32_t>(key - n);
      if (f.main_cloud == 0) f.main_cloud = library[key - n].cloud;
    }
    order.push_back(static_cast<int32_t>(key));
  }
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return by_key[static_cast<size_t>(a)].bases > by_key[static_cast<size_t>(b)].bases;
  });
  std::vector<int32_t> number_of(keys, 0);
  std::vector<RepeatFamily> out;
  for (int32_t key : order) {
    out.push_back(by_key[static_cast<size_t>(key)]);
    number_of[static_cast<size_t>(key)] = static_cast<int32_t>(out.size());
  }
  for (RepeatRegion& r : regions) r.family = number_of[static_cast<size_t>(r.family)];
  return out;
}

// Names the regions, or (with `only_unnamed`) those not named by a library entry, by
// their family keys.
void vote_names(const MemberSource& source, const CloudFamilies& families,
                const std::vector<FamilyConsensus>& library,
                const std::vector<LibraryHit>& alignments, WorkerPool& pool,
                std::vector<RepeatRegion>& regions, bool only_unnamed) {
  const size_t n = families.family_of.size();
  for_each_region_part(pool, regions, [&](size_t begin, size_t end) {
    RegionMembers members(source);
    RegionVoter voter(families, library, source.lookup.k());
    for (size_t at = begin; at < end; ++at) {
      RepeatRegion& r = regions[at];
      if (only_unnamed && static_cast<size_t>(r.family) >= n) continue;
      voter.name(members.of(r),
                 r.alignment >= 0 ? &alignments[static_cast<size_t>(r.alignment)] : nullptr, r);
    }
  });
}

// The regions (by key) that no library entry names and no family of simple sequence
// does: copies of a library family too diverged to hold its oligos, or of a family the
// library lacks.
bool without_entry(const CloudFamilies& families, const RepeatRegion& r) {
  const size_t n = families.family_of.size();
  return static_cast<size_t>(r.family) < n && families.unit_of[static_cast<size_t>(r.family)].empty();
}

// Regions that neither the entries' oligos nor an alignment name are aligned to the
// library inside themselves, and named by the copies found there.
Status align_unnamed(const MemberSource& source, const CloudFamilies& families,
                     const std::vector<FamilyConsensus>& library,
                     std::vector<LibraryHit>& alignments, WorkerPool& pool,
                     std::vector<RepeatRegion>& regions) {
  std::vector<RepeatRegion> unnamed;
  for (const RepeatRegion& r : regions)
    if (without_entry(families, r)) unnamed.push_back(r);
  if (unnamed.empty() || library.empty()) return {};
  std::vector<LibraryHit> found;
  if (Status searched = search_library(source.genome, library, unnamed, pool, found,
                                       SearchArea::inside_regions);
      !searched.ok())
    return searched;
  const size_t first_new = alignments.size();
  alignments.insert(alignments.end(), found.begin(), found.end());
  add_library_hits(alignments, first_new, regions);
  vote_names(source, families, library, alignments, pool, regions, true);
  return {};
}

// A region that nothing of the library names but whose cloud names the regions of an
// entry elsewhere (a diverged piece of that family's copies) is named by that entry: the
// one whose regions of that cloud have the most bases, ties to the lower entry, when its
// letters align to the consensus with at most kMostCloudNamedDivergence edits a letter
// (the cloud's oligos alone are too short to tell one family from another). Its
// divergence is that of the alignment.
constexpr float kMostCloudNamedDivergence = 0.3f;
void name_by_clouds(const PackedGenome& genome, const CloudFamilies& families,
                    const std::vector<FamilyConsensus>& library, WorkerPool& pool,
                    std::vector<RepeatRegion>& regions) {
  const size_t n = families.family_of.size();
  std::vector<std::pair<uint64_t, int32_t>> best(n, {0, 0});  // by cloud: (bases, key)
  {
    std::map<std::pair<int32_t, int32_t>, uint64_t> bases;  // (cloud, entry key)
    for (const RepeatRegion& r : regions)
      if (r.cloud != 0 && static_cast<size_t>(r.family) >= n) bases[{r.cloud, r.family}] += r.end - r.start;
    for (const auto& [at, b] : bases) {  // ascending keys: ties keep the lower
      auto& [most, key] = best[static_cast<size_t>(at.first)];
      if (b > most) most = b, key = at.second;
    }
  }
  for_each_region_part(pool, regions, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      RepeatRegion& r = regions[i];
      if (!without_entry(families, r) || r.cloud == 0) continue;
      const int32_t key = best[static_cast<size_t>(r.cloud)].second;
      if (key == 0) continue;
      bool reverse = false;
      const float d =
          region_divergence(genome, r, library[static_cast<size_t>(key) - n].sequence, &reverse);
      if (d > kMostCloudNamedDivergence) continue;
      r.family = key;
      r.divergence = static_cast<float>(corrected_share(d));
      r.strand = reverse ? -1 : 1;
    }
  });
}

// A family of clouds that still names regions is one the library lacks: its regions'
// consensus becomes its entry (appended to the `library`) and names them. The regions of
// the others, too few to be a family or agreeing on no consensus, are named by none
// (their cloud still tells which oligos made them).
Status add_region_entries(const PackedGenome& genome, const CloudFamilies& families,
                          WorkerPool& pool, std::vector<FamilyConsensus>& library,
                          std::vector<RepeatRegion>& regions, bool build) {
  const size_t n = families.family_of.size();
  std::vector<std::vector<size_t>> by_family(build ? n : 0);
  for (size_t i = 0; i < regions.size(); ++i)
    if (build && without_entry(families, regions[i]) && regions[i].family != 0)
      by_family[static_cast<size_t>(regions[i].family)].push_back(i);
  std::vector<std::vector<size_t>> groups;
  for (std::vector<size_t>& g : by_family)
    if (g.size() >= kLeastRegionCopies) groups.push_back(std::move(g));
  std::vector<RegionEntry> entries;
  if (Status built = build_region_entries(genome, regions, groups, pool, entries); !built.ok())
    return built;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (entries[g].consensus.sequence.empty()) continue;
    // Entry e has key n + e.
    const int32_t key = static_cast<int32_t>(n + library.size());
    entries[g].consensus.cloud = regions[groups[g].front()].family;
    library.push_back(std::move(entries[g].consensus));
    for (size_t i = 0; i < groups[g].size(); ++i) {
      RepeatRegion& r = regions[groups[g][i]];
      r.family = key;
      r.divergence = static_cast<float>(corrected_share(entries[g].divergence[i]));
      r.strand = entries[g].reverse[i] ? -1 : 1;
    }
  }
  for (RepeatRegion& r : regions)
    if (without_entry(families, r)) r.family = 0;
  return {};
}

// A region that no family names but whose letters are simple sequence (a microsatellite
// whose oligos made no cloud of its unit) is named by the family of simple sequence of
// its unit, the unit of at least half of its oligos; the units that have no family yet
// are returned, family keys from `first_key` on.
std::vector<std::string> name_simple_regions(const MemberSource& source,
                                             const CloudFamilies& families, size_t first_key,
                                             std::vector<RepeatRegion>& regions) {
  std::map<std::string, int32_t> family_of_unit;
  for (size_t c = 1; c < families.unit_of.size(); ++c)
    if (!families.unit_of[c].empty()) family_of_unit.emplace(families.unit_of[c], families.family_of[c]);
  std::vector<std::string> more_units;
  const int k = source.lookup.k();
  std::map<std::string, size_t> units;
  for (RepeatRegion& r : regions) {
    if (r.family != 0 || r.low_complexity) continue;
    const PackedStretch letters{&source.genome, source.genome.records()[r.record].start + r.start,
                                static_cast<size_t>(r.end - r.start)};
    units.clear();
    size_t windows = 0;
    for_each_canonical_window(letters, k, [&](size_t, uint32_t canonical) {
      ++windows;
      const std::string unit = simple_unit(canonical, k);
      if (!unit.empty()) ++units[unit];
    });
    for (const auto& [unit, seen] : units) {
      if (2 * seen < windows) continue;
      const auto [family, added] = family_of_unit.emplace(
          unit, static_cast<int32_t>(first_key + more_units.size()));
      if (added) more_units.push_back(unit);
      r.family = family->second;
    }
  }
  return more_units;
}

}  // namespace

Status name_regions(const MemberSource& source, const std::vector<CloudSummary>& clouds,
                    std::vector<FamilyConsensus>& library, std::vector<LibraryHit>& alignments,
                    WorkerPool& pool, std::vector<RepeatRegion>& regions,
                    std::vector<RepeatFamily>& out, bool build_entries) {
  const CloudFamilies families = group_cloud_families(cloud_units(clouds, source.lookup.k()));
  vote_names(source, families, library, alignments, pool, regions, false);
  if (Status aligned = align_unnamed(source, families, library, alignments, pool, regions);
      !aligned.ok())
    return aligned;
  name_by_clouds(source.genome, families, library, pool, regions);
  if (Status added = add_region_entries(source.genome, families, pool, library, regions, build_entries);
      !added.ok())
    return added;
  const std::vector<std::string> more_units =
      name_simple_regions(source, families, families.family_of.size() + library.size(), regions);
  out = number_families(families, library, more_units, regions);
  return {};
}

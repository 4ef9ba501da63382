// Naming the regions of `mask` by their families.
#include "library/regionnames.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "clouds/families.h"

namespace {

// The votes of one region's member oligos, and the name they give it. Family keys: a
// family of clouds by its lowest cloud number (1 to n - 1), library entry e by n + e.
class RegionVoter {
 public:
  RegionVoter(const CloudFamilies& families, size_t library_entries, int k)
      : families_(families),
        k_(k),
        n_(families.family_of.size()),
        votes_(n_ + library_entries, 0),
        cloud_votes_(n_, 0) {}

  // `aligned`: the region's best alignment to the library (or null), whose entry names a
  // region that no entry's oligo does.
  void name(const std::vector<MemberHit>& hits, const LibraryHit* aligned, RepeatRegion& region) {
    region.family = best_entry(hits);
    const uint64_t shared = region.family != 0 ? votes(region.family) : 0;
    if (region.family == 0 && aligned != nullptr) region.family = key_of_entry(aligned->entry);
    region.divergence = -1;
    if (aligned != nullptr && region.family == key_of_entry(aligned->entry) && aligned->columns > 0) {
      region.divergence = 1.0f - static_cast<float>(aligned->matches) /
                                     static_cast<float>(aligned->columns);
    } else if (shared > 0) {
      const uint64_t length = region.end - region.start, k = static_cast<uint64_t>(k_);
      const double windows = static_cast<double>(length >= k ? length - k + 1 : 1);
      const double share = std::min(1.0, static_cast<double>(shared) / windows);
      region.divergence = static_cast<float>(1.0 - std::pow(share, 1.0 / static_cast<double>(k_)));
    }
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

  // The library entry that holds the most of the region's oligos; ties to the first.
  int32_t best_entry(const std::vector<MemberHit>& hits) {
    int32_t best = 0;
    for (const MemberHit& h : hits) {
      if (h.entry < 0) continue;
      const int32_t key = key_of_entry(h.entry);
      vote(key);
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
    lengths.push_back({r.family, r.end - r.start});
    if (r.divergence < 0) continue;
    std::vector<uint64_t>& landscape = by_key[static_cast<size_t>(r.family)].landscape;
    if (landscape.empty()) landscape.assign(kLandscapeBins, 0);
    const size_t bin = static_cast<size_t>(100.0f * r.divergence);
    landscape[std::min(bin, kLandscapeBins - 1)] += r.end - r.start;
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

// The families by key, with their totals: every library entry, and every family of
// clouds that names a region; numbered by the bases named, ties to the lower key. The
// regions' keys become the numbers.
std::vector<RepeatFamily> number_families(const CloudFamilies& families,
                                          const std::vector<FamilyConsensus>& library,
                                          std::vector<RepeatRegion>& regions) {
  const size_t n = families.family_of.size(), keys = n + library.size();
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
    if (key < n) {
      if (f.regions == 0) continue;
      f.unit = families.unit_of[key];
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

}  // namespace

std::vector<RepeatFamily> name_regions(const MemberSource& source,
                                       const std::vector<CloudSummary>& clouds,
                                       const std::vector<FamilyConsensus>& library,
                                       const std::vector<LibraryHit>& alignments, WorkerPool& pool,
                                       std::vector<RepeatRegion>& regions) {
  const int k = source.lookup.k();
  const CloudFamilies families = group_cloud_families(cloud_units(clouds, k));
  for_each_region_part(pool, regions, [&](size_t begin, size_t end) {
    RegionMembers members(source);
    RegionVoter voter(families, library.size(), k);
    for (size_t at = begin; at < end; ++at) {
      RepeatRegion& r = regions[at];
      voter.name(members.of(r),
                 r.alignment >= 0 ? &alignments[static_cast<size_t>(r.alignment)] : nullptr, r);
    }
  });
  return number_families(families, library, regions);
}

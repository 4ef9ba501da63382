// Naming the regions of `mask` by their families.
#include "scan/regionnames.h"

#include <algorithm>
#include <utility>

#include "clouds/families.h"
#include "core/oligocode.h"

namespace {

// The clouds of the oligos of each region in turn, in the order of their positions.
class RegionClouds {
 public:
  RegionClouds(const PackedGenome& genome, const CloudLookup& lookup)
      : genome_(genome), lookup_(lookup) {}

  // The cloud of every oligo of `region` that has one, in order.
  const std::vector<int32_t>& of(const RepeatRegion& region) {
    const uint64_t length = region.end - region.start;
    letters_.resize(static_cast<size_t>(length));
    // The region's start counts from its record, so the record's own start is added to reach the
    // position in the genome.
    genome_.copy_letters(genome_.records()[region.record].start + region.start,
                         static_cast<size_t>(length), letters_.data());
    codes_.clear();
    for_each_canonical_window(letters_.data(), letters_.size(), lookup_.k(),
                              [&](size_t, uint32_t canonical) { codes_.push_back(canonical); });
    clouds_.clear();
    constexpr size_t kAhead = 16;  // the lookups of a large table are prefetched ahead
    for (size_t i = 0; i < codes_.size(); ++i) {
      // The bound keeps the look-ahead inside the list; the last 16 codes were already prefetched
      // by earlier turns, or are looked up without it in a shorter list.
      if (i + kAhead < codes_.size()) lookup_.prefetch(codes_[i + kAhead]);
      const int32_t cloud = lookup_.cloud_of_canonical(codes_[i]);
      // Repeats are kept, since each oligo is one vote for its cloud.
      if (cloud != 0) clouds_.push_back(cloud);
    }
    // The buffer is reused, so the result holds only until the next call.
    return clouds_;
  }

 private:
  const PackedGenome& genome_;
  const CloudLookup& lookup_;
  std::vector<char> letters_;
  std::vector<uint32_t> codes_;
  std::vector<int32_t> clouds_;
};

}  // namespace

std::vector<RepeatFamily> name_regions(const PackedGenome& genome, const CloudLookup& lookup,
                                       const std::vector<CloudSummary>& clouds, WorkerPool& pool,
                                       std::vector<RepeatRegion>& regions) {
  // Clouds count from 1 and 0 stands for none, so arrays indexed by cloud or family key need one
  // extra entry.
  const size_t n = clouds.size() + 1;
  const CloudFamilies families = group_cloud_families(cloud_units(clouds, lookup.k()));

  // Votes per family; the family's cloud of most votes is kept for the region.
  for_each_region_part(pool, regions, [&](size_t begin, size_t end) {
    RegionClouds along(genome, lookup);
    // Each part has its own tallies and writes only to its own regions, so the threads need no
    // lock.
    std::vector<uint64_t> votes(n, 0), family_votes(n, 0);
    std::vector<int32_t> voted;
    for (size_t index = begin; index < end; ++index) {
      RepeatRegion& region = regions[index];
      for (int32_t c : along.of(region)) {
        // Only a cloud's first vote lists it, so `voted` holds each cloud once and the tallies can
        // be cleared without a pass over all n.
        if (votes[static_cast<size_t>(c)]++ == 0) voted.push_back(c);
        ++family_votes[static_cast<size_t>(families.family_of[static_cast<size_t>(c)])];
      }
      // The best family that is not simple, else the best simple one; ties to the lower key.
      int32_t best = 0;
      bool best_simple = true;
      for (int32_t c : voted) {
        const int32_t f = families.family_of[static_cast<size_t>(c)];
        const bool simple = !families.unit_of[static_cast<size_t>(f)].empty();
        const uint64_t v = family_votes[static_cast<size_t>(f)];
        const uint64_t b = best != 0 ? family_votes[static_cast<size_t>(best)] : 0;
        // With 40 votes for simple family 7 and 3 for family 9, which is not simple, 9 wins in
        // either order: it displaces 7 by the second test, and 7 can't displace it because the
        // third needs equal kinds.
        if (best == 0 || (best_simple && !simple) ||
            (simple == best_simple && (v > b || (v == b && f < best)))) {
          best = f;
          best_simple = simple;
        }
      }
      region.family = best;
      region.cloud = 0;
      // A listed cloud has at least one vote, so the first of the best family always replaces the
      // 0; a region without votes keeps 0 for both family and cloud.
      uint64_t most = 0;
      for (int32_t c : voted) {
        const uint64_t v = votes[static_cast<size_t>(c)];
        if (families.family_of[static_cast<size_t>(c)] == best &&
            (v > most || (v == most && c < region.cloud))) {
          most = v;
          region.cloud = c;
        }
      }
      for (int32_t c : voted) {
        votes[static_cast<size_t>(c)] = 0;
        family_votes[static_cast<size_t>(families.family_of[static_cast<size_t>(c)])] = 0;
      }
      voted.clear();
    }
  });

  // Numbers by the bases named, the most first; ties to the lower key.
  std::vector<RepeatFamily> by_key(n);
  std::vector<uint64_t> cloud_bases(n, 0);
  for (size_t c = 1; c < n; ++c) ++by_key[static_cast<size_t>(families.family_of[c])].clouds;
  // Until the last loop, `family` holds the family's key, not its final number.
  for (const RepeatRegion& r : regions) {
    if (r.family == 0) continue;
    RepeatFamily& f = by_key[static_cast<size_t>(r.family)];
    ++f.regions;
    f.bases += r.end - r.start;
    cloud_bases[static_cast<size_t>(r.cloud)] += r.end - r.start;
  }
  std::vector<int32_t> order;
  // Keys are added in ascending order, which the stable sort below keeps among families of equal
  // bases.
  for (size_t key = 1; key < n; ++key) {
    RepeatFamily& f = by_key[key];
    if (f.regions == 0) continue;
    f.first_cloud = static_cast<int32_t>(key);
    f.unit = families.unit_of[key];
    order.push_back(static_cast<int32_t>(key));
  }
  for (size_t c = 1; c < n; ++c) {
    RepeatFamily& f = by_key[static_cast<size_t>(families.family_of[c])];
    // The first cloud is taken even with no bases, and only a strictly larger sum replaces it, so
    // ties stay with the lower number.
    if (f.regions != 0 && (f.main_cloud == 0 || cloud_bases[c] > cloud_bases[static_cast<size_t>(f.main_cloud)]))
      f.main_cloud = static_cast<int32_t>(c);
  }
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return by_key[static_cast<size_t>(a)].bases > by_key[static_cast<size_t>(b)].bases;
  });
  std::vector<int32_t> number_of(n, 0);
  std::vector<RepeatFamily> out;
  for (int32_t key : order) {
    out.push_back(by_key[static_cast<size_t>(key)]);
    number_of[static_cast<size_t>(key)] = static_cast<int32_t>(out.size());
  }
  // Entry 0 was never set, so regions without a family stay at 0.
  for (RepeatRegion& r : regions) r.family = number_of[static_cast<size_t>(r.family)];
  return out;
}

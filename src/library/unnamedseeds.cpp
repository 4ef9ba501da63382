// Seeds from the regions the library does not name.
#include "library/unnamedseeds.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "clouds/families.h"

// Gathers member oligos from the regions without a library entry, then ranks them by how often
// they occur. The pool's threads fill separate lists, which are joined and sorted by code, so that
// the copies of an oligo form one run whose length is its count.
std::vector<LibrarySeed> seeds_of_unnamed_regions(const MemberSource& source, WorkerPool& pool,
                                                  const std::vector<RepeatRegion>& regions) {
  const int k = source.lookup.k();
  std::vector<std::vector<LibrarySeed>> parts(pool.threads());
  std::atomic<size_t> next_part{0};
  for_each_region_part(pool, regions, [&](size_t begin, size_t end) {
    // The atomic counter hands each call a list of its own, so threads append without a lock;
    // there may be no more calls than pool.threads().
    std::vector<LibrarySeed>& found = parts[next_part++];
    RegionMembers members(source);
    for (size_t at = begin; at < end; ++at) {
      const std::vector<MemberHit>& hits = members.of(regions[at], true);
      if (std::any_of(hits.begin(), hits.end(), [](const MemberHit& h) { return h.entry >= 0; }))
        continue;
      for (const MemberHit& h : hits)
        if (simple_unit(h.code, k).empty()) found.push_back({h.code, h.cloud});
    }
  });
  std::vector<LibrarySeed> all;
  for (const std::vector<LibrarySeed>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  std::sort(all.begin(), all.end(),
            [](const LibrarySeed& a, const LibrarySeed& b) { return a.code < b.code; });
  std::vector<std::pair<uint64_t, LibrarySeed>> counted;
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j].code == all[i].code) ++j;
    // Five equal codes at 10 to 14 give i = 10, j = 15 and a count of 5, just enough.
    if (j - i >= kLeastUnnamedCopies) counted.push_back({j - i, all[i]});
    i = j;
  }
  // Codes are distinct here, so breaking ties by code leaves one possible order, and the cut below
  // takes the same seeds however the threads shared the regions.
  std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.code < b.second.code;
  });
  std::vector<LibrarySeed> seeds;
  for (size_t i = 0; i < counted.size() && seeds.size() < kMostUnnamedSeeds; ++i)
    seeds.push_back(counted[i].second);
  return seeds;
}

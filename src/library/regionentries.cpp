// Library entries built from the regions of the families the library lacks.
#include "library/regionentries.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/oligocode.h"
#include "library/copyconsensus.h"

namespace {

// The consensus of a group is built from at most kMostSampled of its regions, each cut to
// kLongestSampled letters: the partial-order alignment grows with both.
constexpr size_t kMostSampled = 16;
constexpr uint64_t kLongestSampled = 3000;
// A consensus shorter than this is no family's (as for the seeds' consensi).
constexpr size_t kShortestEntry = 50;

std::string letters_of(const PackedGenome& genome, const RepeatRegion& r, uint64_t most) {
  const Occurrence at{0, r.record, r.start, false};
  return oriented_letters(genome, at, 1, 0, static_cast<int64_t>(std::min(r.end - r.start, most)));
}

// The letters read on the strand that agrees with `reference`, and their divergence from
// it; `flipped` (when given) tells whether that is the other strand.
float oriented(std::string& letters, const std::string& reference, bool* flipped = nullptr) {
  const double forward = divergence(letters, reference);
  std::string other = reverse_complement_letters(letters);
  const double reverse = divergence(other, reference);
  if (reverse < forward) letters = std::move(other);
  if (flipped != nullptr) *flipped = reverse < forward;
  return static_cast<float>(std::min(forward, reverse));
}

RegionEntry entry_of(const PackedGenome& genome, const std::vector<RepeatRegion>& regions,
                     const std::vector<size_t>& group) {
  RegionEntry out;
  const size_t n = std::min(kMostSampled, group.size());
  std::vector<size_t> sample;
  for (size_t pick = 0; pick < n; ++pick) sample.push_back(group[pick * group.size() / n]);
  // The longest first: every other region is read on its strand.
  std::stable_sort(sample.begin(), sample.end(), [&](size_t a, size_t b) {
    return regions[a].end - regions[a].start > regions[b].end - regions[b].start;
  });
  std::vector<std::string> copies;
  for (size_t i : sample) {
    copies.push_back(letters_of(genome, regions[i], kLongestSampled));
    if (copies.size() > 1) (void)oriented(copies.back(), copies.front());
  }
  bool open[2] = {false, false};
  std::string consensus = aligned_consensus(copies, open);
  if (consensus.size() < kShortestEntry) return out;
  double total = 0;
  out.divergence.reserve(group.size());
  for (size_t i : group) {
    bool reverse = false;
    out.divergence.push_back(region_divergence(genome, regions[i], consensus, &reverse));
    out.reverse.push_back(reverse ? 1 : 0);
    total += out.divergence.back();
  }
  out.consensus.copies = group.size();
  out.consensus.aligned = static_cast<uint32_t>(copies.size());
  out.consensus.divergence = total / static_cast<double>(group.size());
  out.consensus.sequence = std::move(consensus);
  return out;
}

}  // namespace

float region_divergence(const PackedGenome& genome, const RepeatRegion& region,
                        const std::string& consensus, bool* reverse) {
  std::string letters = letters_of(genome, region, region.end - region.start);
  return oriented(letters, consensus, reverse);
}

Status build_region_entries(const PackedGenome& genome, const std::vector<RepeatRegion>& regions,
                            const std::vector<std::vector<size_t>>& groups, WorkerPool& pool,
                            std::vector<RegionEntry>& entries) {
  try {
    entries.assign(groups.size(), {});
    // The pool throws here the std::bad_alloc of a worker.
    pool.run(groups.size(), [&](size_t g) { entries[g] = entry_of(genome, regions, groups[g]); });
  } catch (const std::bad_alloc&) {
    return library_out_of_memory();
  }
  return {};
}

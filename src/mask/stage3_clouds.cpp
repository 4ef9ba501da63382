// The cloud stage of `mask`.
#include "mask/stage3_clouds.h"

#include <algorithm>

#include "core/largetable.h"

Status grow_clouds(MemberClasses& classes, int k, const MaskSettings&, WorkerPool& pool,
                   CloudSet& out) {
  std::vector<Judged>& judged = classes.judged;
  // Judged oligos past this prefix never entered the presence table, so they become no candidates.
  const size_t members = classes.choice.members;
  std::vector<CloudCandidate>& candidates = out.candidates;
  if (Status s = resize_or_fail(candidates, members, "the cloud candidates"); !s.ok()) return s;
  for (size_t i = 0; i < members; ++i)
    candidates[i] = CloudCandidate{judged[i].code, judged[i].count, 0, false};
  // clear() alone keeps the capacity; shrink_to_fit() asks for it back before growth and the
  // sorted copy need memory.
  judged.clear();
  judged.shrink_to_fit();
  size_t searched = 0;
  if (Status grown = grow_main_clouds(candidates, k, classes.choice.core_threshold, pool,
                                      out.clouds, searched);
      !grown.ok())
    return grown;
  // Where both strands of an oligo are members, the one of higher count names it.
  std::vector<CloudCandidate> by_count = candidates;
  // Sorting a copy leaves the order of `candidates` alone; stability keeps that order among ties:
  // counts 5, 9, 5 become 9, first 5, second 5.
  std::stable_sort(
      by_count.begin(), by_count.end(),
      [](const CloudCandidate& a, const CloudCandidate& b) { return a.count > b.count; });
  return out.lookup.build(by_count, k);
}

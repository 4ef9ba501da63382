// The third stage of `mask`: the members, in the order the class choice entered them,
// grown into main clouds, and the lookup that names the cloud of an oligo.
#pragma once

#include <vector>

#include "clouds/cloudlookup.h"
#include "clouds/clouds.h"
#include "core/masksettings.h"
#include "core/status.h"
#include "core/workers.h"
#include "mask/stage2_classes.h"

// The clouds of the members and their lookup.
struct CloudSet {
  // The members, each with its cloud, by ascending code: the count file's order, which the
  // library's seeds look their copies up in. The writer of the assignment file, the last to
  // read them, sorts them by count.
  std::vector<CloudCandidate> candidates;
  std::vector<CloudSummary> clouds;  // cloud n at index n - 1
  CloudLookup lookup;
};

// Grows the main clouds of the oligos of k letters that `classes` entered in its table,
// with cores of at least its core threshold. The judged members are released once the
// candidates are taken from them.
Status grow_clouds(MemberClasses& classes, int k, const MaskSettings& settings, WorkerPool& pool,
                   CloudSet& out);

// The cloud stage of `mask`: the members, in the order the class choice entered them,
// grown into main clouds, and the lookup that names the cloud of an oligo for the scan.
#pragma once

#include <cstddef>
#include <vector>

#include "clouds/cloudlookup.h"
#include "clouds/clouds.h"
#include "core/status.h"
#include "core/workers.h"
#include "thresholds/classchoice.h"

struct GrownClouds {
  std::vector<CloudCandidate> candidates;  // the members, each with its cloud
  std::vector<CloudSummary> clouds;        // cloud n at index n - 1
  CloudLookup lookup;
};

// Grows the main clouds of oligos of k letters from judged[0, members), with cores of at
// least `core_threshold`. `judged` is released once the candidates are taken from it.
Status grow_clouds(std::vector<Judged>& judged, size_t members, int k, int core_threshold,
                   WorkerPool& pool, GrownClouds& out);

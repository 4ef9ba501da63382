// Repeat families from clouds. Clouds whose core is simple sequence (a poly-A tail, a
// microsatellite) are one family per repeat unit, labelled as simple, so that a tail that
// many repeats share names none of them; every other cloud is a family of its own.
// (Joining those by the clouds that follow one another along the regions was tried: the
// calls that span two neighbouring copies chain nearly all clouds into one family.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cloudrecords.h"

// The repeat unit of an oligo of simple sequence, in its canonical spelling (the
// alphabetically first rotation of the unit or of its reverse complement: "A" for a
// poly-A or poly-T stretch, "AC" for (CA)n or (TG)n); empty when the oligo is not simple.
// An oligo is simple when a period of 1 to 6 letters explains all of it but for two
// breaks (one substitution inside), when a run of one letter makes up half of it (where a
// copy meets its poly-A tail), or when one letter makes up all but three of its letters.
std::string simple_unit(uint32_t code, int k);

// The families of a run's clouds, before they are numbered by what they cover.
struct CloudFamilies {
  // By cloud number (index 0 unused): the family's key, the lowest cloud number in it.
  std::vector<int32_t> family_of;
  // By cloud number: the repeat unit of a simple cloud, empty for the others.
  std::vector<std::string> unit_of;
};

// By cloud number (index 0 unused): the simple_unit() of each cloud's core of k letters.
std::vector<std::string> cloud_units(const std::vector<CloudSummary>& clouds, int k);

// The families of clouds with the units `unit_of` (cloud_units()): simple clouds are
// joined by their unit, and every other cloud is a family of its own.
CloudFamilies group_cloud_families(std::vector<std::string> unit_of);

#include "clouds/families.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/oligocode.h"

namespace {

TEST(Families, SimpleUnitsAreSpeltOneWayWhateverTheStrandOrPhase) {
  struct Case {
    const char* oligo;
    const char* unit;  // "" for an oligo that is not simple
  };
  const std::vector<Case> cases = {
      {"CAAAAAAAAAAAAAAA", "A"},      // a poly-A tail after the last letter of a copy
      {"TTTTTTTTTTTTTTTT", "A"},      // the same tail on the other strand
      {"AAAAGAAAAAAGAAAA", "A"},      // all but three letters are one
      {"CTCCCCAAAAAAAA", "A"},        // a copy's last letters and half an oligo of its tail
      {"GACTCCTTTTTTTT", "A"},        // the same on the other strand
      {"GACTCCGATTTTTT", ""},         // a run short of half
      {"ACACACACACACACAT", "AC"},     // a break at the end does not spell the unit
      {"TGTGTGTGTGTGTGTG", "AC"},     // (TG)n is (CA)n on the other strand
      {"ACACACAGACACACAC", "AC"},     // one substitution inside
      {"ATATATATATATATAT", "AT"},     // a unit that is its own reverse complement
      {"CCTGCCCTGCCCTGCC", "AGGGC"},  // period 5: the first of all rotations, either strand
      {"GGATCCGGATCCGGAT", "ATCCGG"}, {"AAAAAAAAA", "A"},  // a short oligo
      {"ACGTTGCAAGTCCATG", ""},                            // plain sequence
      {"ACACACAGTCACACAC", ""},  // two substitutions: four breaks of the period
      {"AAGAAAGAAAAGAAGA", ""},  // one letter makes 12 of 16, and no period holds
  };
  for (const Case& c : cases) {
    const int k = static_cast<int>(std::string(c.oligo).size());
    EXPECT_EQ(simple_unit(encode_oligo(c.oligo, k), k), c.unit) << c.oligo;
  }
}

TEST(Families, SimpleCloudsShareAFamilyByUnitAndOtherCloudsStandAlone) {
  constexpr int k = 16;
  std::vector<CloudSummary> clouds;
  for (const char* core : {"CAAAAAAAAAAAAAAA", "ACGTTGCAAGTCCATG", "TTTTTTTTTTTTTTTG",
                           "GATTACAGGCATGAGC", "TGTGTGTGTGTGTGTG"})
    clouds.push_back({encode_oligo(core, k), 10, 100});
  const CloudFamilies families = group_cloud_families(cloud_units(clouds, k));
  EXPECT_EQ(families.family_of, (std::vector<int32_t>{0, 1, 2, 1, 4, 5}));
  EXPECT_EQ(families.unit_of, (std::vector<std::string>{"", "A", "", "A", "", "AC"}));
}

}  // namespace

/*
 * Checks the presence table from reading an assignment file to widening the table by substitution
 * neighbours. The tests write assignment text to a temporary file and load it into a newly
 * allocated table. They then compare class lists, error texts or table bits with expectations
 * worked out in the test. Widening takes the class lists that loading filled, so loading has to
 * come first. The reference sets are built from the substitution lists, independently of the
 * table's own layout.
 */
#include "thresholds/presencetable.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "clouds/neighbours.h"
#include "core/oligocode.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::write_file;

// Loads an assignment file into a fresh table of k letters.
struct Loaded {
  Status status;
  PresenceTable table;
  CloudClasses classes;
};

// The file is gone once this returns, so later steps can use only the table and the class lists. A
// failed ASSERT here leaves this helper but not the calling test, which therefore checks the
// status itself.
void load(Loaded& l, const std::string& assignment, int k, ClassThresholds thresholds) {
  TempDir dir;
  write_file(dir / "assign.txt", assignment);
  ASSERT_TRUE(l.table.allocate(k).ok());
  l.status = load_assignment(dir / "assign.txt", thresholds, l.table, l.classes);
}

std::vector<uint32_t> codes(const std::vector<ClassedOligo>& oligos) {
  std::vector<uint32_t> v;
  for (const ClassedOligo& o : oligos) v.push_back(o.code);
  return v;
}

uint64_t set_bits(const PresenceTable& table) {
  uint64_t n = 0;
  for (size_t w = 0; w < table.bits().word_count(); ++w)
    n += static_cast<uint64_t>(__builtin_popcountll(table.bits().words()[w]));
  return n;
}

TEST(PresenceTable, ClassesByCountAndBothStrandsEntered) {
  Loaded l;
  // Counts sit on and just below the thresholds, which are inclusive: 20 is class a and 19 class
  // b, 10 is b and 9 c, 5 is c and 4 has no class. GGAA comes twice and is kept twice.
  load(l,
       "TTAA 1 25\nGGAA 1 20\nCCAA 2 19\nACAA 2 10\nAGAA 3 9\nATAA 3 5\nGTAA 0 4\n"
       "GGAA 1 20\n",
       4, {.c = 5, .b = 10, .a = 20});
  ASSERT_TRUE(l.status.ok()) << l.status.detail();
  auto code = [](const char* o) { return encode_oligo(o, 4); };
  // The lists come in code order, not file or count order: GGAA (160) precedes TTAA (240) although
  // TTAA is first in the file.
  EXPECT_EQ(codes(l.classes.a), (std::vector<uint32_t>{code("GGAA"), code("GGAA"), code("TTAA")}));
  EXPECT_EQ(codes(l.classes.b), (std::vector<uint32_t>{code("ACAA"), code("CCAA")}));
  EXPECT_EQ(codes(l.classes.c), (std::vector<uint32_t>{code("AGAA"), code("ATAA")}));
  EXPECT_EQ(l.classes.b[1].cloud, 2);
  for (const char* o : {"TTAA", "GGAA", "CCAA", "ACAA", "AGAA", "ATAA", "GTAA"}) {
    SCOPED_TRACE(o);
    EXPECT_TRUE(l.table.bits().test(code(o)));
    EXPECT_TRUE(l.table.bits().test(reverse_complement_code(code(o), 4)));
  }

  Loaded ac;
  load(ac, "AC 1 50\n", 2, {.c = 5, .b = 10, .a = 20});
  ASSERT_TRUE(ac.status.ok());
  // With two bits a letter AC is 0 * 4 + 1 = 1, and its reverse complement GT is 2 * 4 + 3 = 11.
  for (uint32_t c = 0; c < 16; ++c) EXPECT_EQ(ac.table.bits().test(c), c == 1 || c == 11) << c;
}

TEST(PresenceTable, LinesThatCannotBeReadNameTheFileAndLine) {
  struct Case {
    const char* name;
    std::string text, error;
  };
  // Lines count from 1, and the numbers used are one past the largest allowed: 2^31 for the cloud,
  // 2^32 for the count.
  const Case cases[] = {
      {"short oligo", "ACGT 1 5\nACG 1 5\n", "assign.txt:2: the oligo is not 4 letters"},
      {"long oligo", "ACGTA 1 5\n", "assign.txt:1: no blank after the oligo of 4 letters"},
      {"cloud number beyond the signed range", "ACGT 2147483648 5\n",
       "assign.txt:1: the cloud number is larger than 2147483647"},
      {"count beyond 32 bits", "ACGT 1 4294967296\n",
       "assign.txt:1: the count is larger than 4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    load(l, c.text, 4, {1, 2, 3});
    EXPECT_FALSE(l.status.ok());
    EXPECT_NE(l.status.detail().find(c.error), std::string::npos) << l.status.detail();
  }
  Loaded missing;
  TempDir dir;
  ASSERT_TRUE(missing.table.allocate(2).ok());
  const Status st = load_assignment(dir / "absent.txt", {1, 2, 3}, missing.table, missing.classes);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), kCloudAssignMissing);
}

// Every code the substitution lists name for the class records, with the assigned oligos
// and their reverse complements.
std::set<uint32_t> expected_codes(const std::vector<std::pair<uint32_t, int>>& assigned, int k) {
  std::set<uint32_t> codes;
  for (const auto& [code, radius] : assigned) {
    codes.insert(code);
    codes.insert(reverse_complement_code(code, k));
    std::vector<uint32_t> list;
    // The checks are not exclusive: radius 3 collects all three lists, while radius 0 leaves just
    // the oligo and its reverse complement.
    if (radius >= 3) append_three_substitutions(code, k, list);
    if (radius >= 2) append_two_substitutions(code, k, list);
    if (radius >= 1) append_one_substitutions(code, k, list);
    codes.insert(list.begin(), list.end());
  }
  return codes;
}

// Assigned oligos of random counts (reach by class: 3, 2, 1, or 0 for no class), as an
// assignment file.
std::string random_assignment(std::mt19937_64& rng, int k, int n,
                              std::vector<std::pair<uint32_t, int>>& assigned) {
  std::string file;
  for (int i = 0; i < n; ++i) {
    const uint32_t code = static_cast<uint32_t>(rng()) & code_mask(k);
    const int count = static_cast<int>(rng() % 40);
    // These cut-offs must equal the thresholds both callers pass to load() (10, 20, 30). A count
    // of 25, for example, is class b and reaches 2 substitutions.
    assigned.push_back({code, count >= 30 ? 3 : count >= 20 ? 2 : count >= 10 ? 1 : 0});
    file += decode_oligo(code, k) + " 1 " + std::to_string(count) + "\n";
  }
  return file;
}

TEST(PresenceTable, WideningReachesTheListedNeighboursOfEachClass) {
  std::mt19937_64 rng(8);
  const int k = 6;
  std::vector<std::pair<uint32_t, int>> assigned;
  Loaded l;
  load(l, random_assignment(rng, k, 12, assigned), k, {.c = 10, .b = 20, .a = 30});
  ASSERT_TRUE(l.status.ok()) << l.status.detail();
  widen_presence_table(l.table, l.classes);
  const std::set<uint32_t> expected = expected_codes(assigned, k);
  // Going through the whole code space catches extra entries as well as lost ones.
  for (uint32_t c = 0; c < code_space(k); ++c)
    ASSERT_EQ(l.table.contains(c), expected.count(c) == 1) << decode_oligo(c, k);
}

TEST(PresenceTable, SplitTableHoldsOneBitPerPairAndNoOther) {
  std::mt19937_64 rng(12);
  std::vector<std::pair<uint32_t, int>> assigned;
  std::string file = random_assignment(rng, 16, 6, assigned);
  // A count of 1 is below class c, so this oligo is entered without being widened, hence the
  // radius 0 recorded for it.
  file += "AAAAAAAAAAAAAAAA 0 1\n";
  assigned.push_back({0, 0});
  Loaded l;
  load(l, file, 16, {.c = 10, .b = 20, .a = 30});
  ASSERT_TRUE(l.status.ok()) << l.status.detail();
  ASSERT_TRUE(l.table.split());
  widen_presence_table(l.table, l.classes);
  std::set<uint64_t> pairs;
  for (uint32_t c : expected_codes(assigned, 16)) {
    // An oligo and its reverse complement share one canonical code and so one index, which makes
    // the set's size the number of bits expected.
    pairs.insert(l.table.split_index().linear_index(canonical_code(c, 16)));
    ASSERT_TRUE(l.table.contains(c)) << decode_oligo(c, 16);
  }
  EXPECT_TRUE(l.table.contains(0xFFFFFFFFu));  // sixteen T, the pair of sixteen A
  // Sixteen letters have 4^16 codes, so the total of set bits stands in for a walk over them all:
  // with each expected code found, an equal total leaves no room for a stray bit.
  EXPECT_EQ(set_bits(l.table), pairs.size());  // and no other bit
}

}  // namespace

#include "library/redundantentries.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using testutil::random_letters;

constexpr int kK = 16;

FamilyConsensus entry(const std::string& sequence, double divergence, uint64_t copies = 50) {
  FamilyConsensus c;
  c.sequence = sequence;
  c.divergence = divergence;
  c.copies = copies;
  return c;
}

// `s` with every tenth letter (from `from` on) changed.
std::string every_tenth_changed(std::string s) {
  for (size_t i = 5; i < s.size(); i += 10) s[i] = s[i] == 'A' ? 'C' : 'A';
  return s;
}

// Which entries a longer one repeats: a piece held whole (on either strand) by an entry of
// well-agreeing copies goes, whichever comes first; held by an entry whose copies are far
// apart (a known repeat beside unrelated letters) or of a hundredth of its copies (a
// short element nested in copies of a rarer one) it stays; so does a subfamily a tenth of
// whose letters differ, an internally deleted derivative (a MITE beside its transposon),
// and a piece that adds a long stretch of its own.
TEST(RedundantEntries, AnEntryGoesWhenALongerOneOfOneFamilyHoldsIt) {
  std::mt19937_64 rng(3);
  const std::string body = random_letters(rng, 3000), head = random_letters(rng, 900);
  const std::string whole = head + body;
  struct Case {
    const char* what;
    std::vector<FamilyConsensus> library;
    std::vector<size_t> kept;  // by their place in the library given
  } cases[] = {
      {"the body first, then the whole element", {entry(body, 0.1), entry(whole, 0.1)}, {1}},
      {"the whole element first, the body reversed",
       {entry(whole, 0.1), entry(testutil::reverse_complement(body), 0.1)},
       {0}},
      {"held by a consensus of copies far apart", {entry(body, 0.1), entry(whole, 0.3)}, {0, 1}},
      {"of a hundred times the copies of the one holding it",
       {entry(body, 0.1, 10000), entry(whole, 0.1, 99)},
       {0, 1}},
      {"a subfamily a tenth apart", {entry(every_tenth_changed(body), 0.1), entry(whole, 0.1)}, {0, 1}},
      {"an internally deleted derivative, both ends of the whole element",
       {entry(whole.substr(0, 300) + whole.substr(whole.size() - 300), 0.1), entry(whole, 0.1)},
       {0, 1}},
      {"a piece with a long stretch of its own",
       {entry(body.substr(2000) + random_letters(rng, 400), 0.1), entry(whole, 0.1)},
       {0, 1}},
  };
  for (Case& c : cases) {
    std::vector<std::string> expected;
    for (const size_t i : c.kept) expected.push_back(c.library[i].sequence);
    drop_redundant_entries(c.library, kK);
    std::vector<std::string> kept;
    for (const FamilyConsensus& e : c.library) kept.push_back(e.sequence);
    EXPECT_EQ(kept, expected) << c.what;
  }
}

}  // namespace

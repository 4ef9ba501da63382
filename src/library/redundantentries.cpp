// Dropping library entries that repeat others.
#include "library/redundantentries.h"

namespace {

constexpr uint64_t kMostCopiesHeld = 100;

// The distinct oligos of a sequence (canonical codes), sorted, each where it first lies.
struct HeldOligo {
  uint32_t code = 0;
  HeldAt at;
  bool operator<(const HeldOligo& o) const { return code < o.code; }
};
std::vector<HeldOligo> distinct_oligos(const std::string& sequence, int k, int32_t holder) {
  std::vector<HeldOligo> oligos;
  LetterBytes{sequence.data(), sequence.size()}.for_each_window<true>(
      k, [&](size_t at, uint32_t forward, uint32_t reverse) {
        const uint32_t code = std::min(forward, reverse);
        oligos.push_back({code, {holder, static_cast<int32_t>(at), forward != code}});
      });
  std::stable_sort(oligos.begin(), oligos.end());
  oligos.erase(std::unique(oligos.begin(), oligos.end(),
                           [](const HeldOligo& a, const HeldOligo& b) { return a.code == b.code; }),
               oligos.end());
  return oligos;
}

// True when `g` may hold `e` as the whole element holds its pieces: it is longer, and
// of enough copies. A family of a hundred times as many copies as the consensus holding
// it (a short interspersed element that many copies of a rarer one hold nested) is a
// family of its own.
bool supersedes(const FamilyConsensus& g, const FamilyConsensus& e) {
  return g.sequence.size() > e.sequence.size() && g.copies * kMostCopiesHeld >= e.copies;
}

}  // namespace

void drop_redundant_entries(std::vector<FamilyConsensus>& library, int k) {
  std::vector<std::vector<HeldOligo>> oligos(library.size());
  std::vector<std::pair<uint32_t, uint32_t>> holders;  // (code, entry), by code
  for (size_t e = 0; e < library.size(); ++e) {
    oligos[e] = distinct_oligos(library[e].sequence, k, static_cast<int32_t>(e));
    if (library[e].divergence > kMostNewDivergence) continue;
    for (const HeldOligo& o : oligos[e]) holders.push_back({o.code, static_cast<uint32_t>(e)});
  }
  std::sort(holders.begin(), holders.end());
  std::vector<char> dropped(library.size(), 0);
  std::vector<uint32_t> shared(library.size(), 0);
  for (size_t e = 0; e < library.size(); ++e) {
    // The entries that share enough oligos with this one to repeat it.
    std::vector<uint32_t> candidates;
    for (const HeldOligo& o : oligos[e])
      for (auto it = std::lower_bound(holders.begin(), holders.end(), std::make_pair(o.code, 0u));
           it != holders.end() && it->first == o.code; ++it)
        if (it->second != e && supersedes(library[it->second], library[e]) &&
            shared[it->second]++ == 0)
          candidates.push_back(it->second);
    for (const uint32_t g : candidates) {
      const std::vector<HeldOligo>& held = oligos[g];
      if (!dropped[e] && static_cast<double>(shared[g]) > kMostHeldShare * static_cast<double>(oligos[e].size()) &&
          repeats_held(library[e], k, [&](uint32_t code) {
            const auto it = std::lower_bound(held.begin(), held.end(), HeldOligo{code, {}});
            return it != held.end() && it->code == code ? it->at : HeldAt{};
          }))
        dropped[e] = 1;
      shared[g] = 0;
    }
  }
  size_t kept = 0;
  for (size_t e = 0; e < library.size(); ++e)
    if (!dropped[e]) {
      if (kept != e) library[kept] = std::move(library[e]);
      ++kept;
    }
  library.resize(kept);
}

size_t drop_entries_given(std::vector<FamilyConsensus>& library,
                          const std::vector<FamilyConsensus>& given, int k) {
  std::vector<HeldOligo> held;  // the first place of each oligo of the given entries
  for (size_t g = 0; g < given.size(); ++g) {
    const std::vector<HeldOligo> own = distinct_oligos(given[g].sequence, k, static_cast<int32_t>(g));
    held.insert(held.end(), own.begin(), own.end());
  }
  std::stable_sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end(),
                         [](const HeldOligo& a, const HeldOligo& b) { return a.code == b.code; }),
             held.end());
  const size_t before = library.size();
  std::erase_if(library, [&](const FamilyConsensus& c) {
    return repeats_held(c, k, [&](uint32_t code) {
      const auto it = std::lower_bound(held.begin(), held.end(), HeldOligo{code, {}});
      return it != held.end() && it->code == code ? it->at : HeldAt{};
    });
  });
  return before - library.size();
}

// Dropping library entries that repeat others.
#include "library/redundantentries.h"

namespace {

constexpr uint64_t kMostCopiesHeld = 100;

// The distinct oligos (canonical codes) of a sequence, sorted.
std::vector<uint32_t> distinct_oligos(const std::string& sequence, int k) {
  std::vector<uint32_t> codes;
  for_each_canonical_window(sequence.data(), sequence.size(), k,
                            [&](size_t, uint32_t code) { codes.push_back(code); });
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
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
  std::vector<std::vector<uint32_t>> oligos(library.size());
  std::vector<std::pair<uint32_t, uint32_t>> holders;  // (code, entry), by code
  for (size_t e = 0; e < library.size(); ++e) {
    oligos[e] = distinct_oligos(library[e].sequence, k);
    if (library[e].divergence > kMostNewDivergence) continue;
    for (const uint32_t code : oligos[e]) holders.push_back({code, static_cast<uint32_t>(e)});
  }
  std::sort(holders.begin(), holders.end());
  std::vector<char> dropped(library.size(), 0);
  std::vector<uint32_t> shared(library.size(), 0);
  for (size_t e = 0; e < library.size(); ++e) {
    // The entries that share enough oligos with this one to repeat it.
    std::vector<uint32_t> candidates;
    for (const uint32_t code : oligos[e])
      for (auto it = std::lower_bound(holders.begin(), holders.end(), std::make_pair(code, 0u));
           it != holders.end() && it->first == code; ++it)
        if (it->second != e && supersedes(library[it->second], library[e]) &&
            shared[it->second]++ == 0)
          candidates.push_back(it->second);
    for (const uint32_t g : candidates) {
      const std::vector<uint32_t>& held = oligos[g];
      if (!dropped[e] && static_cast<double>(shared[g]) > kMostHeldShare * static_cast<double>(oligos[e].size()) &&
          repeats_held(library[e], k, [&](uint32_t code) {
            return std::binary_search(held.begin(), held.end(), code);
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

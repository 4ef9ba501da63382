// Joining clouds into families.
#include "clouds/families.h"

#include <algorithm>
#include <map>

#include "core/oligocode.h"

namespace {

// The alphabetically first rotation of `unit` or of its reverse complement.
std::string canonical_unit(const std::string& unit) {
  const std::string reverse = reverse_complement_letters(unit);
  std::string best = unit;
  for (const std::string& u : {unit, reverse})
    for (size_t r = 0; r < u.size(); ++r) best = std::min(best, u.substr(r) + u.substr(0, r));
  return best;
}

// The shortest period of its own unit: "ATAT" is "AT" twice.
std::string reduced(const std::string& unit) {
  for (size_t p = 1; p < unit.size(); ++p) {
    if (unit.size() % p != 0) continue;
    bool repeats = true;
    for (size_t i = p; i < unit.size() && repeats; ++i) repeats = unit[i] == unit[i - p];
    if (repeats) return unit.substr(0, p);
  }
  return unit;
}

}  // namespace

std::string simple_unit(uint32_t code, int k) {
  const std::string s = decode_oligo(code, k);
  constexpr int kMostBreaks = 2, kLongestPeriod = 6;
  for (int p = 1; p <= kLongestPeriod && 2 * p <= k; ++p) {
    int breaks = 0;
    for (int i = p; i < k; ++i)
      breaks += s[static_cast<size_t>(i)] != s[static_cast<size_t>(i - p)];
    if (breaks > kMostBreaks) continue;
    // The unit is taken where the period holds for two units on end, so that a break
    // at either end of the oligo does not spell it.
    for (int at = 0; at + 2 * p <= k; ++at) {
      bool holds = true;
      for (int i = at + p; i < at + 2 * p && holds; ++i)
        holds = s[static_cast<size_t>(i)] == s[static_cast<size_t>(i - p)];
      if (holds)
        return canonical_unit(reduced(s.substr(static_cast<size_t>(at), static_cast<size_t>(p))));
    }
  }
  // A run of one letter over half the oligo: the junction of a copy and its poly-A tail,
  // which the tails of every family share.
  constexpr int kMostOthers = 3;
  int run = 0, longest = 0;
  char longest_letter = 'A';
  for (int i = 0; i < k; ++i) {
    run = i > 0 && s[static_cast<size_t>(i)] == s[static_cast<size_t>(i - 1)] ? run + 1 : 1;
    if (run > longest) longest = run, longest_letter = s[static_cast<size_t>(i)];
  }
  if (2 * longest >= k) return canonical_unit(std::string(1, longest_letter));
  for (char letter : {'A', 'C', 'G', 'T'})
    if (std::count(s.begin(), s.end(), letter) >= k - kMostOthers)
      return canonical_unit(std::string(1, letter));
  return {};
}

std::vector<std::string> cloud_units(const std::vector<CloudSummary>& clouds, int k) {
  std::vector<std::string> units(clouds.size() + 1);
  for (size_t c = 1; c < units.size(); ++c) units[c] = simple_unit(clouds[c - 1].core, k);
  return units;
}

CloudFamilies group_cloud_families(std::vector<std::string> unit_of) {
  CloudFamilies out;
  out.unit_of = std::move(unit_of);
  out.family_of.assign(out.unit_of.size(), 0);
  std::map<std::string, int32_t> first_of_unit;
  for (size_t c = 1; c < out.unit_of.size(); ++c) {
    const int32_t cloud = static_cast<int32_t>(c);
    out.family_of[c] =
        out.unit_of[c].empty() ? cloud : first_of_unit.emplace(out.unit_of[c], cloud).first->second;
  }
  return out;
}

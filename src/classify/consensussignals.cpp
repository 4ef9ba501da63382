// Reading a consensus for the signals of its class.
#include "classify/consensussignals.h"

#include <edlib.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "core/oligocode.h"

namespace {

// Letters a consensus end may run past the element's (or stop short of it): the
// terminal repeats are looked for this far in.
constexpr size_t kEndSlack = 4;
// An inverted repeat is looked for with one end up to kFarSlack letters in, where it must
// be kShortestFarTir letters or more.
constexpr size_t kFarSlack = 30, kShortestFarTir = 16;
// Terminal repeats: at most a fifth of their letters differ.
constexpr double kMostRepeatDifference = 0.2;
// An A-rich tail: at least kShortestTail letters, four in five of them A, ending within
// kEndSlack letters of the end.
constexpr size_t kShortestTail = 10;

// Edits of `query` aligned whole within `target` (infix), and where it starts; -1 when more
// than `most` are needed.
int infix_edits(const std::string& query, const std::string& target, int most, size_t& start) {
  EdlibAlignResult r = edlibAlign(
      query.data(), static_cast<int>(query.size()), target.data(), static_cast<int>(target.size()),
      edlibNewAlignConfig(most, EDLIB_MODE_HW, EDLIB_TASK_LOC, nullptr, 0));
  const int edits = r.status == EDLIB_STATUS_OK ? r.editDistance : -1;
  if (edits >= 0 && r.numLocations > 0) start = static_cast<size_t>(r.startLocations[0]);
  edlibFreeAlignResult(r);
  return edits;
}

int global_edits(const std::string& a, const std::string& b, int most) {
  EdlibAlignResult r =
      edlibAlign(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                 edlibNewAlignConfig(most, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
  const int edits = r.status == EDLIB_STATUS_OK ? r.editDistance : -1;
  edlibFreeAlignResult(r);
  return edits;
}

// The direct repeat at both ends: the consensus's first kShortestLtr letters found again in
// its second half, and the stretch from there to the end alike to as many first letters.
// Else, for a consensus grown past the element's start (its first letters another
// sequence), its last kShortestLtr letters found in its first half, ending where the
// first repeat does: the longest stretch before there, in steps of kLtrStep letters, alike
// to as many last letters, its first letters too.
size_t direct_terminal_repeat(const std::string& s) {
  constexpr size_t kLtrStep = 10;
  const size_t n = s.size();
  if (n < 4 * kShortestLtr) return 0;
  size_t end = 0;  // one past the first repeat's last letter
  // The stretch of `length` letters from `from` alike to as many last letters, and their
  // first kShortestLtr letters too: where the repeat begins.
  // Edits of the first `letters` of the two stretches of `length`, -1 for too many.
  auto edits = [&](size_t length, size_t letters) {
    const int most = static_cast<int>(kMostRepeatDifference * static_cast<double>(letters));
    return global_edits(s.substr(end - length, letters), s.substr(n - length, letters), most);
  };
  auto alike = [&](size_t length) {
    return edits(length, kShortestLtr) >= 0 && edits(length, length) >= 0;
  };
  const int most = static_cast<int>(kMostRepeatDifference * kShortestLtr);
  size_t start = 0;
  const std::string back = s.substr(n / 2);
  if (infix_edits(s.substr(0, kShortestLtr), back, most, start) >= 0) {
    const size_t length = back.size() - start;
    end = length;
    if (length >= kShortestLtr && edits(length, length) >= 0) return length;
  }
  const std::string front = s.substr(0, n / 2), last = s.substr(n - kShortestLtr);
  if (infix_edits(last, front, most, start) < 0) return 0;
  end = start + kShortestLtr;  // one past the first repeat's last letter
  size_t length = end;
  while (length >= kShortestLtr && !alike(length)) length -= kLtrStep;
  if (length < kShortestLtr) return 0;
  // The edit budget lets a few letters before the repeat in: the shorter that begins
  // best, of the next few.
  size_t best = length;
  int fewest = edits(length, kShortestLtr);
  for (size_t shorter = length - kLtrStep;
       shorter + 5 * kLtrStep > length && shorter >= kShortestLtr; shorter -= kLtrStep) {
    const int e = edits(shorter, kShortestLtr);
    if (e >= 0 && e < fewest && alike(shorter)) best = shorter, fewest = e;
  }
  return best;
}

// The longest inverted repeat at the ends: the first letters against the reverse
// complement of the last, each end trimmed by up to kEndSlack letters, while at most a
// fifth of them differ; none where one letter makes most of it (a poly-A tail against a
// T-rich start).
size_t inverted_terminal_repeat(const std::string& s) {
  const size_t n = s.size();
  if (n < 2 * (kShortestTir + kFarSlack)) return 0;
  const std::string rc = reverse_complement_letters(s);
  size_t best = 0;
  for (size_t a = 0; a <= kFarSlack; ++a)
    for (size_t b = 0; b <= kFarSlack; ++b) {
      // An end cut short by more than a few letters leaves its repeat's inner part, to be
      // found against the other end's further in; the more places tried, the longer a
      // repeat must be not to come by chance.
      if (a > kEndSlack && b > kEndSlack) continue;
      const size_t shortest = a > kEndSlack || b > kEndSlack ? kShortestFarTir : kShortestTir;
      const size_t most = std::min<size_t>(500, (n - a - b) / 2);
      size_t differ = 0, longest = 0;
      for (size_t i = 0; i < most; ++i) {
        differ += s[a + i] != rc[b + i];
        if (static_cast<double>(differ) <= kMostRepeatDifference * static_cast<double>(i + 1))
          longest = i + 1;
        else if (differ > 5 + (i + 1) / 5)
          break;
      }
      if (longest < shortest || longest <= best) continue;
      std::array<size_t, 256> letters{};
      for (size_t i = 0; i < longest; ++i) ++letters[static_cast<unsigned char>(s[a + i])];
      if (*std::max_element(letters.begin(), letters.end()) * 10 <= longest * 6) best = longest;
    }
  return best;
}

// Letters of the longest stretch that is four in five `letter`, begins with two of them,
// is at least kShortestTail long and reaches within kEndSlack letters of the end of `s`.
size_t rich_end(const std::string& s, char letter) {
  const size_t n = s.size();
  size_t best = 0;
  for (size_t end = n; end + kEndSlack >= n && end >= kShortestTail; --end) {
    size_t same = 0;
    for (size_t start = end; start-- > 0 && end - start <= 200;) {
      same += s[start] == letter;
      const size_t length = end - start;
      const bool begins = s[start] == letter && start + 1 < end && s[start + 1] == letter;
      if (length >= kShortestTail && begins && same * 5 >= length * 4)
        best = std::max(best, length);
      if (length > 20 && same * 5 < length * 3) break;
    }
  }
  return best;
}

// The longest stretch without a stop codon, in the six frames: its codons, where it
// starts and on which strand (the first found of equal ones).
void find_longest_open_frame(const std::string& s, ConsensusSignals& out) {
  bool reverse = false;
  for (const std::string& strand : {s, reverse_complement_letters(s)}) {
    for (size_t frame = 0; frame < 3; ++frame) {
      size_t run = 0;
      for (size_t i = frame; i + 3 <= strand.size(); i += 3) {
        const char* c = strand.data() + i;
        const bool stop = c[0] == 'T' && ((c[1] == 'A' && (c[2] == 'A' || c[2] == 'G')) ||
                                          (c[1] == 'G' && c[2] == 'A'));
        run = stop ? 0 : run + 1;
        if (run > out.orf)
          out.orf = run, out.orf_start = i + 3 - 3 * run, out.orf_reverse = reverse;
      }
    }
    reverse = true;
  }
}

// The unit length of a tandem array over six letters: the distance at which most
// oligos of twelve letters recur; 0 when none does for a third of them.
size_t tandem_period(const std::string& s) {
  constexpr int k = 12;
  std::unordered_map<uint32_t, size_t> last;
  std::unordered_map<size_t, size_t> by_distance;
  size_t windows = 0;
  for_each_canonical_window(s.data(), s.size(), k, [&](size_t at, uint32_t code) {
    ++windows;
    const auto [it, fresh] = last.emplace(code, at);
    if (!fresh) {
      ++by_distance[at - it->second];
      it->second = at;
    }
  });
  size_t period = 0, most = 0;
  for (const auto& [distance, seen] : by_distance)
    if (seen > most || (seen == most && distance < period)) most = seen, period = distance;
  return period > 6 && most * 3 >= windows ? period : 0;
}

}  // namespace

ConsensusSignals read_consensus_signals(const std::string& consensus) {
  ConsensusSignals out;
  const std::string& s = consensus;
  const size_t n = s.size();
  out.length = n;
  out.period = tandem_period(s);
  if (out.period != 0) return out;
  out.ltr = direct_terminal_repeat(s);
  out.tir = inverted_terminal_repeat(s);
  const size_t a_end = rich_end(s, 'A');
  const size_t t_start = rich_end(reverse_complement_letters(s), 'A');
  out.tail = std::max(a_end, t_start);
  out.tail_at_start = t_start > a_end;
  // Within two letters of the ends: further in, TG and CA come by chance too often.
  auto near = [&](const std::string& two, bool at_start) {
    for (size_t i = 0; i + 2 <= n && i <= 2; ++i)
      if (s.compare(at_start ? i : n - 2 - i, 2, two) == 0) return true;
    return false;
  };
  out.tg_ca = n >= 4 && near("TG", true) && near("CA", false);
  find_longest_open_frame(s, out);
  return out;
}

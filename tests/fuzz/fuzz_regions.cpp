// The region tracker, fed in batches of any size, against a plain reference that follows
// the rules one flag at a time: the first bytes choose k, the window and the cut-off, the
// rest are the flags (bit 0 of each byte) and the batch sizes (the other bits).
#include <string>
#include <vector>

#include "scan/regions.h"

namespace {

// The repeat region rules, written out plainly: the window holds the last `window`
// flags; a repeat window has 100 x flagged >= percent x window. A region opens at the
// first oligo of the first repeat window of a run and closes at the last letter of the
// last flagged oligo when a window is no repeat window; a region that opens no later than
// one past the end of the one before merges with it; one still open at the end closes at
// the last flagged oligo.
std::string reference_regions(const std::vector<uint8_t>& flags, int k, int window, int percent) {
  std::string out;
  long long total = 0, start = 0, pending_start = 0, pending_end = 0, last_flagged = 0;
  bool open = false;
  auto settle = [&] {
    out += std::to_string(pending_start) + " " + std::to_string(pending_end) + "\n";
    total += pending_end - pending_start + 1;
  };
  for (size_t i = 0; i < flags.size(); ++i) {
    const long long number = static_cast<long long>(i) + 1;
    if (flags[i]) last_flagged = number;
    if (number < window) continue;
    long long flagged = 0;
    for (long long j = number - window; j < number; ++j) flagged += flags[static_cast<size_t>(j)];
    const bool repeat = 100 * flagged >= static_cast<long long>(percent) * window;
    if (repeat && !open) {
      open = true;
      start = number - window + 1;
      if (number == window) {
        pending_start = start;
      } else if (start > pending_end + 1) {
        if (pending_start != 0 && pending_end != 0) settle();
        pending_start = start;
      }
    } else if (!repeat && open) {
      open = false;
      pending_end = last_flagged + k - 2;
    }
  }
  if (open) pending_end = last_flagged + k - 2;
  if (pending_start != 0) settle();
  return out + std::to_string(total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int k = 1 + data[0] % 16;
  const int window = 1 + data[1] % 200;
  const int percent = data[2] % 102;
  std::vector<uint8_t> flags;
  for (size_t i = 3; i < size; ++i) flags.push_back(data[i] & 1);
  RegionTracker tracker(k, window, percent);
  std::string batched;
  for (size_t i = 0, input = 3; i < flags.size(); ++input) {
    const size_t n = std::min<size_t>(flags.size() - i, 1 + (data[input] >> 1) * 3);
    tracker.feed(flags.data() + i, n, batched);
    i += n;
  }
  tracker.finish(batched);
  if (batched != reference_regions(flags, k, window, percent)) __builtin_trap();
  return 0;
}

// Checks of the values of a run's settings.
#include "core/settings.h"

#include <string_view>

namespace {

// An empty result means that the value passes; check_values relies on this to tell a fault from
// none.
std::string at_least(std::string_view what, long long value, long long lowest) {
  if (value >= lowest) return {};
  return std::string(what) + " is " + std::to_string(value) + "; it must be at least " +
         std::to_string(lowest);
}

std::string at_most(std::string_view what, long long value, long long highest,
                    std::string_view why) {
  if (value <= highest) return {};
  return std::string(what) + " is " + std::to_string(value) + "; it must be at most " +
         std::to_string(highest) + " " + std::string(why);
}

}  // namespace

std::string check_values(const RunSettings& s) {
  const std::string_view codes = "(oligo codes are 32 bits wide)";
  std::string error;
  auto check = [&error](std::string fault) {
    // Only the first fault is kept, so the order of the checks below decides which message the
    // user sees. Later checks still run, but their texts are dropped.
    if (error.empty()) error = std::move(fault);
  };
  if (s.run_counting) {
    check(at_least("OligoSize", s.k, 1));
    check(at_most("OligoSize with CALCOUNTS on", s.k, kMaxCountedLength,
                  "(count files of long oligos are named with two digits of the length)"));
    // A chunk must hold at least one whole oligo: with chunk_bytes equal to k, chunk_step() is 1,
    // and one byte less would make it 0, so that reading could not advance.
    check(at_least("CALCHUNCKSIZE", s.chunk_bytes, s.k));
  }
  if (s.run_clouds) {
    check(at_least("OligoSize", s.k, 1));
    check(at_most("OligoSize with GETORVELS on", s.k, kMaxCloudLength, codes));
  }
  if (s.run_dissection) {
    check(at_least("OligoSize", s.k, 1));
    check(at_most("OligoSize with DISSECTION on", s.k, kMaxCloudLength, codes));
    check(at_least("WindowSize", s.window, 1));
    check(at_most("PercentCutoff", s.percent, 100,
                  "(a share of a window's positions: above 100 no window could qualify)"));
    check(at_least("CALCHUNCKSIZE", s.chunk_bytes, s.k));
  }
  // Still empty when every check passed, and also when no stage is switched on.
  return error;
}

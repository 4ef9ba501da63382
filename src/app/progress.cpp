// The progress lines of `mask`.
#include "app/progress.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Times each stage between begin() and end(), prints its lines to standard error and appends its
// seconds and peak memory to the caller's list. begin() must come first, because end() reads the
// name and start time it stored. On a terminal the bar keeps redrawing one line, which end()
// erases before printing the result.
double peak_mib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, so 2048 becomes 2 MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

Progress::Progress(bool quiet, int stages, std::vector<StageFigures>& figures)
    : quiet_(quiet), stages_(stages), terminal_(isatty(2) != 0), figures_(figures) {}

void Progress::begin(const std::string& name) {
  name_ = name;
  // No percentage equals -1, so a new bar draws even at 0.
  shown_ = -1;
  start_ = std::chrono::steady_clock::now();
  ++number_;
  if (!quiet_ && terminal_)
    std::fprintf(stderr, "oligocloud: [%d/%d] %s ...", number_, stages_, name.c_str());
}

void Progress::end(const std::string& detail) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Recorded before the quiet check, so silent runs still collect figures.
  figures_.push_back({name_, seconds, peak_mib()});
  if (quiet_) return;
  std::fprintf(stderr, "%soligocloud: [%d/%d] %s: %s (%.1f s, peak %.0f MiB)\n",
               terminal_ ? "\r\033[K" : "", number_, stages_, name_.c_str(), detail.c_str(),
               seconds, figures_.back().peak_mib);
}

ProgressHook Progress::bar() {
  if (quiet_ || !terminal_) return nullptr;
  // The hook captures this object and must not outlive it.
  return [this](uint64_t done, uint64_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(100 * done / total);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r\033[Koligocloud: [%d/%d] %s [%s%s] %3d%%", number_, stages_,
                 name_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
  };
}

void Progress::note(const std::string& line) {
  if (!quiet_) std::fprintf(stderr, "oligocloud: %s\n", line.c_str());
}

// The repeat region test: from the flag of every oligo position (in a cloud or not), the
// stretches where a sliding window holds enough flagged positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Oligo numbers count the positions from 1. A window of `window` positions is a repeat
// window when 100 x (flagged positions) >= `percent` x `window`. A region opens with the
// first repeat window of a run, at the window's first oligo, and closes when a window is no
// repeat window, at the last letter of the last flagged oligo (its number + k - 2, the
// byte offset of that letter). A region that opens no later than one past the end of the
// pending one merges with it. A region still open at the end closes at the last flagged
// oligo. The region lines are "<start> <end>\n"; the total of their lengths follows the
// last one, without a line feed.
// A settled region: its first oligo number and the offset of its last letter, as the
// region lines give them.
struct RegionSpan {
  int64_t start = 0;
  int64_t end = 0;
};

class RegionTracker {
 public:
  RegionTracker(int k, int window, int percent);
  // The flags of the next positions; appends each region that is settled to `out`.
  void feed(const uint8_t* flags, size_t n, std::vector<RegionSpan>& out);
  // Settles the open and the pending region.
  void finish(std::vector<RegionSpan>& out);
  // Total length of the regions settled so far.
  int64_t total() const { return total_; }

  // The same, as region lines; finish() appends the total.
  void feed(const uint8_t* flags, size_t n, std::string& out);
  void feed(uint8_t flag, std::string& out) { feed(&flag, 1, out); }
  void finish(std::string& out);

 private:
  static constexpr size_t kSkipAtLeast = 8;
  void push(uint8_t flag);
  bool change(bool repeat, std::vector<RegionSpan>& out);  // opens or closes a region
  void settle(std::vector<RegionSpan>& out);
  static void append_lines(const std::vector<RegionSpan>& spans, std::string& out);
  std::vector<RegionSpan> settled_;  // for the region-line form

  int64_t k_, window_;
  int64_t threshold_;          // flagged entries that make a repeat window
  std::vector<uint8_t> ring_;  // the flags of the window, oldest at slot_
  size_t slot_ = 0;
  int64_t flagged_ = 0;                          // flagged entries in the window
  int64_t count_ = 0;                            // positions so far
  int64_t last_flagged_ = 0;                     // number of the last flagged position
  int64_t start_ = 0;                            // of the open region; 0 when none is open
  int64_t pending_start_ = 0, pending_end_ = 0;  // of the region not yet written
  int64_t total_ = 0;
};

// The repeat region test over the flags of the oligo positions.
#include "scan/regions.h"

#include <algorithm>
#include <cstring>

RegionTracker::RegionTracker(int k, int window, int percent)
    : k_(k),
      window_(window),
      // 100 x flagged >= percent x window, in whole numbers: flagged >= this.
      threshold_((std::max<int64_t>(percent, 0) * window + 99) / 100),
      ring_(static_cast<size_t>(window), 0) {}

void RegionTracker::feed(const uint8_t* flags, size_t n, std::vector<RegionSpan>& out) {
  size_t i = 0;
  for (; i < n && count_ < window_; ++i) {  // the window is filling
    push(flags[i]);
    if (count_ == window_ && flagged_ >= threshold_) start_ = pending_start_ = 1;
  }
  // A full window: only a change between repeat and not repeat moves the regions, so the
  // state stays in locals until one comes. Each position moves the flagged count by at
  // most one, so while it is m or more away from the cut-off, m positions at a time can
  // pass without a test.
  int64_t count = count_, flagged = flagged_, last = last_flagged_;
  size_t slot = slot_;
  uint8_t* ring = ring_.data();
  const size_t size = ring_.size();
  const int64_t threshold = threshold_;
  bool open = start_ != 0;
  while (i < n) {
    const int64_t margin = open ? flagged - threshold : threshold - 1 - flagged;
    const size_t m =
        std::min({static_cast<size_t>(std::max<int64_t>(margin, 0)), n - i, size - slot});
    if (m >= kSkipAtLeast) {
      const uint8_t* incoming = flags + i;
      const uint8_t* leaving = ring + slot;
      uint32_t in = 0, out_count = 0;
      for (size_t j = 0; j < m; ++j) {
        in += incoming[j];
        out_count += leaving[j];
      }
      if (in != 0) {
        size_t newest = m;  // one past the last flagged position of the stretch
        while (incoming[newest - 1] == 0) --newest;
        last = count + static_cast<int64_t>(newest);
      }
      std::memcpy(ring + slot, incoming, m);
      flagged += static_cast<int64_t>(in) - static_cast<int64_t>(out_count);
      count += static_cast<int64_t>(m);
      i += m;
      slot += m;
      if (slot == size) slot = 0;
      continue;
    }
    const uint8_t f = flags[i++];
    ++count;
    last = f != 0 ? count : last;
    flagged += static_cast<int64_t>(f) - ring[slot];
    ring[slot] = f;
    if (++slot == size) slot = 0;
    if ((flagged >= threshold) == open) continue;
    count_ = count;
    last_flagged_ = last;
    open = change(!open, out);
  }
  count_ = count;
  flagged_ = flagged;
  last_flagged_ = last;
  slot_ = slot;
}

void RegionTracker::push(uint8_t flag) {
  ++count_;
  if (flag != 0) last_flagged_ = count_;
  flagged_ += static_cast<int64_t>(flag) - ring_[slot_];
  ring_[slot_] = flag;
  if (++slot_ == ring_.size()) slot_ = 0;
}

bool RegionTracker::change(bool repeat, std::vector<RegionSpan>& out) {
  if (repeat) {
    start_ = count_ - window_ + 1;
    if (start_ > pending_end_ + 1) {  // the pending region is settled: no merge
      if (pending_start_ != 0 && pending_end_ != 0) settle(out);
      pending_start_ = start_;
    }
  } else {
    // The last flagged oligo of the closing window; when the window holds none, it is the
    // one that has just left it, which is also the last flagged so far.
    pending_end_ = last_flagged_ + k_ - 2;
    start_ = 0;
  }
  return repeat;
}

void RegionTracker::settle(std::vector<RegionSpan>& out) {
  out.push_back({pending_start_, pending_end_});
  total_ += pending_end_ - pending_start_ + 1;
}

void RegionTracker::append_lines(const std::vector<RegionSpan>& spans, std::string& out) {
  for (const RegionSpan& span : spans) {
    out += std::to_string(span.start);
    out += ' ';
    out += std::to_string(span.end);
    out += '\n';
  }
}

void RegionTracker::feed(const uint8_t* flags, size_t n, std::string& out) {
  settled_.clear();
  feed(flags, n, settled_);
  append_lines(settled_, out);
}

void RegionTracker::finish(std::string& out) {
  settled_.clear();
  finish(settled_);
  append_lines(settled_, out);
  out += std::to_string(total_);
}

void RegionTracker::finish(std::vector<RegionSpan>& out) {
  if (start_ != 0) {  // a region still open closes at the last flagged oligo
    pending_end_ = last_flagged_ + k_ - 2;
    start_ = 0;
  }
  if (pending_start_ != 0) settle(out);
  pending_start_ = pending_end_ = 0;
}

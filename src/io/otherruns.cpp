// Storing and decoding the runs of other letters.
#include "io/otherruns.h"

namespace {

// Packs runs into a byte stream and unpacks them again. close() writes a run relative to the end
// of the run before it and to the three latest letters; Reader::next() rebuilds that same state
// while decoding, so the two must change together, down to the order of the extra bytes: letter,
// gap, length. Both forget the letters at every kRunsPerMark-th run, which is what lets a reader
// begin at a mark.
constexpr unsigned kLetterBits = 2, kGapBits = 3;
constexpr unsigned kExplicitLetter = 3, kMoreFollows = 7;

// Seven bits go into each byte, lowest first, with the high bit set on all but the last: 300
// becomes 0xAC 0x02.
void put_number(std::vector<uint8_t>& bytes, uint64_t value) {
  while (value >= 0x80) {
    bytes.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  bytes.push_back(static_cast<uint8_t>(value));
}

uint64_t get_number(const uint8_t* bytes, size_t& offset) {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t b = bytes[offset++];
    value |= uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) return value;
  }
}

// Moves `letter` to the front of the latest letters.
void remember(char (&recent)[3], char letter) {
  if (recent[0] == letter) return;
  // The third letter drops out only when the new one was not second: from N, R, Y, the letter R
  // gives R, N, Y, while K gives K, N, R.
  if (recent[1] != letter) recent[2] = recent[1];
  recent[1] = recent[0];
  recent[0] = letter;
}

}  // namespace

void OtherRuns::close() {
  if (open_.length == 0) return;
  if (runs_ % kRunsPerMark == 0) {
    // A reader starting here knows no earlier letter.
    marks_.push_back({end_, bytes_.size()});
    std::fill(std::begin(recent_), std::end(recent_), '\0');
  }
  const uint64_t gap = open_.start - end_, more_length = open_.length - 1;
  unsigned slot = kExplicitLetter;
  for (unsigned s = 0; s < 3; ++s)
    if (recent_[s] == open_.letter) slot = s;
  // With the letter in slot 0, a gap of 10 and a length of 1, the byte is 7 << 2 = 28, and the
  // number 3 (10 - 7) follows it.
  bytes_.push_back(static_cast<uint8_t>(slot | std::min<uint64_t>(gap, kMoreFollows) << kLetterBits |
                                        std::min<uint64_t>(more_length, kMoreFollows)
                                            << (kLetterBits + kGapBits)));
  if (slot == kExplicitLetter) bytes_.push_back(static_cast<uint8_t>(open_.letter));
  if (gap >= kMoreFollows) put_number(bytes_, gap - kMoreFollows);
  if (more_length >= kMoreFollows) put_number(bytes_, more_length - kMoreFollows);
  remember(recent_, open_.letter);
  end_ = open_.start + open_.length;
  ++runs_;
  open_.length = 0;
}

void OtherRuns::shrink_to_fit() {
  bytes_.shrink_to_fit();
  marks_.shrink_to_fit();
}

OtherRuns::Reader::Reader(const OtherRuns& runs, size_t mark)
    : runs_(&runs),
      index_(runs.marks_.empty() ? 0 : mark * kRunsPerMark),
      offset_(runs.marks_.empty() ? 0 : static_cast<size_t>(runs.marks_[mark].offset)),
      end_(runs.marks_.empty() ? 0 : runs.marks_[mark].base) {}

bool OtherRuns::Reader::next(OtherRun& run) {
  if (runs_ == nullptr || index_ == runs_->runs_) return false;
  if (index_ % kRunsPerMark == 0) std::fill(std::begin(recent_), std::end(recent_), '\0');
  const uint8_t* bytes = runs_->bytes_.data();
  const unsigned head = bytes[offset_++];
  const unsigned slot = head & 3u, gap = (head >> kLetterBits) & 7u,
                 more_length = head >> (kLetterBits + kGapBits);
  run.letter = slot == kExplicitLetter ? static_cast<char>(bytes[offset_++]) : recent_[slot];
  run.start = end_ + gap;
  if (gap == kMoreFollows) run.start += get_number(bytes, offset_);
  run.length = 1 + more_length;
  if (more_length == kMoreFollows) run.length += get_number(bytes, offset_);
  remember(recent_, run.letter);
  end_ = run.start + run.length;
  ++index_;
  return true;
}

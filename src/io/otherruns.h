// The runs of letters other than A, C, G, T in a genome, in a few bytes each: a genome
// with a long N run every few hundred bases must not cost more than its packed letters,
// and one whose every other letter is N (a hostile or broken file) must stay within a
// small multiple of its size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A run of letters other than A, C, G, T, which break oligos: `length` copies of `letter`
// from genome position `start`.
struct OtherRun {
  uint64_t start = 0;
  uint64_t length = 0;
  char letter = 'N';
};

// Runs added letter by letter in increasing positions, read back in order from any
// position.
//
// Each run is one byte, sometimes followed by others: its two low bits say which of the
// three letters of the latest runs it repeats (3: the letter follows in the next byte),
// the next three bits the letters since the end of the run before it (7: more, in a
// variable-length number that follows), the top three bits its length less one (7: more,
// likewise). A run of N between two letters A is thus one byte, and a run of one letter
// among others of one letter each is two. Every kRunsPerMark runs a mark remembers where
// the run data and the genome stand, so that a reader starts from the mark before the
// position it wants and decodes at most kRunsPerMark runs to reach it.
class OtherRuns {
 public:
  // Adds `letter` at `position`, past every position added before. A letter that follows
  // the last run directly and repeats its letter lengthens it.
  void add(uint64_t position, char letter) {
    if (open_.length != 0 && open_.letter == letter && open_.start + open_.length == position) {
      ++open_.length;
      return;
    }
    if (open_.length != 0) close();
    open_ = {position, 1, letter};
  }
  // Stores the last run, so that the next letter added starts a run of its own (at the
  // start of a record, so that no run spans two records), and before reading.
  void close();
  // Gives back the room that growing left unused; call once all runs are added.
  void shrink_to_fit();

  uint64_t size() const { return runs_; }
  uint64_t memory_bytes() const {
    return bytes_.capacity() + marks_.capacity() * sizeof(Mark);
  }

  // Decodes the closed runs in order, from a mark on.
  class Reader {
   public:
    Reader() = default;  // reads no run
    bool next(OtherRun& run);

   private:
    friend class OtherRuns;
    Reader(const OtherRuns& runs, size_t mark);
    const OtherRuns* runs_ = nullptr;
    uint64_t index_ = 0;  // of the next run
    size_t offset_ = 0;
    uint64_t end_ = 0;  // of the run before the next
    char recent_[3] = {};
  };

  // A reader whose runs include, in order, every closed run that ends after `from`: those
  // that end at or before it may come first.
  Reader reader_from(uint64_t from) const {
    auto mark = std::upper_bound(marks_.begin(), marks_.end(), from,
                                 [](uint64_t x, const Mark& m) { return x < m.base; });
    if (mark != marks_.begin()) --mark;
    return Reader(*this, static_cast<size_t>(mark - marks_.begin()));
  }

  // Calls f(run) for every closed run that ends after `from` and starts before `to`, in
  // order. The run is whole: it may begin before `from` or end after `to`.
  template <class F>
  void for_each(uint64_t from, uint64_t to, F&& f) const {
    if (marks_.empty() || from >= to) return;
    Reader reader = reader_from(from);
    OtherRun run;
    while (reader.next(run) && run.start < to)
      if (run.start + run.length > from) f(run);
  }

 private:
  static constexpr uint64_t kRunsPerMark = 128;
  struct Mark {
    uint64_t base;    // the end of the run before the mark's first run
    uint64_t offset;  // where the mark's first run begins in bytes_
  };

  std::vector<uint8_t> bytes_;
  std::vector<Mark> marks_;
  OtherRun open_{0, 0, 'N'};  // the run being added to; stored by close()
  uint64_t runs_ = 0;         // stored
  uint64_t end_ = 0;          // of the last run stored
  char recent_[3] = {};       // the letters of the latest runs, the latest first
};

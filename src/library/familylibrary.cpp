// Building the consensus library from the cloud cores.
#include "library/familylibrary.h"

#include <edlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <spoa/spoa.hpp>
#include <unordered_set>
#include <utility>

#include "clouds/families.h"
#include "core/oligocode.h"
#include "core/oligoindex.h"
#include "io/packedstretch.h"
#include "library/alignerfault.h"

namespace {

// The most frequent few thousand cores hold every family of many copies; a seed is tried
// only until the library has as many families as make sense to look at.
constexpr size_t kMostSeeds = 20000;
constexpr size_t kMostFamilies = 2000;
// Ten copies give a majority at nearly every letter of a family some 15% diverged.
// Each is cut to kReach letters on either side of its seed, so that one alignment stays
// within milliseconds; a consensus that runs to the ends of those stretches is grown on
// (extend()).
constexpr size_t kSampledCopies = 10;
constexpr uint64_t kReach = 500;
// The ends of a consensus are where a run of its letters stops being held by seven copies
// in ten. Aligned together, unrelated flanks agree with their consensus in about half the
// copies (the alignment picks, among the letters already there, the one that matches);
// the copies of a family 20% diverged, in four of five.
constexpr double kLeastAgreement = 0.7;
constexpr size_t kHeldRun = 30;
constexpr size_t kFirmLetters = 4;
// A consensus whose oligos are already this much in the library repeats an entry.
constexpr double kMostHeldShare = 0.3;
// The copies of a seed are diverged from their consensus, so fewer of their oligos are in
// the library than of the consensus they would give: a lower share already tells.
constexpr double kMostHeldCopyShare = 0.15;
constexpr size_t kShortestConsensus = 50;
// Growing an open end: copies that hold the consensus's last kAnchor letters (with at most
// a fifth of them edited) give kStep letters beyond them, while kLeastExtending of them do.
constexpr size_t kOpenEnd = 50, kAnchor = 100, kLeastExtending = 4, kLeastGrowth = 20;
constexpr int64_t kStep = 600, kAnchorSlack = 50;
constexpr double kMostAnchorEdits = 0.2;
constexpr int kMostExtensions = 8;
constexpr size_t kLongestConsensus = 8000;
constexpr int64_t kLost = INT64_MIN;  // a copy's edge where it no longer holds the anchor

Status library_out_of_memory() { return Status::failure("out of memory building the family library"); }

// True when the oligo and its reverse complement overlap a few letters apart, as
// ...AGTCACGTGACT... holds AGTCACGTGAC and, a letter on, its reverse complement: every copy
// then holds the seed on both strands, and its copies could not be read one way.
bool near_palindrome(uint32_t code, int k) {
  constexpr int kShift = 4;
  const std::string s = decode_oligo(code, k), r = reverse_complement_letters(s);
  for (int d = 0; d <= kShift && d < k; ++d) {
    const size_t n = static_cast<size_t>(k - d);
    if (s.compare(static_cast<size_t>(d), n, r, 0, n) == 0 ||
        r.compare(static_cast<size_t>(d), n, s, 0, n) == 0)
      return true;
  }
  return false;
}

// splitmix64's finaliser: a well-spread hash of a position, for sampling copies evenly.
uint64_t mixed(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Occurrence {
  uint32_t seed = 0;
  uint32_t record = 0;
  uint64_t at = 0;  // the seed's first letter in the record
  bool reverse = false;
};

// Calls f(part, record, at, seed, reverse) for every window of the genome that is a seed,
// the pool's threads sharing each chunk (`part` below pool.threads()).
template <class F>
Status for_each_seed_hit(const PackedGenome& genome, const OligoIndex& seeds, int k,
                         WorkerPool& pool, F&& f) {
  return for_each_window_piece(
      genome, size_t{1} << 22, k, pool,
      [&](size_t part, size_t record, uint64_t start, const PackedStretch& piece) {
        piece.for_each_window<true>(k, [&](size_t at, uint32_t forward, uint32_t reverse) {
          const uint32_t canonical = std::min(forward, reverse);
          const int32_t s = seeds.find(canonical);
          if (s < 0) return;
          f(part, static_cast<uint32_t>(record), start + at, static_cast<uint32_t>(s),
            forward != canonical);
        });
      });
}

// The copies of each seed (canonical codes) in the genome, as `counted` gives them; false
// when it lacks a seed.
bool copies_from_counts(const std::vector<uint32_t>& seeds,
                        const std::vector<CloudCandidate>* counted, std::vector<uint64_t>& copies) {
  if (counted == nullptr) return false;
  copies.assign(seeds.size(), 0);
  for (size_t s = 0; s < seeds.size(); ++s) {
    const auto it = std::lower_bound(
        counted->begin(), counted->end(), seeds[s],
        [](const CloudCandidate& c, uint32_t code) { return c.code < code; });
    if (it == counted->end() || it->code != seeds[s]) return false;
    copies[s] = it->count;
  }
  return true;
}

// A sample of every seed's copies, spread over the genome: those whose position hashes
// to a residue that the seed's count makes as rare as about twice the sample needs, then
// an even pick of them in genome order. The counts are counted in a first pass unless
// `counted` gives them.
Status sample_seed_copies(const PackedGenome& genome, const std::vector<uint32_t>& seeds, int k,
                          WorkerPool& pool, const std::vector<CloudCandidate>* counted,
                          std::vector<uint64_t>& copies,
                          std::vector<std::vector<Occurrence>>& sampled) {
  OligoIndex table(seeds.size());
  for (size_t s = 0; s < seeds.size(); ++s) table.insert(seeds[s], static_cast<int32_t>(s));
  if (!copies_from_counts(seeds, counted, copies)) {
    std::vector<std::vector<uint64_t>> per_part(pool.threads(),
                                                std::vector<uint64_t>(seeds.size(), 0));
    if (Status s = for_each_seed_hit(genome, table, k, pool,
                                     [&](size_t part, uint32_t, uint64_t, uint32_t seed, bool) {
                                       ++per_part[part][seed];
                                     });
        !s.ok())
      return s;
    copies.assign(seeds.size(), 0);
    for (const std::vector<uint64_t>& c : per_part)
      for (size_t s = 0; s < seeds.size(); ++s) copies[s] += c[s];
  }
  std::vector<uint64_t> rate(seeds.size());
  for (size_t s = 0; s < seeds.size(); ++s)
    rate[s] = std::max<uint64_t>(1, copies[s] / (2 * kSampledCopies));
  std::vector<std::vector<Occurrence>> parts(pool.threads());
  std::vector<Occurrence> kept;
  if (Status s = for_each_seed_hit(
          genome, table, k, pool,
          [&](size_t part, uint32_t record, uint64_t at, uint32_t seed, bool reverse) {
            if (mixed((uint64_t{record} << 40) ^ at) % rate[seed] == 0)
              parts[part].push_back({seed, record, at, reverse});
          });
      !s.ok())
    return s;
  for (std::vector<Occurrence>& p : parts) kept.insert(kept.end(), p.begin(), p.end());
  // Parts end in any order: genome order is restored before the pick.
  std::sort(kept.begin(), kept.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.seed != b.seed       ? a.seed < b.seed
           : a.record != b.record ? a.record < b.record
                                  : a.at < b.at;
  });
  sampled.assign(seeds.size(), {});
  for (size_t i = 0; i < kept.size();) {
    size_t j = i;
    while (j < kept.size() && kept[j].seed == kept[i].seed) ++j;
    const size_t n = std::min(kSampledCopies, j - i);
    for (size_t pick = 0; pick < n; ++pick)
      sampled[kept[i].seed].push_back(kept[i + pick * (j - i) / n]);
    i = j;
  }
  return {};
}

// Edits per letter of the shorter of two sequences, aligned within the longer.
double divergence(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (shorter.empty()) return 1.0;
  EdlibAlignResult r =
      edlibAlign(shorter.data(), static_cast<int>(shorter.size()), longer.data(),
                 static_cast<int>(longer.size()),
                 edlibNewAlignConfig(-1, EDLIB_MODE_HW, EDLIB_TASK_DISTANCE, nullptr, 0));
  const double d = r.status == EDLIB_STATUS_OK && r.editDistance >= 0
                       ? static_cast<double>(r.editDistance) / static_cast<double>(shorter.size())
                       : 1.0;
  edlibFreeAlignResult(r);
  return std::min(d, 1.0);
}

// True when a tenth of the oligos of `s` recur in it: a tandem array runs on whatever
// the reach, and its unit is all there is to find.
bool tandem(const std::string& s, int k) {
  std::vector<uint32_t> codes;
  for_each_canonical_window(s.data(), s.size(), k,
                            [&](size_t, uint32_t code) { codes.push_back(code); });
  const size_t all = codes.size();
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return 10 * (all - codes.size()) > all;
}

// Letters to drop from one end of a consensus (from the back when `from_back`): up to the
// first run of kHeldRun letters that at least kLeastAgreement of the `copies` agree with
// on average.
size_t held_from(const std::vector<uint32_t>& agree, size_t copies, bool from_back) {
  const double least = kLeastAgreement * static_cast<double>(copies) * kHeldRun;
  const size_t n = agree.size();
  if (n < kHeldRun) return n;
  uint64_t sum = 0;
  auto at = [&](size_t i) { return agree[from_back ? n - 1 - i : i]; };
  for (size_t i = 0; i < kHeldRun; ++i) sum += at(i);
  for (size_t i = 0;; ++i) {
    if (static_cast<double>(sum) >= least) {
      // The run may begin with some letters of the flank, a few of which the copies agree
      // with by chance: the end is where kFirmLetters letters on end are held.
      const double firm = kLeastAgreement * static_cast<double>(copies);
      auto held = [&](size_t from) {
        for (size_t j = from; j < from + kFirmLetters; ++j)
          if (static_cast<double>(at(j)) < firm) return false;
        return true;
      };
      while (i + kFirmLetters <= n && !held(i)) ++i;
      return i;
    }
    if (i + kHeldRun >= n) return n;
    sum += at(i + kHeldRun);
    sum -= at(i);
  }
}

// The letters of a copy at offsets [lo, hi) from its seed's first letter, read on the
// seed's strand and cut at the record's ends.
std::string oriented_letters(const PackedGenome& genome, const Occurrence& o, int k, int64_t lo,
                             int64_t hi, int64_t* first = nullptr) {
  const GenomeRecord& record = genome.records()[o.record];
  const int64_t at = static_cast<int64_t>(o.at), end = static_cast<int64_t>(record.length);
  // On the other strand, offset x is the letter at + k - 1 - x.
  int64_t from = o.reverse ? at + k - hi : at + lo, to = o.reverse ? at + k - lo : at + hi;
  from = std::clamp<int64_t>(from, 0, end);
  to = std::clamp<int64_t>(to, from, end);
  if (first != nullptr) *first = o.reverse ? at + k - to : from - at;  // the offset of letter 0
  std::string letters(static_cast<size_t>(to - from), 'N');
  genome.copy_letters(record.start + static_cast<uint64_t>(from), letters.size(), letters.data());
  return o.reverse ? reverse_complement_letters(letters) : letters;
}

// The consensus of aligned copies, with its ends where the copies stop agreeing; `open`
// tells, for its start and its end, whether it runs to within kOpenEnd letters of them.
std::string aligned_consensus(const std::vector<std::string>& copies, bool open[2]) {
  // The partial-order aligner throws std::bad_alloc when its memory cannot be had.
  if (AlignerAllocationFault::active()) throw std::bad_alloc();
  auto engine = spoa::AlignmentEngine::Create(spoa::AlignmentType::kOV, 5, -4, -8);
  spoa::Graph graph;
  for (const std::string& copy : copies) {
    const spoa::Alignment alignment = engine->Align(copy, graph);
    graph.AddAlignment(alignment, copy);
  }
  // A consensus letter counts where enough copies have that very letter.
  const std::vector<std::string> rows = graph.GenerateMultipleSequenceAlignment(true);
  const std::string& with_gaps = rows.back();
  std::string sequence;
  std::vector<uint32_t> agree;
  for (size_t column = 0; column < with_gaps.size(); ++column) {
    if (with_gaps[column] == '-') continue;
    uint32_t same = 0;
    for (size_t r = 0; r + 1 < rows.size(); ++r) same += rows[r][column] == with_gaps[column];
    sequence += with_gaps[column];
    agree.push_back(same);
  }
  const size_t first = held_from(agree, copies.size(), false);
  const size_t last = agree.size() - held_from(agree, copies.size(), true);
  open[0] = first < kOpenEnd;
  open[1] = last + kOpenEnd > agree.size();
  return last > first ? sequence.substr(first, last - first) : std::string();
}

// Where `piece` ends within `letters` (one past its last letter), aligned with few enough
// edits; -1 where it is not there.
int64_t end_of(const std::string& piece, const std::string& letters) {
  if (letters.size() < piece.size()) return -1;
  EdlibAlignResult r = edlibAlign(
      piece.data(), static_cast<int>(piece.size()), letters.data(),
      static_cast<int>(letters.size()),
      edlibNewAlignConfig(static_cast<int>(kMostAnchorEdits * static_cast<double>(piece.size())),
                          EDLIB_MODE_HW, EDLIB_TASK_LOC, nullptr, 0));
  const int64_t end = r.status == EDLIB_STATUS_OK && r.editDistance >= 0 && r.numLocations > 0
                          ? r.endLocations[0] + 1
                          : -1;
  edlibFreeAlignResult(r);
  return end;
}

// The end of a consensus that extend() grows: its end (GrownEnd) or its start
// (GrownStart). Offsets count from a copy's seed, on the seed's strand. The start is read
// reverse complemented, so that on either side an anchor is found by where it ends, which
// is its far side: the side toward the letters to add.
struct GrownEnd {
  static constexpr int open_side = 1;  // of aligned_consensus()'s `open`
  static constexpr int64_t outward = 1;  // the way a copy's edge moves as letters are added
  // The consensus's kAnchor letters at this end, read toward it.
  static std::string anchor(const std::string& consensus) {
    return consensus.substr(consensus.size() - kAnchor);
  }
  static const std::string& toward(const std::string& letters) { return letters; }
  // Offsets [lo, hi) from `inward` letters inward of `edge` to `beyond` letters beyond it.
  static std::pair<int64_t, int64_t> around(int64_t edge, int64_t inward, int64_t beyond) {
    return {edge - inward, edge + beyond};
  }
  // The offset where letter `i` of letters read toward this end lies, the letters being a
  // copy's from offset `first` on, `size` of them.
  static int64_t offset(int64_t first, size_t /*size*/, int64_t i) { return first + i; }
  // Adds the `added` letters of `grown` that lie beyond the anchor.
  static void join(std::string& consensus, const std::string& grown, size_t added) {
    consensus += grown.substr(grown.size() - added);
  }
};

struct GrownStart {
  static constexpr int open_side = 0;
  static constexpr int64_t outward = -1;
  static std::string anchor(const std::string& consensus) {
    return reverse_complement_letters(consensus.substr(0, kAnchor));
  }
  static std::string toward(const std::string& letters) { return reverse_complement_letters(letters); }
  static std::pair<int64_t, int64_t> around(int64_t edge, int64_t inward, int64_t beyond) {
    return {edge - beyond, edge + inward};
  }
  static int64_t offset(int64_t first, size_t size, int64_t i) {
    return first + static_cast<int64_t>(size) - i;
  }
  static void join(std::string& consensus, const std::string& grown, size_t added) {
    consensus = grown.substr(0, added) + consensus;
  }
};

// The anchor's far side in `letters`, a copy's from offset `first` of its seed on, as an
// offset from the seed; kLost where the anchor is not there.
template <class End>
int64_t anchor_edge(const std::string& anchor, const std::string& letters, int64_t first) {
  const int64_t end = end_of(anchor, End::toward(letters));
  return end < 0 ? kLost : End::offset(first, letters.size(), end);
}

// Grows one end of `consensus` while the copies go on agreeing: each copy that holds the
// consensus's kAnchor letters at that end gives the kStep letters beyond them; their
// consensus, from those anchor letters on, is added. The copies that end there
// (5'-truncated ones, say) drop out, and a few that go on are enough. `edge` holds each
// copy's anchor's far side so far, or kLost.
template <class End>
void extend(const PackedGenome& genome, const std::vector<Occurrence>& at, int k,
            std::vector<int64_t>& edge, std::string& consensus) {
  constexpr int64_t a = static_cast<int64_t>(kAnchor);
  for (int round = 0; round < kMostExtensions && consensus.size() < kLongestConsensus; ++round) {
    const std::string anchor = End::anchor(consensus);
    std::vector<std::string> pieces;
    std::vector<size_t> which;
    for (size_t c = 0; c < at.size(); ++c) {
      if (edge[c] == kLost) continue;
      // The stretch where the anchor should lie, around the copy's edge so far.
      const auto [lo, hi] = End::around(edge[c], a + kAnchorSlack, 2 * kAnchorSlack);
      int64_t first = 0;
      const std::string stretch = oriented_letters(genome, at[c], k, lo, hi, &first);
      edge[c] = anchor_edge<End>(anchor, stretch, first);
      if (edge[c] == kLost) continue;
      const auto [from, to] = End::around(edge[c], a, kStep);
      std::string piece = oriented_letters(genome, at[c], k, from, to);
      if (piece.size() <= kAnchor) {  // the record ends at the anchor
        edge[c] = kLost;
        continue;
      }
      pieces.push_back(std::move(piece));
      which.push_back(c);
    }
    if (pieces.size() < kLeastExtending) return;
    bool open[2] = {false, false};
    const std::string grown = aligned_consensus(pieces, open);
    // The new letters lie beyond the anchor, which the grown consensus holds too.
    const int64_t anchor_end = end_of(anchor, End::toward(grown));
    if (anchor_end < 0) return;
    const size_t added = grown.size() - static_cast<size_t>(anchor_end);
    if (added < kLeastGrowth) return;
    End::join(consensus, grown, added);
    for (size_t i = 0; i < which.size(); ++i)
      edge[which[i]] += End::outward * static_cast<int64_t>(added);
    if (!open[End::open_side]) return;
  }
}

// The consensus of the copies around one seed, each read on the seed's strand, grown at
// either end that the copies hold to the end of their stretches.
FamilyConsensus consensus_of(const PackedGenome& genome, const std::vector<Occurrence>& at, int k) {
  const int64_t reach = static_cast<int64_t>(kReach);
  std::vector<std::string> copies;
  std::vector<int64_t> first(at.size());
  for (size_t c = 0; c < at.size(); ++c)  // never empty: each holds its seed
    copies.push_back(oriented_letters(genome, at[c], k, -reach, k + reach, &first[c]));
  bool open[2] = {false, false};
  FamilyConsensus out;
  std::string sequence = aligned_consensus(copies, open);
  if (sequence.size() < kShortestConsensus) return out;
  // The copies' divergence from the consensus within their stretches: where it has grown
  // beyond them, a stretch's own flank would count as edits.
  double total = 0;
  for (const std::string& copy : copies) total += divergence(copy, sequence);
  out.divergence = total / static_cast<double>(copies.size());
  if ((open[0] || open[1]) && sequence.size() >= 2 * kAnchor && !tandem(sequence, k)) {
    // Each copy's edges so far: where the consensus starts and ends in it, as offsets
    // from the seed, found again through the anchors.
    std::vector<int64_t> start(at.size()), end(at.size());
    const std::string end_anchor = GrownEnd::anchor(sequence);
    const std::string start_anchor = GrownStart::anchor(sequence);
    for (size_t c = 0; c < at.size(); ++c) {
      end[c] = anchor_edge<GrownEnd>(end_anchor, copies[c], first[c]);
      start[c] = anchor_edge<GrownStart>(start_anchor, copies[c], first[c]);
    }
    if (open[1]) extend<GrownEnd>(genome, at, k, end, sequence);
    if (open[0]) extend<GrownStart>(genome, at, k, start, sequence);
  }
  out.sequence = std::move(sequence);
  out.aligned = static_cast<uint32_t>(copies.size());
  return out;
}

// True when the library holds the seed or an oligo one substitution from it, either
// strand: the cores of a family's clouds are its consensus oligos but for a letter or so.
bool held_near(const std::unordered_set<uint32_t>& held, uint32_t seed, int k) {
  if (held.count(seed) != 0) return true;
  for (int p = 0; p < k; ++p)
    for (uint32_t letter = 1; letter < 4; ++letter) {
      const uint32_t other = seed ^ (letter << (2 * p));
      if (held.count(canonical_code(other, k)) != 0) return true;
    }
  return false;
}


// True when the letters around the seed in its first few sampled copies are already in
// the library for the most part: its consensus would repeat an entry, and building it
// (the partial-order alignment of ten copies) would be spent for nothing.
bool copies_mostly_held(const PackedGenome& genome, const std::vector<Occurrence>& at, int k,
                        const std::unordered_set<uint32_t>& held) {
  constexpr size_t kCopiesLooked = 3;
  constexpr int64_t kLooked = 150;
  size_t oligos = 0, already = 0;
  for (size_t c = 0; c < at.size() && c < kCopiesLooked; ++c) {
    const std::string letters = oriented_letters(genome, at[c], k, -kLooked, k + kLooked);
    for_each_canonical_window(letters.data(), letters.size(), k, [&](size_t, uint32_t code) {
      ++oligos;
      already += held.count(code);
    });
  }
  return static_cast<double>(already) > kMostHeldCopyShare * static_cast<double>(oligos);
}

// The oligos of the stretches a seed's consensus is built from, to tell whether a later
// seed lies in the same family.
std::unordered_set<uint32_t> oligos_around(const PackedGenome& genome,
                                           const std::vector<Occurrence>& at, int k) {
  std::unordered_set<uint32_t> oligos;
  const int64_t reach = static_cast<int64_t>(kReach);
  for (const Occurrence& o : at) {
    const std::string letters = oriented_letters(genome, o, k, -reach, k + reach);
    for_each_canonical_window(letters.data(), letters.size(), k,
                              [&](size_t, uint32_t code) { oligos.insert(code); });
  }
  return oligos;
}

// The seeds and what is known of them: their clouds, copies and sampled copies.
struct SeedSet {
  const std::vector<uint32_t>& codes;
  const std::vector<int32_t>& clouds;
  std::vector<uint64_t> copies;
  std::vector<std::vector<Occurrence>> sampled;
};

// Seeds in order: a consensus makes a family only if no consensus before it, in the order
// of the seeds, holds its seed or much of it. The pool's threads each take the next seed
// that the library does not hold yet, build its consensus, and then decide, in the order
// of the seeds, every one built whose seeds before it are all decided: the checks made
// when it was taken are made again with what the library holds by then (it only grows),
// so the library is that of one seed after another for any number of threads. Seeds of
// one family often follow each other (the cores of its clouds): a seed that lies in the
// copies of one being built waits for that one to be decided, as its consensus would most
// likely hold it.
class ConsensusPipeline {
 public:
  ConsensusPipeline(const PackedGenome& genome, const SeedSet& seeds, int k, uint64_t least_copies,
                    std::vector<FamilyConsensus>& out)
      : genome_(genome), seeds_(seeds), k_(k), least_copies_(least_copies), out_(out) {
    for (const FamilyConsensus& c : out) hold(c.sequence);
  }

  // Fails where memory runs out in a worker (the partial-order aligner throws
  // std::bad_alloc), which stops the others.
  Status run(WorkerPool& pool) {
    const bool alone = pool.threads() == 1;
    pool.run(pool.threads(), [&](size_t) {
      try {
        work(alone);
      } catch (const std::bad_alloc&) {
        stop(true);
      } catch (...) {
        stop(false);
        throw;  // a fault of the program rather than of the run
      }
    });
    return out_of_memory_ ? library_out_of_memory() : Status{};
  }

 private:
  struct Taken {
    size_t seed;
    std::unordered_set<uint32_t> around;  // the oligos of the copies it is built from
    bool built = false;
    FamilyConsensus consensus;
  };

  void work(bool alone) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!failed_ && out_.size() < kMostFamilies) {
      while (next_ < seeds_.codes.size() && !eligible(next_)) ++next_;
      if (next_ == seeds_.codes.size()) return;
      const uint32_t code = seeds_.codes[next_];
      if (std::any_of(taken_.begin(), taken_.end(),
                      [&](const Taken& t) { return held_near(t.around, code, k_); })) {
        decided_.wait(lock);
        continue;
      }
      Taken& mine = taken_.emplace_back();  // a deque keeps its elements in place
      mine.seed = next_++;
      if (!alone) mine.around = oligos_around(genome_, seeds_.sampled[mine.seed], k_);
      lock.unlock();
      FamilyConsensus built = consensus_of(genome_, seeds_.sampled[mine.seed], k_);
      lock.lock();
      mine.consensus = std::move(built);
      mine.built = true;
      for (; !taken_.empty() && taken_.front().built; taken_.pop_front()) decide(taken_.front());
      decided_.notify_all();
    }
  }

  // Ends the work of every worker, from one that failed: it wakes those waiting for a seed
  // to be decided, which would otherwise wait for ever.
  void stop(bool out_of_memory) {
    const std::lock_guard<std::mutex> lock(mutex_);
    out_of_memory_ |= out_of_memory;
    failed_ = true;
    decided_.notify_all();
  }

  bool eligible(size_t s) const {
    return seeds_.copies[s] >= least_copies_ && seeds_.sampled[s].size() >= least_copies_ / 2 &&
           !held_near(held_, seeds_.codes[s], k_) &&
           !copies_mostly_held(genome_, seeds_.sampled[s], k_, held_);
  }

  void decide(Taken& t) {
    if (out_.size() >= kMostFamilies) return;
    FamilyConsensus& c = t.consensus;
    if (c.sequence.empty() || !eligible(t.seed)) return;
    size_t oligos = 0, already = 0;
    for_each_canonical_window(c.sequence.data(), c.sequence.size(), k_, [&](size_t, uint32_t code) {
      ++oligos;
      already += held_.count(code);
    });
    // A repeat of an entry makes none, but holds its seeds all the same.
    const bool repeats = static_cast<double>(already) > kMostHeldShare * static_cast<double>(oligos);
    hold(c.sequence);
    if (repeats) return;
    c.seed = seeds_.codes[t.seed];
    c.cloud = seeds_.clouds[t.seed];
    c.copies = seeds_.copies[t.seed];
    out_.push_back(std::move(c));
  }

  void hold(const std::string& sequence) {
    for_each_canonical_window(sequence.data(), sequence.size(), k_,
                              [&](size_t, uint32_t code) { held_.insert(code); });
  }

  const PackedGenome& genome_;
  const SeedSet& seeds_;
  const int k_;
  const uint64_t least_copies_;
  std::vector<FamilyConsensus>& out_;
  std::unordered_set<uint32_t> held_;  // the oligos of the library and of its repeats
  std::mutex mutex_;
  std::condition_variable decided_;
  std::deque<Taken> taken_;  // in the order of the seeds, not yet decided
  size_t next_ = 0;
  bool failed_ = false;
  bool out_of_memory_ = false;
};

// Builds a consensus from each of the `seeds` in order that the library does not hold yet,
// appending it to `out`.
Status add_consensi(const PackedGenome& genome, const std::vector<uint32_t>& seeds,
                    const std::vector<int32_t>& seed_cloud, int k, uint64_t least_copies,
                    WorkerPool& pool, const std::vector<CloudCandidate>* counted,
                    std::vector<FamilyConsensus>& out) {
  if (seeds.empty()) return {};
  // The sampling's pool throws here the std::bad_alloc of a worker; the pipeline's
  // workers fail through its Status.
  try {
    SeedSet set{seeds, seed_cloud, {}, {}};
    if (Status s = sample_seed_copies(genome, seeds, k, pool, counted, set.copies, set.sampled);
        !s.ok())
      return s;
    return ConsensusPipeline(genome, set, k, least_copies, out).run(pool);
  } catch (const std::bad_alloc&) {
    return library_out_of_memory();
  }
}

}  // namespace

Status build_consensus_library(const PackedGenome& genome, const std::vector<CloudSummary>& clouds,
                               int k, WorkerPool& pool, std::vector<FamilyConsensus>& out,
                               const std::vector<CloudCandidate>* counted) {
  out.clear();
  std::vector<uint32_t> seeds;
  std::vector<int32_t> seed_cloud;
  for (size_t c = 0; c < clouds.size() && seeds.size() < kMostSeeds; ++c)
    if (simple_unit(clouds[c].core, k).empty() && !near_palindrome(clouds[c].core, k)) {
      seeds.push_back(canonical_code(clouds[c].core, k));
      seed_cloud.push_back(static_cast<int32_t>(c + 1));
    }
  return add_consensi(genome, seeds, seed_cloud, k, kLeastLibraryCopies, pool, counted, out);
}

Status add_to_consensus_library(const PackedGenome& genome, const std::vector<LibrarySeed>& seeds,
                                int k, WorkerPool& pool, std::vector<FamilyConsensus>& out,
                                const std::vector<CloudCandidate>* counted) {
  std::vector<uint32_t> codes;
  std::vector<int32_t> clouds;
  for (const LibrarySeed& seed : seeds)
    if (simple_unit(seed.code, k).empty() && !near_palindrome(seed.code, k)) {
      codes.push_back(canonical_code(seed.code, k));
      clouds.push_back(seed.cloud);
    }
  return add_consensi(genome, codes, clouds, k, kLeastAddedCopies, pool, counted, out);
}

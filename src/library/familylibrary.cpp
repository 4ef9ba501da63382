// Building the consensus library from the cloud cores.
#include "library/familylibrary.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "clouds/families.h"
#include "core/oligocode.h"
#include "core/oligoindex.h"
#include "library/copyconsensus.h"
#include "library/endgrowth.h"
#include "library/redundantentries.h"

namespace {

// The most frequent few thousand cores hold every family of many copies; a seed is tried
// only until the library has as many families as make sense to look at.
constexpr size_t kMostSeeds = 20000;
constexpr size_t kMostFamilies = 2000;
// Ten copies give a majority at nearly every letter of a family some 15% diverged.
// Each is cut to kReach letters on either side of its seed, so that one alignment stays
// within milliseconds; a consensus that runs to the ends of those stretches is grown on
// (library/endgrowth.h).
constexpr size_t kSampledCopies = 10;
constexpr uint64_t kReach = 500;
// The copies of a seed are diverged from their consensus, so fewer of their oligos are in
// the library than of the consensus they would give: a lower share already tells.
constexpr double kMostHeldCopyShare = 0.15;
constexpr size_t kShortestConsensus = 50;
// A consensus is grown beyond its copies' stretches only from this length on: its anchors
// at either end must not overlap.
constexpr size_t kShortestGrown = 200;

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
    if (Status s = for_each_oligo_hit(genome, table, k, pool,
                                     [&](size_t part, uint32_t, uint64_t, int32_t seed, bool) {
                                       ++per_part[part][static_cast<size_t>(seed)];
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
  if (Status s = for_each_oligo_hit(
          genome, table, k, pool,
          [&](size_t part, uint32_t record, uint64_t at, int32_t seed, bool reverse) {
            const auto which = static_cast<uint32_t>(seed);
            if (mixed((uint64_t{record} << 40) ^ at) % rate[which] == 0)
              parts[part].push_back({which, record, at, reverse});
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
  if (sequence.size() < kShortestGrown || tandem(sequence, k)) open[0] = open[1] = false;
  if (open[0] || open[1]) {
    out.ungrown = sequence;
    grow_from_copies(genome, at, copies, first, k, sequence, open);
  }
  out.open_start = open[0];
  out.open_end = open[1];
  out.sequence = std::move(sequence);
  out.aligned = static_cast<uint32_t>(copies.size());
  return out;
}

// True when the library holds the seed or an oligo one substitution from it, either
// strand: the cores of a family's clouds are its consensus oligos but for a letter or so.
template <class Set>
bool held_near(const Set& held, uint32_t seed, int k) {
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
                        const std::unordered_map<uint32_t, HeldAt>& held) {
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
    // A repeat of the library makes no entry, but holds its seeds all the same.
    const bool repeats = repeats_held(c, k_, [&](uint32_t code) {
      const auto it = held_.find(code);
      return it != held_.end() ? it->second : HeldAt{};
    });
    hold(c.sequence);
    if (repeats) return;
    c.seed = seeds_.codes[t.seed];
    c.cloud = seeds_.clouds[t.seed];
    c.copies = seeds_.copies[t.seed];
    out_.push_back(std::move(c));
  }

  void hold(const std::string& sequence) {
    const int32_t holder = holders_++;
    LetterBytes{sequence.data(), sequence.size()}.for_each_window<true>(
        k_, [&](size_t at, uint32_t forward, uint32_t reverse) {
          const uint32_t code = std::min(forward, reverse);
          held_.emplace(code, HeldAt{holder, static_cast<int32_t>(at), forward != code});
        });
  }

  const PackedGenome& genome_;
  const SeedSet& seeds_;
  const int k_;
  const uint64_t least_copies_;
  std::vector<FamilyConsensus>& out_;
  // The oligos of the library and of its repeats, each where it was first held.
  std::unordered_map<uint32_t, HeldAt> held_;
  int32_t holders_ = 0;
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

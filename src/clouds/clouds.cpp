// Cloud construction: reading the count file and growing the main clouds.
#include "clouds/clouds.h"

#include <algorithm>
#include <cstdio>

#include "clouds/neighbours.h"
#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/workers.h"
#include "io/oligolines.h"
#include "io/runfilewriters.h"

namespace {

// Calls f(code, count) for every oligo of the count file that takes part in cloud
// construction: a count of at least `threshold`, and no simple sequence repeat. `lines`
// receives the number of lines read.
template <class F>
Status for_each_candidate(const std::string& path, int k, int threshold, F&& f,
                          size_t* lines = nullptr) {
  OligoFileReader in(count_line_format(k));
  if (Status opened = in.open(path, "the oligo count file"); !opened.ok())
    return std::move(opened).with_message(kCountFileMissing).with_stage_line(kOpenWordCountError);
  OligoLine line;
  while (in.next(line)) {
    if (lines != nullptr) ++*lines;
    const uint32_t code = line.code;
    const uint64_t count = line.numbers[0];
    if (static_cast<int64_t>(count) < threshold || is_simple_repeat_code(code, k)) continue;
    f(code, static_cast<uint32_t>(count));
  }
  return in.status();
}

// Ascending code.
bool by_code(const CloudCandidate& a, const CloudCandidate& b) {
  return a.code < b.code;
}

// A count file lists each oligo once: one listed twice would count twice in its cloud.
Status reject_repeated_oligos(std::vector<CloudCandidate>& candidates, int k,
                              const std::string& count_file) {
  std::sort(candidates.begin(), candidates.end(), by_code);
  const auto twice = std::adjacent_find(
      candidates.begin(), candidates.end(),
      [](const CloudCandidate& a, const CloudCandidate& b) { return a.code == b.code; });
  if (twice == candidates.end()) return {};
  // Rare, so the file is read once more for the lines that name the oligo.
  const std::string oligo = decode_oligo(twice->code, k);
  OligoFileReader in(count_line_format(k));
  if (Status opened = in.open(count_file, "the oligo count file"); !opened.ok()) return opened;
  OligoLine line;
  size_t first = 0;
  for (size_t number = 1; in.next(line); ++number) {
    if (line.oligo != oligo) continue;
    if (first == 0) {
      first = number;
      continue;
    }
    return Status::failure(count_file + ":" + std::to_string(number) + ": the oligo " + oligo +
                           " is listed again (first on line " + std::to_string(first) +
                           "); a count file lists each oligo once");
  }
  return Status::failure("the oligo count file '" + count_file + "' lists the oligo " + oligo +
                         " twice");
}

}  // namespace

Status count_cloud_candidates(const std::string& count_file, int k, int threshold, size_t& number,
                              size_t* lines) {
  number = 0;
  if (lines != nullptr) *lines = 0;
  return for_each_candidate(
      count_file, k, threshold, [&](uint32_t, uint32_t) { ++number; }, lines);
}

Status read_cloud_candidates(const std::string& count_file, int k, int threshold, size_t expected,
                             std::vector<CloudCandidate>& candidates) {
  if (Status s = resize_or_fail(candidates, expected, "the cloud candidates"); !s.ok()) return s;
  size_t stored = 0;
  const Status read =
      for_each_candidate(count_file, k, threshold, [&](uint32_t code, uint32_t count) {
        if (stored < expected) candidates[stored] = CloudCandidate{code, count, 0, false};
        ++stored;
      });
  if (!read.ok()) return read;
  if (stored != expected)
    return Status::failure("the oligo count file '" + count_file + "' changed while it was read (" +
                           std::to_string(expected) + " oligos, then " + std::to_string(stored) +
                           ")");
  return {};
}

namespace {

// The growing of the main clouds over candidates sorted by code, with their neighbour
// index. Cores are taken in order a batch at a time. The neighbour index does not change,
// so the neighbourhoods a batch's cores will search (their own, and those of their
// neighbours not yet searched) are listed by the pool's threads at once; then the cores
// grow one after another from those lists, exactly as they would alone, skipping a core
// that a cloud before it in the batch has taken. The clouds are the same for any number
// of threads.
class CloudGrower {
 public:
  CloudGrower(std::vector<CloudCandidate>& candidates, const NeighbourIndex& neighbours,
              WorkerPool& pool)
      : candidates_(candidates), neighbours_(neighbours), pool_(pool) {}

  // Grows a cloud from each core of `order` that no cloud holds yet, until a core's count
  // is below `core_threshold`. `searched` grows by the number of oligos searched for
  // members.
  void grow_all(const std::vector<uint32_t>& order, int64_t core_threshold,
                std::vector<CloudSummary>& clouds, size_t& searched) {
    for (size_t next = 0; next < order.size();) {
      if (!take_batch(order, core_threshold, next)) break;
      list_neighbourhoods();
      for (Core& core : batch_) grow(core, clouds, searched);
    }
  }

 private:
  // A batch ends once its cores' neighbourhoods name this many oligos: the lists of their
  // neighbours stay within some tens of MiB.
  static constexpr size_t kBatchNeighbours = size_t{1} << 15;
  static constexpr size_t kBatchCores = 256;

  struct Core {
    uint32_t position;
    std::vector<uint32_t> ring;     // its neighbours, in the index's order
    std::vector<int32_t> listed;    // for each, its entry in second_, or -1
  };
  struct Listing {
    uint32_t position;  // a neighbour not yet searched
    std::vector<uint32_t> neighbours;
  };

  // The next cores that no cloud holds yet, in order; false when there is none to grow.
  bool take_batch(const std::vector<uint32_t>& order, int64_t core_threshold, size_t& next) {
    batch_.clear();
    size_t named = 0;
    for (; next < order.size() && batch_.size() < kBatchCores && named < kBatchNeighbours;
         ++next) {
      CloudCandidate& core = candidates_[order[next]];
      if (core.cloud != 0) continue;
      if (static_cast<int64_t>(core.count) < core_threshold) {
        next = order.size();
        break;
      }
      Core c;
      c.position = order[next];
      neighbours_.for_each_neighbour(core.code, [&](uint32_t p) { c.ring.push_back(p); });
      named += c.ring.size();
      batch_.push_back(std::move(c));
    }
    return !batch_.empty();
  }

  // The neighbourhoods of the cores' neighbours that no core has searched yet, each listed
  // once however many cores of the batch it neighbours, shared out over the pool's threads.
  void list_neighbourhoods() {
    for (const Listing& l : second_) listing_of_[l.position] = -1;
    second_.clear();
    if (listing_of_.empty()) listing_of_.assign(candidates_.size(), -1);
    for (Core& core : batch_) {
      core.listed.assign(core.ring.size(), -1);
      for (size_t i = 0; i < core.ring.size(); ++i) {
        const uint32_t p = core.ring[i];
        if (candidates_[p].searched) continue;
        if (listing_of_[p] < 0) {
          listing_of_[p] = static_cast<int32_t>(second_.size());
          second_.push_back({p, {}});
        }
        core.listed[i] = listing_of_[p];
      }
    }
    const size_t parts = second_.size() >= kLeastShared ? pool_.threads() : 1;
    auto list = [&](size_t part) {
      const auto [first, last] = part_range(second_.size(), parts, part);
      for (uint64_t i = first; i < last; ++i) {
        Listing& l = second_[i];
        l.neighbours.clear();
        neighbours_.for_each_neighbour(candidates_[l.position].code,
                                       [&](uint32_t q) { l.neighbours.push_back(q); });
      }
    };
    if (parts == 1) {
      list(0);
    } else {
      pool_.run(parts, list);
    }
  }

  // The cloud of one core, unless an earlier cloud took it: its neighbours join, and each
  // not searched before is searched now, its own neighbours joining but not searched.
  void grow(const Core& core, std::vector<CloudSummary>& clouds, size_t& searched) {
    CloudCandidate& centre = candidates_[core.position];
    if (centre.cloud != 0) return;
    const int32_t c = static_cast<int32_t>(clouds.size() + 1);
    CloudSummary summary{centre.code, 1, centre.count};
    centre.cloud = c;
    centre.searched = true;
    auto join = [&](uint32_t p) {
      CloudCandidate& member = candidates_[p];
      if (member.cloud != 0) return;
      member.cloud = c;
      ++summary.members;
      summary.total += member.count;
    };
    ring_.clear();
    for (size_t i = 0; i < core.ring.size(); ++i) {
      CloudCandidate& member = candidates_[core.ring[i]];
      join(core.ring[i]);
      if (member.searched) continue;
      member.searched = true;
      ring_.push_back(i);  // not searched at the batch's start either, so listed
    }
    searched += ring_.size();
    for (size_t i : ring_)
      for (uint32_t q : second_[static_cast<size_t>(core.listed[i])].neighbours) join(q);
    clouds.push_back(summary);
  }

  // Fewer neighbourhoods than this are listed faster than the threads start on them.
  static constexpr size_t kLeastShared = 16;

  std::vector<CloudCandidate>& candidates_;
  const NeighbourIndex& neighbours_;
  WorkerPool& pool_;
  std::vector<Core> batch_;
  std::vector<Listing> second_;
  std::vector<int32_t> listing_of_;  // by candidate: its entry in second_, or -1
  std::vector<size_t> ring_;
};

// The neighbour index of the candidates (sorted by code) and the order in which they are
// taken as cores: descending count, equal counts in ascending code.
Status index_candidates(const std::vector<CloudCandidate>& r, int k, NeighbourIndex& neighbours,
                        std::vector<uint32_t>& order) {
  std::vector<uint32_t> codes;
  if (Status s = resize_or_fail(order, r.size(), "the core order"); !s.ok()) return s;
  if (Status s = resize_or_fail(codes, r.size(), "the oligo codes"); !s.ok()) return s;
  for (size_t p = 0; p < r.size(); ++p) {
    order[p] = static_cast<uint32_t>(p);
    codes[p] = r[p].code;
  }
  // r is in code order, so a stable sort by count leaves equal counts in code order.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return r[a].count > r[b].count; });
  return neighbours.build(std::move(codes), k);
}

}  // namespace

Status grow_main_clouds(std::vector<CloudCandidate>& candidates, int k, int core_threshold,
                        WorkerPool& pool, std::vector<CloudSummary>& clouds, size_t& searched) {
  std::sort(candidates.begin(), candidates.end(), by_code);
  NeighbourIndex neighbours;
  std::vector<uint32_t> order;
  if (Status s = index_candidates(candidates, k, neighbours, order); !s.ok()) return s;
  clouds.clear();
  searched = 0;
  CloudGrower grower(candidates, neighbours, pool);
  grower.grow_all(order, core_threshold, clouds, searched);
  return {};
}

Status build_main_clouds(std::vector<CloudCandidate>& candidates, int k, int core_threshold,
                         unsigned threads, const std::string& info_file) {
  std::vector<CloudSummary> clouds;
  size_t searched = 0;
  WorkerPool pool(threads);
  if (Status grown = grow_main_clouds(candidates, k, core_threshold, pool, clouds, searched);
      !grown.ok())
    return grown;
  std::printf("Main clouds: %zu built from %zu oligos, %zu oligos searched for members.\n",
              clouds.size(), candidates.size(), clouds.size() + searched);
  return write_cloud_information(clouds, k, info_file);
}

Status build_clouds(const RunSettings& s) {
  const int threshold = reading_threshold(s);
  size_t number = 0, lines = 0;
  if (Status counted = count_cloud_candidates(s.count_file, s.k, threshold, number, &lines);
      !counted.ok())
    return counted;
  if (lines == 0)
    warn("the oligo count file '" + s.count_file + "' lists no oligo: no cloud is built");
  else if (number == 0)
    warn("no oligo of the count file '" + s.count_file + "' reaches the reading threshold " +
         std::to_string(threshold) +
         " (the smaller of STEP1THRESHOLD and ENDTHRESHOLD) outside simple sequence repeats: no "
         "cloud is built");
  std::vector<CloudCandidate> candidates;
  if (Status read = read_cloud_candidates(s.count_file, s.k, threshold, number, candidates);
      !read.ok())
    return read;
  if (Status once = reject_repeated_oligos(candidates, s.k, s.count_file); !once.ok()) return once;
  if (Status built =
          build_main_clouds(candidates, s.k, s.core_threshold, s.threads, s.info_file);
      !built.ok())
    return built;
  return write_assignment(candidates, s.k, s.assignment_file);
}

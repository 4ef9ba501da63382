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
// index.
class CloudGrower {
 public:
  CloudGrower(std::vector<CloudCandidate>& candidates, const NeighbourIndex& neighbours,
              WorkerPool& pool)
      : candidates_(candidates),
        neighbours_(neighbours),
        pool_(pool),
        second_ring_(pool.threads()) {}

  // Grows the cloud numbered `c` around `core`; returns its summary. `searched` grows by
  // the number of oligos searched for members.
  CloudSummary grow(CloudCandidate& core, int32_t c, size_t& searched) {
    CloudSummary summary{core.code, 1, core.count};
    core.cloud = c;
    core.searched = true;
    auto join = [&](CloudCandidate& member) {
      if (member.cloud != 0) return;
      member.cloud = c;
      ++summary.members;
      summary.total += member.count;
    };
    // First ring: the core's neighbours join, and each not searched before is searched
    // now; its own neighbours (the second ring) join but are not searched.
    ring_.clear();
    neighbours_.for_each_neighbour(core.code, [&](uint32_t p) {
      CloudCandidate& member = candidates_[p];
      join(member);
      if (member.searched) return;
      member.searched = true;
      ring_.push_back(p);
    });
    searched += ring_.size();
    join_second_ring(join);
    return summary;
  }

 private:
  // A ring this small is searched faster than the threads start on it.
  static constexpr size_t kLeastSharedRing = 16;

  // Joining only ever sets a cloud that is unset, so the ring's searches are independent
  // of each other and of the order in which their members join: the threads share them.
  template <class Join>
  void join_second_ring(Join& join) {
    const size_t parts = ring_.size() >= kLeastSharedRing ? pool_.threads() : 1;
    if (parts == 1) {
      for (uint32_t p : ring_)
        neighbours_.for_each_neighbour(candidates_[p].code,
                                       [&](uint32_t q) { join(candidates_[q]); });
      return;
    }
    pool_.run(parts, [&](size_t part) {
      std::vector<uint32_t>& found = second_ring_[part];
      found.clear();
      const auto [first, last] = part_range(ring_.size(), parts, part);
      for (uint64_t i = first; i < last; ++i)
        neighbours_.for_each_neighbour(candidates_[ring_[i]].code, [&](uint32_t q) {
          if (candidates_[q].cloud == 0) found.push_back(q);
        });
    });
    for (size_t part = 0; part < parts; ++part)
      for (uint32_t q : second_ring_[part]) join(candidates_[q]);
  }

  std::vector<CloudCandidate>& candidates_;
  const NeighbourIndex& neighbours_;
  WorkerPool& pool_;
  std::vector<uint32_t> ring_;
  std::vector<std::vector<uint32_t>> second_ring_;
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
  for (uint32_t candidate : order) {
    CloudCandidate& core = candidates[candidate];
    if (core.cloud != 0) continue;
    if (static_cast<int64_t>(core.count) < core_threshold) break;
    clouds.push_back(grower.grow(core, static_cast<int32_t>(clouds.size() + 1), searched));
  }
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

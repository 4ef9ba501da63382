// Counting of wide oligos by partitioned sorting.
#include "count/widecount.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/largetable.h"
#include "io/packedstretch.h"

namespace {

// Letters a stretch of the genome holds; each is shared out among the threads.
constexpr size_t kChunkLetters = size_t{1} << 20;
// Codes a thread gathers for one partition before it files them: a few cache lines, so
// that the buffers of all the partitions of a pass stay in the caches.
constexpr uint32_t kStageCodes = 64;
// Counts kept one by one in a partition's spectrum; larger counts are listed.
constexpr uint64_t kDenseCounts = 64;

// The partitions of a genome of `windows` windows: about two million codes each, so that
// a partition sorts mostly within the caches, and at least 64, so that the threads share
// them out evenly and a budget can be met by several passes.
int partition_bits(uint64_t windows) {
  return std::clamp(static_cast<int>(std::bit_width(windows >> 21)), 6, 12);
}

struct Partitioning {
  int k = 0;
  int shift = 0;  // the partition of a code is its hash's top bits
  size_t partitions = 0;
  size_t partition_of(WideCode code) const {
    return static_cast<size_t>(wide_code_hash(code) >> shift);
  }
};

std::string bytes_text(uint64_t bytes) {
  return std::to_string(bytes) + " bytes";
}

// Windows of every partition, over the whole genome.
Status size_partitions(const PackedGenome& genome, const Partitioning& parts, WorkerPool& pool,
                       std::vector<uint64_t>& sizes) {
  std::vector<std::vector<uint64_t>> per_part;
  try {
    per_part.assign(pool.threads(), std::vector<uint64_t>(parts.partitions, 0));
    sizes.assign(parts.partitions, 0);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory("cannot allocate the partition sizes of wide counting");
  }
  Status walked = for_each_window_piece(
      genome, kChunkLetters, parts.k, pool,
      [&](size_t part, size_t, uint64_t, const PackedStretch& piece) {
        uint64_t* counts = per_part[part].data();
        for_each_canonical_wide_window(
            piece, parts.k, [&](size_t, WideCode code) { ++counts[parts.partition_of(code)]; });
      });
  if (!walked.ok()) return walked;
  for (const std::vector<uint64_t>& counts : per_part)
    for (size_t p = 0; p < counts.size(); ++p) sizes[p] += counts[p];
  return {};
}

// Consecutive partitions [first, last) gathered in one pass.
struct Group {
  size_t first = 0, last = 0;
  uint64_t codes = 0;
  uint64_t bytes = 0;  // the codes, the threads' buffers and the room of the sorts
};

// Bytes of a pass besides its codes: the buffers that the threads file codes through, for
// `partitions` partitions, and the room that the sorts running at once take, each for up
// to `largest` codes.
uint64_t buffer_bytes(unsigned threads, size_t partitions, uint64_t largest) {
  const uint64_t sorting = std::min<uint64_t>(threads, partitions) * wide_pass_bytes(largest);
  return uint64_t{threads} * partitions * (kStageCodes * sizeof(WideCode) + sizeof(uint32_t)) +
         sorting;
}

// Groups that each fit the budget with their buffers, the fewest in partition order.
Status plan_groups(const std::vector<uint64_t>& sizes, unsigned threads, uint64_t budget,
                   std::vector<Group>& groups) {
  const uint64_t largest = *std::max_element(sizes.begin(), sizes.end());
  const uint64_t least = wide_pass_bytes(largest) + buffer_bytes(threads, 1, largest);
  if (budget < least)
    return Status::failure("a memory budget of " + bytes_text(budget) +
                           " for wide counting is below the " + bytes_text(least) +
                           " that the largest partition needs (" + std::to_string(largest) +
                           " codes); give at least that much");
  groups.clear();
  Group group;
  for (size_t p = 0; p < sizes.size(); ++p) {
    const size_t n = p + 1 - group.first;
    const uint64_t held =
        wide_pass_bytes(group.codes + sizes[p]) + buffer_bytes(threads, n, largest);
    if (n > 1 && held > budget) {
      group.last = p;
      groups.push_back(group);
      group = Group{p, p, 0, 0};
    }
    group.codes += sizes[p];
    group.bytes =
        wide_pass_bytes(group.codes) + buffer_bytes(threads, p + 1 - group.first, largest);
  }
  group.last = sizes.size();
  groups.push_back(group);
  return {};
}

// The codes of one group's partitions, each partition in a place of its own in one array.
class GroupCodes {
 public:
  Status allocate(const Group& group, const std::vector<uint64_t>& sizes) {
    group_ = group;
    const size_t n = group.last - group.first;
    starts_.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) starts_[i + 1] = starts_[i] + sizes[group.first + i];
    filled_ = std::vector<std::atomic<uint64_t>>(n);
    return codes_.allocate(static_cast<size_t>(starts_[n]), "the codes of wide counting");
  }
  size_t partitions() const { return group_.last - group_.first; }
  size_t first() const { return group_.first; }
  // Files `n` codes of the group's partition i, from any thread.
  void file(size_t i, const WideCode* codes, uint32_t n) {
    if (n == 0) return;  // the array is null when the group holds no code
    const uint64_t at = filled_[i].fetch_add(n, std::memory_order_relaxed);
    std::memcpy(codes_.data() + starts_[i] + at, codes, n * sizeof(WideCode));
  }
  WideCode* begin(size_t i) { return codes_.data() + starts_[i]; }
  WideCode* end(size_t i) { return codes_.data() + starts_[i + 1]; }

 private:
  Group group_;
  std::vector<uint64_t> starts_;
  std::vector<std::atomic<uint64_t>> filled_;
  ZeroedArray<WideCode> codes_;
};

// One thread's buffers: kStageCodes codes for each partition of the group.
struct Stage {
  std::vector<WideCode> codes;
  std::vector<uint32_t> held;
  void flush(GroupCodes& out) {
    for (size_t i = 0; i < held.size(); ++i) {
      out.file(i, codes.data() + i * kStageCodes, held[i]);
      held[i] = 0;
    }
  }
};

// The pass that gathers the group's codes.
Status gather_group(const PackedGenome& genome, const Partitioning& parts, WorkerPool& pool,
                    GroupCodes& out) {
  const size_t n = out.partitions(), first = out.first();
  std::vector<Stage> stages(pool.threads());
  for (Stage& s : stages) {
    if (Status a = resize_or_fail(s.codes, n * kStageCodes, "the buffers of wide counting");
        !a.ok())
      return a;
    if (Status a = resize_or_fail(s.held, n, "the buffers of wide counting"); !a.ok()) return a;
  }
  Status walked = for_each_window_piece(
      genome, kChunkLetters, parts.k, pool,
      [&](size_t part, size_t, uint64_t, const PackedStretch& piece) {
        WideCode* codes = stages[part].codes.data();
        uint32_t* held = stages[part].held.data();
        for_each_canonical_wide_window(piece, parts.k, [&](size_t, WideCode code) {
          const size_t i = parts.partition_of(code) - first;
          if (i >= n) return;
          WideCode* buffer = codes + i * kStageCodes;
          buffer[held[i]++] = code;
          if (held[i] == kStageCodes) {
            out.file(i, buffer, kStageCodes);
            held[i] = 0;
          }
        });
      });
  for (Stage& s : stages) s.flush(out);
  return walked;
}

// The oligos of one partition seen twice or more, ascending, and its part of the spectrum.
struct PartitionCounts {
  std::vector<WideCountedOligo> oligos;
  uint64_t once = 0, twice = 0;
  uint64_t dense[kDenseCounts] = {};
  std::vector<uint64_t> large;  // counts of kDenseCounts or more, one per oligo
};

// Calls f(code, count) for every run of equal codes of a sorted range.
template <class F>
void for_each_run(const WideCode* begin, const WideCode* end, F&& f) {
  for (const WideCode* run = begin; run != end;) {
    const WideCode* next = run + 1;
    while (next != end && *next == *run) ++next;
    f(*run, static_cast<uint64_t>(next - run));
    run = next;
  }
}

// Sorts n codes of `bits` low bits by their digits from the lowest up, each digit a
// counting pass through `scratch` (room for n codes): a few sequential passes, where a
// comparison sort of millions of codes spends most of its time on mispredicted branches.
// A digit that is the same in every code costs no pass.
void radix_sort(WideCode* codes, WideCode* scratch, size_t n, int bits) {
  if (n < 2) return;
  const int digits = (bits + 10) / 11;
  const int width = (bits + digits - 1) / digits;
  const size_t buckets = size_t{1} << width;
  const WideCode mask = buckets - 1;
  std::vector<size_t> counts(buckets * static_cast<size_t>(digits), 0);
  for (size_t i = 0; i < n; ++i)
    for (int d = 0; d < digits; ++d)
      ++counts[static_cast<size_t>(d) * buckets + ((codes[i] >> (d * width)) & mask)];
  WideCode* from = codes;
  WideCode* to = scratch;
  for (int d = 0; d < digits; ++d) {
    size_t* at = counts.data() + static_cast<size_t>(d) * buckets;
    const int shift = d * width;
    if (at[(from[0] >> shift) & mask] == n) continue;
    for (size_t b = 0, sum = 0; b < buckets; ++b) sum += std::exchange(at[b], sum);
    for (size_t i = 0; i < n; ++i) {
      const WideCode code = from[i];
      to[at[(code >> shift) & mask]++] = code;
    }
    std::swap(from, to);
  }
  if (from != codes) std::memcpy(codes, from, n * sizeof(WideCode));
}

// Sorts a partition's codes and counts their runs, listing those seen twice that `keep`
// (when set) accepts. Throws std::bad_alloc.
void count_partition(int k, WideCode* begin, WideCode* end, const WideFilter& keep,
                     PartitionCounts& out) {
  const size_t n = static_cast<size_t>(end - begin);
  radix_sort(begin, std::make_unique_for_overwrite<WideCode[]>(n).get(), n, 2 * k);
  uint64_t twice = 0;
  for_each_run(begin, end, [&](WideCode, uint64_t count) {
    if (count == 1) {
      ++out.once;
      return;
    }
    ++twice;
    if (count < kDenseCounts)
      ++out.dense[count];
    else
      out.large.push_back(count);
  });
  out.twice += twice;
  if (!keep) out.oligos.reserve(static_cast<size_t>(twice));
  for_each_run(begin, end, [&](WideCode code, uint64_t count) {
    if (count >= 2 && (!keep || keep(code, count)))
      out.oligos.push_back({code, static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX))});
  });
}

Status count_group(const PackedGenome& genome, const Partitioning& parts, const Group& group,
                   const std::vector<uint64_t>& sizes, WorkerPool& pool,
                   const WideFilterMaker& keep, std::vector<PartitionCounts>& counts) {
  GroupCodes codes;
  if (Status allocated = codes.allocate(group, sizes); !allocated.ok()) return allocated;
  if (Status gathered = gather_group(genome, parts, pool, codes); !gathered.ok()) return gathered;
  try {
    pool.run(codes.partitions(), [&](size_t i) {
      const WideFilter judge = keep ? keep() : nullptr;
      count_partition(parts.k, codes.begin(i), codes.end(i), judge, counts[group.first + i]);
    });
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory("cannot allocate the counted oligos of wide counting");
  }
  return {};
}

// Splits the codes into `slices` ranges of about equal numbers of counted oligos: the
// partitions are samples of the same spread of codes, so the largest one's quantiles serve.
std::vector<WideCode> slice_bounds(const std::vector<PartitionCounts>& counts, size_t slices) {
  const PartitionCounts& sample = *std::max_element(
      counts.begin(), counts.end(),
      [](const auto& a, const auto& b) { return a.oligos.size() < b.oligos.size(); });
  std::vector<WideCode> bounds;
  for (size_t s = 1; s < slices && !sample.oligos.empty(); ++s)
    bounds.push_back(sample.oligos[sample.oligos.size() * s / slices].code);
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  return bounds;
}

// The counted oligos of every partition in ascending code order: the codes are cut into
// slices, and each slice's oligos are copied from every partition and sorted, the slices
// spread over the threads.
Status merge_partitions(std::vector<PartitionCounts>& counts, WorkerPool& pool,
                        std::vector<WideCountedOligo>& out) {
  const std::vector<WideCode> bounds = slice_bounds(counts, 4 * size_t{pool.threads()});
  const size_t slices = bounds.size() + 1;
  // cut[s * P + p]: where slice s begins in partition p's oligos.
  const size_t P = counts.size();
  std::vector<size_t> cut((slices + 1) * P), start(slices + 1, 0);
  for (size_t p = 0; p < P; ++p) {
    const std::vector<WideCountedOligo>& o = counts[p].oligos;
    cut[p] = 0;
    cut[slices * P + p] = o.size();
    for (size_t s = 1; s < slices; ++s)
      cut[s * P + p] = static_cast<size_t>(
          std::lower_bound(o.begin(), o.end(), bounds[s - 1],
                           [](const WideCountedOligo& a, WideCode c) { return a.code < c; }) -
          o.begin());
  }
  for (size_t s = 0; s < slices; ++s) {
    start[s + 1] = start[s];
    for (size_t p = 0; p < P; ++p) start[s + 1] += cut[(s + 1) * P + p] - cut[s * P + p];
  }
  if (Status sized = resize_or_fail(out, start[slices], "the counted oligos of wide counting");
      !sized.ok())
    return sized;
  pool.run(slices, [&](size_t s) {
    WideCountedOligo* to = out.data() + start[s];
    for (size_t p = 0; p < P; ++p)
      to = std::copy(counts[p].oligos.begin() + static_cast<ptrdiff_t>(cut[s * P + p]),
                     counts[p].oligos.begin() + static_cast<ptrdiff_t>(cut[(s + 1) * P + p]), to);
    std::sort(out.data() + start[s], to,
              [](const WideCountedOligo& a, const WideCountedOligo& b) { return a.code < b.code; });
  });
  return {};
}

void merge_spectrum(const std::vector<PartitionCounts>& counts, WideCounts& out) {
  std::map<uint64_t, uint64_t> spectrum;
  out.once = out.twice = 0;
  for (const PartitionCounts& c : counts) {
    out.once += c.once;
    out.twice += c.twice;
    for (uint64_t n = 2; n < kDenseCounts; ++n)
      if (c.dense[n] != 0) spectrum[n] += c.dense[n];
    for (uint64_t n : c.large) ++spectrum[n];
  }
  out.spectrum.assign(spectrum.begin(), spectrum.end());
}

}  // namespace

uint64_t WideCounts::seen_at_least(uint64_t n) const {
  uint64_t total = n <= 1 ? once : 0;
  for (const auto& [count, number] : spectrum)
    if (count >= n) total += number;
  return total;
}

Status count_wide_oligos(const PackedGenome& genome, int k, WorkerPool& pool,
                         uint64_t memory_budget, WideCounts& out, const WideFilterMaker& keep) {
  if (!is_wide_length(k))
    return Status::failure("wide counting takes oligos of " + std::to_string(kMinWideLength) +
                           " to " + std::to_string(kMaxWideLength) + " letters, not " +
                           std::to_string(k));
  out = WideCounts{};
  out.k = k;
  Partitioning parts;
  parts.k = k;
  const int bits = partition_bits(genome.nucleotides());
  parts.shift = 64 - bits;
  parts.partitions = size_t{1} << bits;
  std::vector<uint64_t> sizes;
  if (Status sized = size_partitions(genome, parts, pool, sizes); !sized.ok()) return sized;
  for (uint64_t n : sizes) out.windows += n;
  std::vector<Group> groups;
  if (Status planned = plan_groups(sizes, pool.threads(), memory_budget, groups); !planned.ok())
    return planned;
  out.partitions = static_cast<uint32_t>(parts.partitions);
  out.passes = static_cast<uint32_t>(groups.size() + 1);
  std::vector<PartitionCounts> counts(parts.partitions);
  for (const Group& group : groups) {
    out.pass_bytes = std::max(out.pass_bytes, group.bytes);
    if (Status counted = count_group(genome, parts, group, sizes, pool, keep, counts);
        !counted.ok())
      return counted;
  }
  merge_spectrum(counts, out);
  return merge_partitions(counts, pool, out.oligos);
}

// Scanning the records of the in-memory genome.
#include "scan/recordscan.h"

#include <algorithm>

#include "core/oligocode.h"
#include "scan/positionflags.h"
#include "scan/regions.h"

namespace {

constexpr size_t kChunkLetters = size_t{1} << 20;

void add_regions(uint32_t record, const std::vector<RegionSpan>& spans,
                 std::vector<RepeatRegion>& regions) {
  // A span runs from the number of its first oligo (from 1) to the offset of its last
  // letter (from 0).
  for (const RegionSpan& span : spans)
    regions.push_back({record, static_cast<uint64_t>(span.start - 1),
                       static_cast<uint64_t>(span.end + 1), 0});
}

// Calls f(first, last) for each of the pool's parts of `regions`, in parallel: runs of
// regions of about the same number of letters, for work that grows with them.
template <class F>
void for_each_region_part(WorkerPool& pool, const std::vector<RepeatRegion>& regions, F&& f) {
  uint64_t letters = 0;
  for (const RepeatRegion& r : regions) letters += r.end - r.start;
  const size_t parts = std::min<size_t>(pool.threads(), regions.size());
  if (parts <= 1) {
    f(size_t{0}, regions.size());
    return;
  }
  std::vector<size_t> bounds(parts + 1, regions.size());
  bounds[0] = 0;
  uint64_t before = 0;
  size_t part = 1;
  for (size_t i = 0; i < regions.size() && part < parts; ++i) {
    while (part < parts && before >= letters * part / parts) bounds[part++] = i;
    before += regions[i].end - regions[i].start;
  }
  pool.run(parts, [&](size_t p) { f(bounds[p], bounds[p + 1]); });
}

}  // namespace

Status scan_records(const PackedGenome& genome, const PresenceTable& table, int window,
                    int percent, WorkerPool& pool, std::vector<RepeatRegion>& regions,
                    uint64_t& flagged, const ProgressHook* progress) {
  const int k = table.k();
  ByteBuffer buffer;
  try {
    buffer.resize(kChunkLetters + static_cast<size_t>(k) - 1);
  } catch (const std::bad_alloc&) {
    return Status::failure("cannot allocate the scan buffer");
  }
  flagged = 0;
  return with_table_lookup(table, [&](const auto& lookup) -> Status {
    using Lookup = std::decay_t<decltype(lookup)>;
    SharedFlagger<Lookup> flagger(lookup, k, table.bit_count(), pool.threads());
    std::vector<RegionSpan> spans;
    RegionTracker tracker(k, window, percent);
    size_t current = SIZE_MAX;
    auto finish_record = [&] {
      if (current == SIZE_MAX) return;
      tracker.finish(spans);
      add_regions(static_cast<uint32_t>(current), spans, regions);
      spans.clear();
    };
    // The threads flag the positions; the regions follow the flags in order.
    Status scanned = for_each_record_chunk(
        genome, buffer, k,
        [&](size_t record, uint64_t offset, const char* data, size_t size) {
          if (record != current) {
            finish_record();
            current = record;
            tracker = RegionTracker(k, window, percent);
          }
          const uint64_t positions = size - static_cast<size_t>(k) + 1;
          for (uint64_t first = 0; first < positions; first += flagger.batch()) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(flagger.batch(), positions - first));
            const uint8_t* flags = flagger.next(pool, data, first, n);
            for (size_t i = 0; i < n; ++i) flagged += flags[i];
            tracker.feed(flags, n, spans);
          }
          if (!spans.empty()) {
            add_regions(static_cast<uint32_t>(current), spans, regions);
            spans.clear();
          }
          if (progress != nullptr && *progress)
            (*progress)(genome.records()[record].start + offset + size, genome.letters());
          return Status{};
        },
        &pool);
    if (!scanned.ok()) return scanned;
    finish_record();
    return Status{};
  });
}

namespace {

// Flags of the oligos that start in [from, from + n) of a record, from the presence table;
// positions whose oligo would run past `limit` (or holds another letter) are not flagged.
void flag_span(const PackedGenome& genome, const PresenceTable& table, const GenomeRecord& record,
               uint64_t from, uint64_t n, uint64_t limit, std::vector<char>& letters,
               std::vector<uint8_t>& flags) {
  const int k = table.k();
  const uint64_t end = std::min(limit, from + n + static_cast<uint64_t>(k) - 1);
  letters.resize(static_cast<size_t>(end - from));
  genome.copy_letters(record.start + from, letters.size(), letters.data());
  flags.assign(static_cast<size_t>(n), 0);
  RollingOligo<true> oligo(k);
  for (size_t p = 0; p < letters.size(); ++p) {
    if (!oligo.push(static_cast<unsigned char>(letters[p]))) continue;
    const size_t start = p + 1 - static_cast<size_t>(k);
    if (start < flags.size()) flags[start] = table.contains(oligo.forward());
  }
}

}  // namespace

void trim_region_edges(const PackedGenome& genome, const PresenceTable& table, int window,
                       int percent, WorkerPool& pool, std::vector<RepeatRegion>& regions) {
  const uint64_t k = static_cast<uint64_t>(table.k());
  const size_t run = static_cast<size_t>(std::max(window / 5, 1));
  const size_t needed = std::max<size_t>((static_cast<size_t>(percent) * run + 99) / 100, 1);
  // The stretch searched at each end: the window that opened or closed the region, and a
  // run beyond it.
  const uint64_t reach = static_cast<uint64_t>(window) + 2 * run;
  for_each_region_part(pool, regions, [&](size_t begin, size_t end_of_part) {
    std::vector<char> letters;
    std::vector<uint8_t> flags;
    for (size_t index = begin; index < end_of_part; ++index) {
      RepeatRegion& region = regions[index];
      const GenomeRecord& record = genome.records()[region.record];
      if (region.end - region.start < k) continue;
      const uint64_t positions = region.end - region.start - k + 1;  // oligos inside the region
      const uint64_t n = std::min(positions, reach);
      // First end: the first flagged oligo that starts a dense run.
      flag_span(genome, table, record, region.start, n, region.end, letters, flags);
      uint64_t first = UINT64_MAX;
      size_t in_run = 0;
      for (size_t p = flags.size(); p-- > 0;) {  // in_run: flags in [p, p + run)
        in_run += flags[p];
        if (p + run < flags.size()) in_run -= flags[p + run];
        if (flags[p] && in_run >= needed) first = p;
      }
      // Last end: the last flagged oligo that ends a dense run.
      const uint64_t tail_from = region.start + positions - n;
      flag_span(genome, table, record, tail_from, n, region.end, letters, flags);
      uint64_t last = UINT64_MAX;
      in_run = 0;
      for (size_t p = 0; p < flags.size(); ++p) {  // in_run: flags in (p - run, p]
        in_run += flags[p];
        if (p >= run) in_run -= flags[p - run];
        if (flags[p] && in_run >= needed) last = p;
      }
      if (first == UINT64_MAX || last == UINT64_MAX) continue;
      const uint64_t start = region.start + first, end = tail_from + last + k;
      if (start < end) {
        region.start = start;
        region.end = end;
      }
    }
  });
}

Status CloudLookup::build(const std::vector<CloudCandidate>& candidates, int k) {
  k_ = k;
  size_t with_cloud = 0;
  for (const CloudCandidate& c : candidates) with_cloud += c.cloud != 0;
  if (with_cloud == 0) return {};
  uint64_t slots = 16;
  while (slots < 2 * with_cloud) slots *= 2;
  if (Status s = resize_or_fail(entries_, slots, "the cloud lookup"); !s.ok()) return s;
  mask_ = slots - 1;
  for (const CloudCandidate& c : candidates) {
    if (c.cloud == 0) continue;
    const uint32_t canonical = canonical_code(c.code, k);
    for (uint64_t slot = hash(canonical) & mask_;; slot = (slot + 1) & mask_) {
      Entry& e = entries_[slot];
      if (e.cloud == 0) {
        e = {canonical, c.cloud};
        break;
      }
      if (e.code == canonical) break;
    }
  }
  return {};
}

void name_regions(const PackedGenome& genome, const CloudLookup& clouds, size_t cloud_count,
                  WorkerPool& pool, std::vector<RepeatRegion>& regions) {
  const int k = clouds.k();
  for_each_region_part(pool, regions, [&](size_t begin, size_t end) {
    std::vector<char> letters;
    std::vector<uint32_t> codes;  // of the region's oligos
    // Votes per cloud, and the clouds that have any, to clear them after each region.
    std::vector<uint64_t> votes(cloud_count + 1, 0);
    std::vector<int32_t> voted;
    for (size_t index = begin; index < end; ++index) {
      RepeatRegion& region = regions[index];
      const uint64_t length = region.end - region.start;
      letters.resize(static_cast<size_t>(length));
      genome.copy_letters(genome.records()[region.record].start + region.start,
                          static_cast<size_t>(length), letters.data());
      // The lookups of a large table are prefetched a few oligos ahead.
      codes.clear();
      for_each_canonical_window(letters.data(), letters.size(), k,
                                [&](size_t, uint32_t canonical) { codes.push_back(canonical); });
      constexpr size_t kAhead = 16;
      for (size_t i = 0; i < codes.size(); ++i) {
        if (i + kAhead < codes.size()) clouds.prefetch(codes[i + kAhead]);
        const int32_t cloud = clouds.cloud_of_canonical(codes[i]);
        if (cloud == 0) continue;
        if (votes[static_cast<size_t>(cloud)]++ == 0) voted.push_back(cloud);
      }
      region.cloud = 0;
      uint64_t best = 0;
      for (int32_t cloud : voted) {
        const uint64_t n = votes[static_cast<size_t>(cloud)];
        if (n > best || (n == best && cloud < region.cloud)) {
          best = n;
          region.cloud = cloud;
        }
        votes[static_cast<size_t>(cloud)] = 0;
      }
      voted.clear();
    }
  });
}

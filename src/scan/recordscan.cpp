// Scanning the records of the in-memory genome.
#include "scan/recordscan.h"

#include <algorithm>

#include "core/largetable.h"
#include "core/oligocode.h"
#include "io/packedstretch.h"
#include "scan/evidence.h"
#include "scan/pairedtable.h"
#include "scan/positionflags.h"
#include "scan/regionends.h"
#include "scan/regions.h"

namespace {

constexpr size_t kChunkLetters = size_t{1} << 20;

void add_regions(uint32_t record, const std::vector<RegionSpan>& spans,
                 std::vector<RepeatRegion>& regions) {
  // A span runs from the number of its first oligo (from 1) to the offset of its last
  // letter (from 0).
  for (const RegionSpan& span : spans)
    regions.push_back(
        {record, static_cast<uint64_t>(span.start - 1), static_cast<uint64_t>(span.end + 1), 0});
}

// The chunk loop shared by both ways of calling regions: the pool's threads flag the
// positions of each chunk of a record, read from the genome's words, and `calls` follows
// the flags in order, record by record: calls.positions(letters, n, flags, spans) for
// every batch of n positions whose windows the stretch `letters` holds,
// calls.finish(spans) at the end of a record, which also readies `calls` for the next; the
// spans settled go to `regions`.
// The flags come from the paired table where one is given, with the member bit beside the
// table's (the segmentation), else from the table alone.
template <class Calls>
Status call_regions(const PackedGenome& genome, const PresenceTable& table,
                    const PairedTable* paired, WorkerPool& pool, Calls& calls,
                    std::vector<RepeatRegion>& regions, uint64_t& flagged,
                    const ProgressHook* progress) {
  const int k = table.k();
  flagged = 0;
  auto scan = [&](const auto& lookup, uint64_t table_bits) -> Status {
    using Lookup = std::decay_t<decltype(lookup)>;
    SharedFlagger<Lookup, PackedStretch> flagger(lookup, k, table_bits, pool.threads());
    std::vector<RegionSpan> spans;
    size_t current = SIZE_MAX;
    auto finish_record = [&] {
      if (current == SIZE_MAX) return;
      calls.finish(spans);
      add_regions(static_cast<uint32_t>(current), spans, regions);
      spans.clear();
    };
    Status scanned = for_each_record_stretch(
        genome, kChunkLetters + static_cast<size_t>(k) - 1, k,
        [&](size_t record, uint64_t offset, const PackedStretch& letters) {
          if (record != current) {
            finish_record();
            current = record;
          }
          const uint64_t positions = letters.size - static_cast<size_t>(k) + 1;
          for (uint64_t first = 0; first < positions; first += flagger.batch()) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(flagger.batch(), positions - first));
            const uint8_t* flags = flagger.next(pool, letters, first, n);
            for (size_t i = 0; i < n; ++i) flagged += flags[i] & kTableFlag;
            calls.positions(
                letters.part(static_cast<size_t>(first), n + static_cast<size_t>(k) - 1), n, flags,
                spans);
          }
          if (!spans.empty()) {
            add_regions(static_cast<uint32_t>(current), spans, regions);
            spans.clear();
          }
          if (progress != nullptr && *progress)
            (*progress)(genome.records()[record].start + offset + letters.size, genome.letters());
          return Status{};
        });
    if (!scanned.ok()) return scanned;
    finish_record();
    return Status{};
  };
  return with_scan_lookup(table, paired, scan);
}

// The window rule, restarted with every record.
class WindowCalls {
 public:
  WindowCalls(int k, int window, int percent)
      : k_(k), window_(window), percent_(percent), tracker_(k, window, percent) {}
  void positions(const PackedStretch&, size_t n, const uint8_t* flags,
                 std::vector<RegionSpan>& out) {
    tracker_.feed(flags, n, out);
  }
  void finish(std::vector<RegionSpan>& out) {
    tracker_.finish(out);
    tracker_ = RegionTracker(k_, window_, percent_);
  }

 private:
  int k_, window_, percent_;
  RegionTracker tracker_;
};

// The segmentation, restarted with every record.
class SegmentCalls {
 public:
  SegmentCalls(int k, const CloudLookup* members, const SegmentModel& model, WorkerPool& pool,
               BitTable* member_positions)
      : pool_(pool),
        marker_(k, members, pool.threads()),
        tracker_(k, model),
        member_positions_(member_positions) {}
  void positions(const PackedStretch& letters, size_t n, const uint8_t* flags,
                 std::vector<RegionSpan>& out) {
    const uint8_t* evidence = marker_.mark(pool_, letters, n, flags);
    if (member_positions_ != nullptr)
      keep_member_positions(pool_, evidence, letters.from, n, *member_positions_);
    tracker_.feed(evidence, n, out);
  }
  void finish(std::vector<RegionSpan>& out) { tracker_.finish(out); }

 private:
  WorkerPool& pool_;
  EvidenceMarker marker_;
  SegmentTracker tracker_;
  BitTable* member_positions_;
};

// Evidence of stretches spread evenly over the genome, for fitting the background: at up
// to kSampleStretches places, kSampleLetters letters (or the letters up to the next place,
// in a small genome), from one record or, where records are short (a fragmented
// assembly), from the records that follow, each its own stretch.
Status sample_evidence(const PackedGenome& genome, const PresenceTable& table,
                       const PairedTable* paired, const CloudLookup& members, WorkerPool& pool,
                       std::vector<std::vector<uint8_t>>& stretches) {
  constexpr uint64_t kSampleStretches = 64;
  constexpr size_t kSampleLetters = size_t{1} << 18;
  const int k = table.k();
  EvidenceMarker marker(k, paired != nullptr ? nullptr : &members, pool.threads());
  auto sample = [&](const auto& lookup, uint64_t table_bits) -> Status {
    using Lookup = std::decay_t<decltype(lookup)>;
    SharedFlagger<Lookup, PackedStretch> flagger(lookup, k, table_bits, pool.threads());
    const uint64_t step = std::max<uint64_t>(genome.letters() / kSampleStretches, 1);
    const uint64_t per_place = std::min<uint64_t>(kSampleLetters, step);
    const std::vector<GenomeRecord>& records = genome.records();
    size_t record = 0;
    for (uint64_t at = 0; at < genome.letters(); at += step) {
      while (record < records.size() && records[record].start + records[record].length <= at)
        ++record;
      uint64_t from = at;
      for (uint64_t taken = 0, r = record; taken < per_place && r < records.size(); ++r) {
        const GenomeRecord& rec = records[static_cast<size_t>(r)];
        from = std::max(from, rec.start);
        const size_t size = static_cast<size_t>(
            std::min<uint64_t>(per_place - taken, rec.start + rec.length - from));
        taken += size;
        if (size < static_cast<size_t>(k)) continue;
        const PackedStretch letters{&genome, from, size};
        const size_t n = size - static_cast<size_t>(k) + 1;
        const uint8_t* flags = flagger.next(pool, letters, 0, n);
        const uint8_t* evidence = marker.mark(pool, letters, n, flags);
        try {
          stretches.emplace_back(evidence, evidence + n);
        } catch (const std::bad_alloc&) {
          return Status::failure("cannot allocate the sample of the genome");
        }
      }
    }
    return Status{};
  };
  return with_scan_lookup(table, paired, sample);
}

// True when `bytes` more fit within the most memory the job has held so far (the scan's
// own buffers, a few MiB, come on top).
bool keeps_the_peak(uint64_t bytes) {
  const uint64_t now = resident_bytes(), peak = peak_resident_bytes();
  return now > 0 && now + bytes <= peak;
}

}  // namespace

Status scan_records(const PackedGenome& genome, const PresenceTable& table, int window, int percent,
                    WorkerPool& pool, std::vector<RepeatRegion>& regions, uint64_t& flagged,
                    const ProgressHook* progress) {
  WindowCalls calls(table.k(), window, percent);
  return call_regions(genome, table, nullptr, pool, calls, regions, flagged, progress);
}

Status segment_records(const PackedGenome& genome, const PresenceTable& table,
                       const CloudLookup& members, WorkerPool& pool,
                       std::vector<RepeatRegion>& regions, uint64_t& flagged, SegmentModel& model,
                       const ProgressHook* progress, MemberReading reading,
                       BitTable* member_positions) {
  PairedTable paired;
  bool pair = reading == MemberReading::paired ||
                    (reading == MemberReading::paired_within_the_peak &&
                     keeps_the_peak(2 * table.bits().word_count() * sizeof(uint64_t)));
  if (pair) {
    // Where it is only asked for within the peak, a table that cannot be had leaves the
    // members to be looked up.
    if (Status built = paired.build(table, members, pool); !built.ok()) {
      if (reading == MemberReading::paired) return built;
      paired = PairedTable();
      pair = false;
    }
  }
  const PairedTable* used = pair ? &paired : nullptr;
  // By default the member positions are kept only where they too fit within the peak,
  // after the paired table, which saves the scan more.
  if (member_positions != nullptr && reading == MemberReading::paired_within_the_peak &&
      !keeps_the_peak(member_positions->word_count() * sizeof(uint64_t))) {
    *member_positions = BitTable();
    member_positions = nullptr;
  }
  std::vector<std::vector<uint8_t>> sample;
  if (Status sampled = sample_evidence(genome, table, used, members, pool, sample); !sampled.ok())
    return sampled;
  model = fit_background(sample, table.k(), SegmentModel{});
  sample = {};
  SegmentCalls calls(table.k(), pair ? nullptr : &members, model, pool, member_positions);
  return call_regions(genome, table, used, pool, calls, regions, flagged, progress);
}

namespace {

// Flags of the oligos that start in [from, from + n) of a record, from the presence table;
// positions whose oligo would run past `limit` (or holds another letter) are not flagged.
void flag_span(const PackedGenome& genome, const PresenceTable& table, const GenomeRecord& record,
               uint64_t from, uint64_t n, uint64_t limit, std::vector<uint8_t>& flags) {
  const int k = table.k();
  const uint64_t end = std::min(limit, from + n + static_cast<uint64_t>(k) - 1);
  flags.assign(static_cast<size_t>(n), 0);
  const PackedStretch letters{&genome, record.start + from, static_cast<size_t>(end - from)};
  for_each_valid_window(letters, k, [&](size_t start, uint32_t forward) {
    if (start < flags.size()) flags[start] = table.contains(forward);
  });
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
    std::vector<uint8_t> flags;
    for (size_t index = begin; index < end_of_part; ++index) {
      RepeatRegion& region = regions[index];
      const GenomeRecord& record = genome.records()[region.record];
      if (region.end - region.start < k) continue;
      const uint64_t positions = region.end - region.start - k + 1;  // oligos inside the region
      const uint64_t n = std::min(positions, reach);
      // First end: the first flagged oligo that starts a dense run.
      flag_span(genome, table, record, region.start, n, region.end, flags);
      uint64_t first = UINT64_MAX;
      size_t in_run = 0;
      for (size_t p = flags.size(); p-- > 0;) {  // in_run: flags in [p, p + run)
        in_run += flags[p];
        if (p + run < flags.size()) in_run -= flags[p + run];
        if (flags[p] && in_run >= needed) first = p;
      }
      // Last end: the last flagged oligo that ends a dense run.
      const uint64_t tail_from = region.start + positions - n;
      flag_span(genome, table, record, tail_from, n, region.end, flags);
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

void refine_region_ends(const PackedGenome& genome, const CloudLookup& clouds, WorkerPool& pool,
                        std::vector<RepeatRegion>& regions) {
  const size_t k = static_cast<size_t>(clouds.k());
  for_each_region_part(pool, regions, [&](size_t begin, size_t end) {
    std::vector<char> letters;
    std::vector<int> log_counts;  // of the oligos at an end, from the end inward
    // The overhang of one end: `letters` are the end's, in the genome's order, and
    // `outward` tells whether the end is their last letter (else their first).
    auto overhang = [&](bool outward) -> size_t {
      const size_t n = letters.size(), oligos = n - k + 1;
      log_counts.assign(oligos, -1);
      for_each_canonical_window(letters.data(), n, static_cast<int>(k), [&](size_t at, uint32_t c) {
        log_counts[outward ? oligos - 1 - at : at] = clouds.log_count_of_canonical(c);
      });
      const size_t by_counts = chance_overhang(log_counts.data(), oligos, clouds.least_log_count());
      if (!outward) std::reverse(letters.begin(), letters.end());  // the period reads either way
      return by_counts + periodic_overhang(letters.data(), n - by_counts, k);
    };
    for (size_t index = begin; index < end; ++index) {
      RepeatRegion& region = regions[index];
      const uint64_t record_start = genome.records()[region.record].start;
      // Two oligos' worth at each end: the overhang, which the last oligo holds, and room
      // before it for the counts to fall and for a tail to show its period.
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(region.end - region.start, 2 * k));
      if (n < k) continue;
      letters.resize(n);
      genome.copy_letters(record_start + region.end - n, n, letters.data());
      const size_t after = overhang(true);
      genome.copy_letters(record_start + region.start, n, letters.data());
      const size_t before = overhang(false);
      if (region.end - region.start >= before + after + k) {
        region.start += before;
        region.end -= after;
      }
    }
  });
}

// Searching the genome against the consensus library.
#include "library/librarysearch.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "core/oligocode.h"
#include "library/chainalignment.h"
#include "library/seedchains.h"

namespace {

// A chain whose letters are this share or more in hits already is not aligned.
constexpr std::pair<uint64_t, uint64_t> kMostAlignedShare = {4, 5};
// The genome is searched in pieces of kPiece letters, each read with kOverlap letters on
// either side; a piece keeps the chains that begin in it.
constexpr uint64_t kPiece = uint64_t{1} << 20, kOverlap = 8192;

Status out_of_memory() {
  return Status::out_of_memory("out of memory searching the genome against the library");
}

// One piece of one record: its letters, read once, then its chains found and aligned.
class PieceSearch {
 public:
  PieceSearch(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
              const SeedIndex& index, SearchArea area)
      : genome_(genome),
        area_(area),
        finder_(index, library.size()),
        aligner_(library, index.seeds()) {}

  // Searches letters [own_from, own_to) of record `record` (the chains that begin there).
  // False when the aligner cannot have its memory.
  [[nodiscard]] bool search(uint32_t record, uint64_t own_from, uint64_t own_to,
                            const std::vector<RepeatRegion>& regions, std::vector<LibraryHit>& out) {
    const GenomeRecord& r = genome_.records()[record];
    from_ = own_from > kOverlap ? own_from - kOverlap : 0;
    const uint64_t to = std::min(r.length, own_to + kOverlap);
    letters_.resize(static_cast<size_t>(to - from_));
    genome_.copy_codes(r.start + from_, letters_.size(), reinterpret_cast<uint8_t*>(letters_.data()));
    mark_regions(record, regions);
    std::vector<Chain>& chains = finder_.find(letters_, in_region_);
    // The chains of most seeds first: a copy of a family with subfamilies in the library
    // chains on each of them, and one alignment, to the consensus it follows best, will do.
    std::sort(chains.begin(), chains.end(), [](const Chain& a, const Chain& b) {
      return a.seeds != b.seeds ? a.seeds > b.seeds
             : a.first != b.first ? a.first < b.first
                                  : a.entry < b.entry;
    });
    aligned_.assign(letters_.size(), 0);
    for (const Chain& c : chains) {
      if (from_ + c.first < own_from || from_ + c.first >= own_to) continue;
      const uint64_t span = c.genome_end() - c.first;
      const auto begin = aligned_.begin() + static_cast<std::ptrdiff_t>(c.first);
      const uint64_t done = static_cast<uint64_t>(
          std::count(begin, begin + static_cast<std::ptrdiff_t>(span), uint8_t{1}));
      if (done * kMostAlignedShare.second >= span * kMostAlignedShare.first) continue;
      std::optional<ChainAlignment> found;
      if (!aligner_.align(letters_, across_piece_ends(c, own_from, own_to), found)) return false;
      if (!found) continue;
      out.push_back(hit_of(record, c, *found));
      std::fill(aligned_.begin() + static_cast<std::ptrdiff_t>(found->start),
                aligned_.begin() + static_cast<std::ptrdiff_t>(found->end), 1);
    }
    return true;
  }

 private:
  // A chain cut near the ends of the piece's own letters: the chain on the other side of
  // the cut may begin in the next piece (or have begun in the one before), which cuts the
  // copy's chains where its own letters begin, and not where this piece did. Its
  // alignment is widened there as at any other end.
  Chain across_piece_ends(const Chain& c, uint64_t own_from, uint64_t own_to) const {
    constexpr uint64_t kReach = kChainSegment + static_cast<uint64_t>(kChainGap);
    Chain out = c;
    if (out.cut_at_end && from_ + c.genome_end() + kReach >= own_to) out.cut_at_end = false;
    if (out.cut_at_start && from_ + c.first < own_from + kReach) out.cut_at_start = false;
    return out;
  }

  // Positions of the piece outside the search's area take no seed: outside the regions,
  // the scan found them already; inside, they are the regions to be named.
  void mark_regions(uint32_t record, const std::vector<RepeatRegion>& regions) {
    const uint8_t in_region = area_ == SearchArea::outside_regions ? 1 : 0;
    in_region_.assign(letters_.size(), 1 - in_region);
    const uint64_t to = from_ + letters_.size();
    auto it = std::lower_bound(regions.begin(), regions.end(), std::make_pair(record, from_),
                               [](const RepeatRegion& a, std::pair<uint32_t, uint64_t> b) {
                                 return a.record != b.first ? a.record < b.first : a.end <= b.second;
                               });
    for (; it != regions.end() && it->record == record && it->start < to; ++it) {
      const uint64_t a = std::max(it->start, from_) - from_, b = std::min(it->end, to) - from_;
      std::fill(in_region_.begin() + static_cast<std::ptrdiff_t>(a),
                in_region_.begin() + static_cast<std::ptrdiff_t>(b), in_region);
    }
  }

  LibraryHit hit_of(uint32_t record, const Chain& c, const ChainAlignment& a) const {
    LibraryHit hit;
    hit.record = record;
    hit.start = from_ + a.start;
    hit.end = from_ + a.end;
    hit.entry = c.entry;
    hit.reverse = c.reverse;
    hit.consensus_start = a.consensus_start;
    hit.consensus_end = a.consensus_end;
    hit.score = a.score;
    hit.matches = a.matches;
    hit.columns = a.columns;
    hit.kimura = a.kimura;
    return hit;
  }

  const PackedGenome& genome_;
  SearchArea area_;
  ChainFinder finder_;
  ChainAligner aligner_;
  uint64_t from_ = 0;  // the piece's first letter in the record
  std::vector<char> letters_;  // letter codes 0 to 4
  std::vector<uint8_t> in_region_;  // 1 where no seed is taken
  std::vector<uint8_t> aligned_;  // letters of the piece in a hit already
};

// A stretch of a record that one worker searches at a time.
struct Piece {
  uint32_t record;
  uint64_t from, to;
};

// The pieces of the genome that the search seeds in: every piece of every record outside
// the regions, or only the pieces that hold a region inside them (the regions to be named
// are few).
std::vector<Piece> pieces_to_search(const PackedGenome& genome,
                                    const std::vector<RepeatRegion>& regions, SearchArea area) {
  std::vector<Piece> pieces;
  const std::vector<GenomeRecord>& records = genome.records();
  if (area == SearchArea::outside_regions) {
    for (size_t r = 0; r < records.size(); ++r)
      for (uint64_t from = 0; from < records[r].length; from += kPiece)
        pieces.push_back({static_cast<uint32_t>(r), from, std::min(records[r].length, from + kPiece)});
    return pieces;
  }
  for (const RepeatRegion& region : regions) {
    const uint64_t from = region.start / kPiece * kPiece;
    for (uint64_t at = from; at < region.end; at += kPiece)
      if (pieces.empty() || pieces.back().record != region.record || pieces.back().from < at)
        pieces.push_back({region.record, at, std::min(records[region.record].length, at + kPiece)});
  }
  return pieces;
}

// search_library() but for running out of memory, which fails by std::bad_alloc.
Status search_pieces(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                     const std::vector<RepeatRegion>& regions, WorkerPool& pool,
                     std::vector<LibraryHit>& hits, SearchArea area, SearchSeeds seeds,
                     const ProgressHook* progress) {
  const SeedIndex index(library, seeds);
  if (index.empty()) return {};
  const std::vector<Piece> pieces = pieces_to_search(genome, regions, area);
  std::vector<std::vector<LibraryHit>> found(pieces.size());
  const size_t batches = std::min<size_t>(pieces.size(), size_t{pool.threads()} * 8);
  // Once the aligner has failed, the other batches stop at their next piece.
  std::atomic<bool> failed{false};
  // Letters searched so far, told to `progress` by whichever worker finds it free: the
  // others go on rather than wait.
  std::atomic<uint64_t> searched{0};
  uint64_t total = 0;
  for (const Piece& piece : pieces) total += piece.to - piece.from;
  std::mutex telling;
  pool.run(batches, [&](size_t batch) {
    PieceSearch search(genome, library, index, area);
    const auto [first, last] = part_range(pieces.size(), batches, batch);
    for (uint64_t i = first; i < last && !failed.load(std::memory_order_relaxed); ++i) {
      if (!search.search(pieces[i].record, pieces[i].from, pieces[i].to, regions, found[i]))
        failed.store(true, std::memory_order_relaxed);
      searched += pieces[i].to - pieces[i].from;
      if (progress != nullptr && *progress && telling.try_lock()) {
        (*progress)(searched.load(), total);
        telling.unlock();
      }
    }
  });
  if (failed.load()) return out_of_memory();
  for (std::vector<LibraryHit>& piece : found) hits.insert(hits.end(), piece.begin(), piece.end());
  std::sort(hits.begin(), hits.end(), [](const LibraryHit& a, const LibraryHit& b) {
    return a.record != b.record ? a.record < b.record
           : a.start != b.start ? a.start < b.start
           : a.end != b.end     ? a.end < b.end
           : a.score != b.score ? a.score > b.score
                                : a.entry < b.entry;
  });
  return {};
}

}  // namespace

Status search_library(const PackedGenome& genome, const std::vector<FamilyConsensus>& library,
                      const std::vector<RepeatRegion>& regions, WorkerPool& pool,
                      std::vector<LibraryHit>& hits, SearchArea area, SearchSeeds seeds,
                      const ProgressHook* progress) {
  hits.clear();
  try {
    // The pool throws here the std::bad_alloc of a worker.
    return search_pieces(genome, library, regions, pool, hits, area, seeds, progress);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

void add_library_hits(const std::vector<LibraryHit>& alignments, size_t first_new,
                      std::vector<RepeatRegion>& regions) {
  std::vector<RepeatRegion> merged;
  merged.reserve(regions.size() + alignments.size() - first_new);
  size_t r = 0, h = first_new;
  auto before = [&](const RepeatRegion& a, const LibraryHit& b) {
    return a.record != b.record ? a.record < b.record : a.start <= b.start;
  };
  auto score = [&](int32_t alignment) { return alignments[static_cast<size_t>(alignment)].score; };
  while (r < regions.size() || h < alignments.size()) {
    RepeatRegion next;
    if (h == alignments.size() || (r < regions.size() && before(regions[r], alignments[h]))) {
      next = regions[r++];
    } else {
      next.record = alignments[h].record, next.start = alignments[h].start;
      next.end = alignments[h].end;
      next.alignment = static_cast<int32_t>(h++);
    }
    const bool joins = !merged.empty() && merged.back().record == next.record &&
                       next.start <= merged.back().end;
    if (!joins) {
      merged.push_back(next);
      continue;
    }
    RepeatRegion& into = merged.back();
    into.end = std::max(into.end, next.end);
    if (next.alignment >= 0 && (into.alignment < 0 || score(next.alignment) > score(into.alignment)))
      into.alignment = next.alignment;
  }
  regions = std::move(merged);
}

Status drop_entries_aligned_within(std::vector<FamilyConsensus>& library,
                                   const std::vector<FamilyConsensus>& given, size_t& dropped) {
  dropped = 0;
  if (given.empty() || library.empty()) return {};
  const SeedIndex index(given);
  ChainFinder finder(index, given.size());
  ChainAligner aligner(given);
  std::vector<char> letters;
  std::vector<uint8_t> skipped;
  std::vector<char> within(library.size(), 0), covered;
  for (size_t e = 0; e < library.size(); ++e) {
    const std::string& sequence = library[e].sequence;
    letters.resize(sequence.size());
    for (size_t i = 0; i < sequence.size(); ++i)
      letters[i] = static_cast<char>(kLetterCode[static_cast<unsigned char>(sequence[i])]);
    skipped.assign(letters.size(), 0);
    // Every letter an alignment covers: a consensus of a tandem array of a given
    // satellite's unit aligns to it once a unit, one of two families (a chimera of the
    // consensi built here) to each of them.
    covered.assign(letters.size(), 0);
    for (const Chain& c : finder.find(letters, skipped)) {
      std::optional<ChainAlignment> found;
      if (!aligner.align(letters, c, found)) return out_of_memory();
      if (found)
        std::fill(covered.begin() + static_cast<std::ptrdiff_t>(found->start),
                  covered.begin() + static_cast<std::ptrdiff_t>(found->end), char{1});
    }
    const auto held = static_cast<double>(std::count(covered.begin(), covered.end(), char{1}));
    within[e] = held >= kLeastCoveredShare * static_cast<double>(sequence.size());
  }
  size_t kept = 0;
  for (size_t e = 0; e < library.size(); ++e)
    if (!within[e]) {
      if (kept != e) library[kept] = std::move(library[e]);
      ++kept;
    }
  dropped = library.size() - kept;
  library.resize(kept);
  return {};
}

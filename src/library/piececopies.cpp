// Finding copies of pieces of consensus in the genome.
#include "library/piececopies.h"

#include <algorithm>
#include <cstdlib>

#include "clouds/families.h"
#include "core/oligocode.h"
#include "core/oligoindex.h"

namespace {

// Copies of one place lie this close to each other.
constexpr int64_t kSamePlace = 100;

// An oligo of a piece: the piece, its first letter in it, and whether it reads as the
// reverse complement of its canonical code.
struct PieceOligo {
  uint32_t code = 0;
  uint32_t piece = 0;
  uint32_t offset = 0;
  bool flipped = false;
};

// The `tickets` copies of the least tickets seen, a max-heap, each ticket once.
void keep_copy(std::vector<PieceCopy>& kept, const PieceCopy& copy, size_t tickets) {
  // Most hits of a piece of many copies come after its tickets are full, and lose.
  if (kept.size() == tickets && copy.ticket > kept.front().ticket) return;
  for (PieceCopy& held : kept)
    if (held.ticket == copy.ticket) {
      if (copy < held) held = copy;  // the heap's order is by ticket alone: it stands
      return;
    }
  auto by_ticket = [](const PieceCopy& a, const PieceCopy& b) { return a.ticket < b.ticket; };
  if (kept.size() == tickets) {
    if (copy.ticket >= kept.front().ticket) return;
    std::pop_heap(kept.begin(), kept.end(), by_ticket);
    kept.pop_back();
  }
  kept.push_back(copy);
  std::push_heap(kept.begin(), kept.end(), by_ticket);
}

// The oligos of every piece (but simple sequence), looked up once however many pieces
// hold one: the index gives a code's place, whose pieces' oligos are oligos[first[place]]
// to oligos[first[place + 1]].
struct PieceOligos {
  std::vector<PieceOligo> oligos;
  std::vector<uint32_t> first;
  OligoIndex index{0};

  PieceOligos(const std::vector<std::string>& pieces, int k) {
    for (size_t e = 0; e < pieces.size(); ++e)
      for_each_valid_window(pieces[e].data(), pieces[e].size(), k,
                            [&](size_t at, uint32_t code) {
                              if (!simple_unit(code, k).empty()) return;
                              const uint32_t canonical = canonical_code(code, k);
                              oligos.push_back({canonical, static_cast<uint32_t>(e),
                                                static_cast<uint32_t>(at), canonical != code});
                            });
    std::sort(oligos.begin(), oligos.end(), [](const PieceOligo& a, const PieceOligo& b) {
      return a.code != b.code ? a.code < b.code : a.piece != b.piece ? a.piece < b.piece : a.offset < b.offset;
    });
    index = OligoIndex(oligos.size());
    for (size_t i = 0; i < oligos.size(); ++i)
      if (i == 0 || oligos[i].code != oligos[i - 1].code) {
        index.insert(oligos[i].code, static_cast<int32_t>(first.size()));
        first.push_back(static_cast<uint32_t>(i));
      }
    first.push_back(static_cast<uint32_t>(oligos.size()));
  }
};

// The copy of a piece that the oligo `o` of it, seen at `at` of `record` (`reverse` when
// the window reads as the reverse complement of its canonical code), stands for.
PieceCopy piece_copy(const PieceOligo& o, uint32_t record, uint64_t at, bool reverse, int k) {
  PieceCopy copy;
  // The copy lies on the strand where the oligo reads as it does in the piece.
  copy.oligo = {o.piece, record, at, reverse != o.flipped};
  copy.offset = o.offset;
  copy.piece_at = copy.oligo.reverse ? static_cast<int64_t>(at) + k - 1 + copy.offset
                                      : static_cast<int64_t>(at) - copy.offset;
  copy.ticket = mixed(mixed(o.piece) ^ (uint64_t{record} << 41) ^
                      (static_cast<uint64_t>(copy.piece_at >> 4) << 1) ^
                      uint64_t{copy.oligo.reverse});
  return copy;
}

// Up to `most` of the copies kept, in the order of their tickets, each a distinct place.
std::vector<PieceCopy> distinct_copies(std::vector<PieceCopy>& kept, size_t most) {
  std::sort(kept.begin(), kept.end());
  std::vector<PieceCopy> picked;
  for (const PieceCopy& c : kept) {
    if (picked.size() == most) break;
    const bool seen = std::any_of(picked.begin(), picked.end(), [&](const PieceCopy& d) {
      return d.oligo.record == c.oligo.record && d.oligo.reverse == c.oligo.reverse &&
             std::abs(d.piece_at - c.piece_at) < kSamePlace;
    });
    if (!seen) picked.push_back(c);
  }
  return picked;
}

}  // namespace

Status find_piece_copies(const PackedGenome& genome, const std::vector<std::string>& pieces,
                         int k, size_t most, WorkerPool& pool,
                         std::vector<std::vector<PieceCopy>>& copies) {
  // Copies are picked by the hash of where they lie (their tickets), four times as many
  // kept a part before the pick as it takes.
  const size_t tickets = 4 * most;
  const PieceOligos anchors(pieces, k);
  std::vector<std::vector<std::vector<PieceCopy>>> parts(
      pool.threads(), std::vector<std::vector<PieceCopy>>(pieces.size()));
  if (Status s = for_each_oligo_hit(
          genome, anchors.index, k, pool,
          [&](size_t part, uint32_t record, uint64_t at, int32_t place, bool reverse) {
            const auto p = static_cast<size_t>(place);
            for (uint32_t i = anchors.first[p]; i < anchors.first[p + 1]; ++i) {
              const PieceOligo& o = anchors.oligos[i];
              keep_copy(parts[part][o.piece], piece_copy(o, record, at, reverse, k), tickets);
            }
          });
      !s.ok())
    return s;
  copies.assign(pieces.size(), {});
  for (size_t e = 0; e < pieces.size(); ++e) {
    std::vector<PieceCopy> kept;
    for (auto& part : parts) kept.insert(kept.end(), part[e].begin(), part[e].end());
    copies[e] = distinct_copies(kept, most);
  }
  return {};
}


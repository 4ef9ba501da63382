// The library's consensus and search on small sequences made from any bytes: copies of an
// element, each with the substitutions, insertions and deletions the input asks for, some
// letters ambiguity codes. The consensus must hold only A, C, G, T and N; the search of a
// genome made of the copies against it must give the same hits on one thread and on
// three, each within its record and its entry.
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "fuzz_input.h"
#include "library/copyconsensus.h"
#include "library/librarysearch.h"

namespace {

constexpr char kLetters[] = "ACGTACGTACGTACGTACGTACGTACGTNRYB";

using Input = fuzzing::ByteReader;

std::string element_of(Input& in) {
  std::string element;
  const size_t length = 20 + in.next() % 200;
  while (element.size() < length && !in.done()) element += kLetters[in.next() % 32];
  return element;
}

// A copy of the element: each byte of the input edits it at a place (a substitution, an
// insertion or a deletion) until a byte of 0 ends the copy.
std::string copy_of(const std::string& element, Input& in) {
  std::string copy = element;
  for (uint8_t b = in.next(); b != 0 && !copy.empty(); b = in.next()) {
    const size_t at = (b * 31u + in.next()) % copy.size();
    switch (b % 3) {
      case 0:
        copy[at] = kLetters[in.next() % 32];
        break;
      case 1:
        copy.insert(at, 1, kLetters[in.next() % 32]);
        break;
      default:
        copy.erase(at, 1);
        break;
    }
  }
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile file("genome");
  if (size > 4000) return 0;
  Input in{data, size};
  const std::string element = element_of(in);
  if (element.empty()) return 0;
  std::vector<std::string> copies;
  const size_t n = 2 + in.next() % 7;
  while (copies.size() < n) copies.push_back(copy_of(element, in));
  bool open[2];
  const std::string consensus = aligned_consensus(copies, open);
  if (consensus.find_first_not_of("ACGTN") != std::string::npos) __builtin_trap();
  std::vector<FamilyConsensus> library(1);
  library[0].sequence = consensus.size() >= 20 ? consensus : element;
  // The genome: the copies, apart, on both strands, in two records.
  std::string text = ">one\n";
  for (size_t i = 0; i < copies.size(); ++i) {
    if (i == copies.size() / 2) text += "\n>two\n";
    text += "TTGACCATGCAGTCAGGATC" + (i % 2 ? reverse_complement_letters(copies[i]) : copies[i]);
  }
  text += "\n";
  file.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  PackedGenome genome;
  if (!genome.read(file.path()).ok()) return 0;
  WorkerPool one(1), three(3);
  std::vector<LibraryHit> hits, again;
  if (!search_library(genome, library, {}, one, hits).ok() ||
      !search_library(genome, library, {}, three, again).ok())
    __builtin_trap();
  if (hits.size() != again.size()) __builtin_trap();
  for (size_t i = 0; i < hits.size(); ++i) {
    const LibraryHit& h = hits[i];
    const LibraryHit& g = again[i];
    if (h.record != g.record || h.start != g.start || h.end != g.end || h.score != g.score ||
        h.reverse != g.reverse)
      __builtin_trap();
    if (h.record >= genome.records().size() || h.start >= h.end ||
        h.end > genome.records()[h.record].length || h.entry != 0 ||
        h.consensus_start >= h.consensus_end || h.consensus_end > library[0].sequence.size())
      __builtin_trap();
  }
  return 0;
}

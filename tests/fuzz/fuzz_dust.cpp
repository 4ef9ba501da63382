// The low-complexity (DUST) scanner on genomes made from any bytes: the result must not
// depend on the number of threads, every stretch must lie in its record, in order, apart
// from the others, begin and end on A, C, G or T and (but for gaps the linker closed) hold
// no other letter, and adding the stretches to regions must keep them sorted, apart, and
// every base of both.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "scan/lowcomplexity.h"

namespace {

// Letters from the bytes, mostly A, C, G, T and often repeated (so that low-complexity
// stretches arise), a new record now and then.
std::string genome_text(const uint8_t* data, size_t size) {
  static constexpr char kLetters[] = "AACCGGTTACGTNacg";
  std::string text = ">r0\n";
  int records = 1;
  char last = 'A';
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xFF && records < 8) {
      text += "\n>r" + std::to_string(records++) + "\n";
      continue;
    }
    // A byte below 0x60 repeats the last letter a few times: runs and short units.
    if (b < 0x60) {
      text.append(1 + b % 6, last);
      continue;
    }
    last = kLetters[b & 15];
    text += last;
    if (b & 0x10) text += "AC";  // a dinucleotide unit
  }
  return text + "\n";
}

bool is_base(char c) {
  return c == 'A' || c == 'C' || c == 'G' || c == 'T';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile file("genome");
  if (size > 20000) return 0;
  const std::string text = genome_text(data, size);
  file.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  PackedGenome genome;
  if (!genome.read(file.path()).ok()) return 0;
  WorkerPool one(1), three(3);
  LowComplexityRule rule;
  if (size > 0) rule.linker = 1 + data[0] % 4;
  const std::vector<RepeatRegion> low = find_low_complexity(genome, one, rule);
  const std::vector<RepeatRegion> again = find_low_complexity(genome, three, rule);
  if (low.size() != again.size()) __builtin_trap();
  std::string letters;
  for (size_t i = 0; i < low.size(); ++i) {
    const RepeatRegion& r = low[i];
    if (r.record != again[i].record || r.start != again[i].start || r.end != again[i].end)
      __builtin_trap();
    if (!r.low_complexity || r.record >= genome.records().size() || r.start >= r.end ||
        r.end > genome.records()[r.record].length)
      __builtin_trap();
    if (i > 0 && (low[i - 1].record > r.record ||
                  (low[i - 1].record == r.record && low[i - 1].end >= r.start)))
      __builtin_trap();  // in order and apart (touching ones are joined)
    letters.resize(r.end - r.start);
    genome.copy_letters(genome.records()[r.record].start + r.start, letters.size(), letters.data());
    // A stretch begins and ends on a base; only a gap closed by the linker may hold
    // another letter.
    if (!is_base(letters.front()) || !is_base(letters.back())) __builtin_trap();
    if (rule.linker == 1)
      for (char c : letters)
        if (!is_base(c)) __builtin_trap();
  }
  // Against regions of the input's choosing: every base of both, sorted and apart.
  std::vector<RepeatRegion> regions;
  for (size_t i = 1; i + 1 < size && regions.size() < 16; i += 2) {
    const uint32_t record = data[i] % genome.records().size();
    const uint64_t length = genome.records()[record].length;
    if (length < 2) continue;
    RepeatRegion r;
    r.record = record;
    r.start = data[i + 1] * 7 % (length - 1);
    r.end = std::min<uint64_t>(length, r.start + 1 + data[i] % 90);
    if (!regions.empty() && (regions.back().record > record ||
                             (regions.back().record == record && regions.back().end > r.start)))
      continue;
    regions.push_back(r);
  }
  std::vector<RepeatRegion> joined = regions;
  add_low_complexity(joined, low);
  for (size_t i = 1; i < joined.size(); ++i)
    if (joined[i - 1].record > joined[i].record ||
        (joined[i - 1].record == joined[i].record && joined[i - 1].end > joined[i].start))
      __builtin_trap();
  // Each base of a region or a stretch is covered once.
  for (const auto& set : {regions, low})
    for (const RepeatRegion& r : set)
      for (uint64_t p = r.start; p < r.end; ++p) {
        int covering = 0;
        for (const RepeatRegion& j : joined)
          covering += j.record == r.record && j.start <= p && p < j.end;
        if (covering != 1) __builtin_trap();
      }
  return 0;
}

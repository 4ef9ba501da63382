// The assignment reader through the presence table, its widening and the genome scan:
// the first bytes choose the length, the classes and the window; the input up to the
// first NUL byte is the assignment file, the rest the genome scanned.
#include <cstring>

#include "fuzz_input.h"
#include "scan/genomescan.h"
#include "thresholds/presencetable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile assignment("assignment"), genome("genome");
  fuzzing::quiet_stdout();
  if (size < 5) return 0;
  RunSettings s;
  s.k = 1 + data[0] % 11;  // tables of at most 4^11 bits, so that each input is quick
  s.classes = {.c = data[1] % 8, .b = data[1] % 8 + data[2] % 8, .a = 8 + data[2] % 32};
  s.window = 1 + data[3] % 64;
  s.percent = data[4] % 101;
  s.chunk_bytes = s.k + data[3] % 50;
  s.genome_bytes = UINT64_MAX;
  data += 5;
  size -= 5;
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t split = end != nullptr ? static_cast<size_t>(end - data) : size;
  assignment.write(data, split);
  genome.write(data + split, size - split);
  s.assignment_file = assignment.path();
  s.genome_input = genome.path();
  s.annotation_file = "/dev/null";
  s.region_file = "/dev/null";
  PresenceTable table;
  if (!table.allocate(s.k).ok()) return 0;
  CloudClasses classes;
  if (!load_assignment(s.assignment_file, s.classes, table, classes).ok()) return 0;
  widen_presence_table(table, classes);
  (void)scan_genome(s, table);
  return 0;
}

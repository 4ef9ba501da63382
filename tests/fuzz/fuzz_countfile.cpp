// The count-file reader through cloud construction: the first bytes choose the oligo
// length and the thresholds, the rest is the count file.
#include "clouds/clouds.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile file("counts");
  fuzzing::quiet_stdout();
  if (size < 3) return 0;
  RunSettings s;
  s.run_clouds = true;
  s.k = 1 + data[0] % 16;
  s.classes.c = data[1] % 8;
  s.core_threshold = data[2] % 16;
  file.write(data + 3, size - 3);
  s.count_file = file.path();
  s.info_file = "/dev/null";
  s.assignment_file = "/dev/null";
  (void)build_clouds(s);
  return 0;
}

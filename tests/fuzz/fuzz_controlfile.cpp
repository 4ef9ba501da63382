// The control-file reader and the checks of a run's settings, on any bytes. The checks of
// the files a run names ask the file system about every name, which is slow: they run on
// one input in eight, the value checks on all.
#include "app/controlfile.h"
#include "app/pipeline.h"
#include "core/settings.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile file("controlfile");
  file.write(data, size);
  RunSettings settings;
  if (!read_controlfile(file.path(), settings).ok()) return 0;
  if (size % 8 == 0)
    (void)check_run(settings);
  else
    (void)check_values(settings);
  return 0;
}

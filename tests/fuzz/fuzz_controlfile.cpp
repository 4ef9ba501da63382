// The control-file reader and the checks of a run's settings, on any bytes.
#include "controlfile.h"
#include "fuzz_input.h"
#include "pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile file("controlfile");
  file.write(data, size);
  RunSettings settings;
  if (read_controlfile(file.path(), settings).ok()) (void)check_run(settings);
  return 0;
}

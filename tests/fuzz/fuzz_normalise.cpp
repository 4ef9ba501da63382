// The FASTA reader and normaliser on any bytes: the file normalised through the chunked
// reader, and the chunk filter, whose result must not depend on where a chunk ends.
#include <cstring>
#include <string>

#include "count/normalise.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryFile file("genome");
  fuzzing::quiet_stdout();
  file.write(data, size);
  (void)normalise_genome(file.path(), "/dev/null", size % 2 ? LetterCase::upper : LetterCase::kept);

  const char* text = reinterpret_cast<const char*>(data);
  std::string whole(size, '\0'), parts(size, '\0');
  FilterState one;
  whole.resize(filter_fasta_chunk(text, size, whole.data(), one, LetterCase::upper));
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  FilterState two;
  size_t n = filter_fasta_chunk(text, cut, parts.data(), two, LetterCase::upper);
  n += filter_fasta_chunk(text + cut, size - cut, parts.data() + n, two, LetterCase::upper);
  parts.resize(n);
  // Neither the letters kept nor a lone carriage return found depend on the cut.
  if (parts != whole || one.lone_carriage_return != two.lone_carriage_return) __builtin_trap();
  return 0;
}

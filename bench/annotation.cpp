// The floor that output alone puts under the genome scan: the time to write a given
// annotation file from its flags held in memory, chunk by chunk as the scan does.
//   bench_annotation ANNOTATION CHUNK K OUT
// Reads the flags of ANNOTATION (untimed), writes them to OUT with the same chunk layout
// (CHUNK - K + 1 positions per chunk) and prints the seconds it took.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/genomescan.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_annotation ANNOTATION CHUNK K OUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> flags;
  for (int c; (c = std::getc(in)) != EOF;)
    if (c == '0' || c == '1') flags.push_back(static_cast<uint8_t>(c - '0'));
  std::fclose(in);
  const uint64_t per_chunk = std::stoull(argv[2]) - std::stoull(argv[3]) + 1;
  const auto start = std::chrono::steady_clock::now();
  BufferedWriter out;
  if (!out.open(argv[4]).ok()) return 1;
  AnnotationWriter writer(out);
  for (uint64_t first = 0; first < flags.size(); first += per_chunk) {
    const uint64_t n = std::min<uint64_t>(per_chunk, flags.size() - first);
    for (uint64_t done = 0; done < n; done += 65536) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(65536, n - done));
      if (!writer.write(flags.data() + first + done, part, done)) return 1;
    }
  }
  if (!out.commit().ok()) return 1;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.2f\n", s);
  return 0;
}

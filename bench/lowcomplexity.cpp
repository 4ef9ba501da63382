// The low-complexity pass alone, for comparing with dustmasker: reads a FASTA genome,
// finds its low-complexity stretches and writes them as BED (0-based, end exclusive).
//   bench_lowcomplexity GENOME OUT.bed [THREADS]
// Prints the seconds of the pass itself (reading the genome not included).
#include <chrono>
#include <cstdio>
#include <string>

#include "core/workers.h"
#include "io/fastagenome.h"
#include "scan/lowcomplexity.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bench_lowcomplexity GENOME OUT.bed [THREADS]\n");
    return 2;
  }
  PackedGenome genome;
  if (const Status read = genome.read(argv[1]); !read.ok()) {
    std::fprintf(stderr, "%s\n", read.detail().c_str());
    return 1;
  }
  WorkerPool pool(argc == 4 ? static_cast<unsigned>(std::stoul(argv[3])) : 1);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<RepeatRegion> low = find_low_complexity(genome, pool);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  for (const RepeatRegion& r : low)
    std::fprintf(out, "%s\t%llu\t%llu\n", genome.records()[r.record].name.c_str(),
                 static_cast<unsigned long long>(r.start), static_cast<unsigned long long>(r.end));
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::printf("%.3f\n", s);
  return 0;
}

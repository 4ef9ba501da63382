// Times genome normalisation alone: bench_normalise GENOME.fa OUT (".nu" then ".up" are
// written to OUT and removed). Prints the throughput of each variant in MB/s of input.
#include "count/normalise.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_normalise GENOME.fa OUT\n");
    return 2;
  }
  struct stat st {};
  if (stat(argv[1], &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const double megabytes = static_cast<double>(st.st_size) / 1e6;
  for (int upper = 0; upper < 2; ++upper) {
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);  // the progress lines
    const auto start = std::chrono::steady_clock::now();
    const bool ok =
        normalise_genome(argv[1], argv[2], upper ? LetterCase::upper : LetterCase::kept).ok();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (quiet == nullptr || !ok) return 1;
    std::remove(argv[2]);
    std::fprintf(stderr, "normalise %s: %.0f MB in %.2f s, %.0f MB/s\n", upper ? ".up" : ".nu",
                 megabytes, s, megabytes / s);
  }
  return 0;
}

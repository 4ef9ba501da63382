#!/usr/bin/env bash
# The family library of `oligocloud mask` and the search against it (defaults, THREADS
# threads, default 2) on a human-like genome (`gengenome --model human --seed SEED`, SIZE
# bases, default 200 Mb), against the consensus of every planted family: the whole job's
# wall time and peak memory with and without the search (--no-library-pass), the library
# and search stages' times, the repeat bases found by class and the other bases flagged,
# how well the regions are named (by planted family and by class), and how much of the
# planted families the library covers (build/evaluate_library).
#
#   bash bench/library.sh
#   SIZE=1000000000 bash bench/library.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-2}
SEED=${SEED:-11}

. bench/common.sh
bench_setup
mkdir -p bench/work
cd bench/work
human_genome "$SIZE"
for pass in with without; do
  option=
  [ "$pass" = without ] && option=--no-library-pass
  /usr/bin/time -f "%e %M" -o time.txt ../../build/oligocloud mask -t "$THREADS" -o lib.bed \
    --library lib.fa $option "$genome" 2>progress.txt
  read -r wall rss_kb <time.txt
  library=$(sed -n 's/.*building the family library: \(.*\)/\1/p' progress.txt)
  search=$(sed -n 's/.*searching the genome against the library: \(.*\)/\1/p' progress.txt)
  printf "human-like %d Mb, %s the library search: whole job %.1f s, %d MiB\n" \
    $((SIZE / 1000000)) "$pass" "$wall" $((rss_kb / 1024))
  printf "  library stage: %s\n" "$library"
  [ -n "$search" ] && printf "  search stage: %s\n" "$search"
  ../../build/evaluate_regions --bed lib.bed "$truth" "$genome" |
    grep -E 'planted repeat|farther|found by class|named|most frequent' | sed 's/^/  /'
done
../../build/evaluate_library lib.fa "$families" "$truth" | tail -2
rm -f time.txt progress.txt lib.bed

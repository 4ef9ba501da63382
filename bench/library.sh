#!/usr/bin/env bash
# The family library of `oligocloud mask` (defaults, THREADS threads, default 2) on a
# human-like genome (`gengenome --model human --seed SEED`, SIZE bases, default 200 Mb),
# against the consensus of every planted family: the whole job's wall time and peak
# memory, the library stage's time, how well the regions are named (by planted family and
# by class), and how much of the planted families the library covers
# (build/evaluate_library).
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
genome="human$SIZE.fa" truth="human$SIZE.truth.tsv" families="human$SIZE.families.fa"
if [ ! -f "$genome" ] || [ ! -f "$families" ]; then
  ../../build/gengenome --size "$SIZE" --model human --seed "$SEED" --out "$genome" \
    --truth "$truth" --consensus "$families" >/dev/null
fi
/usr/bin/time -f "%e %M" -o time.txt ../../build/oligocloud mask -t "$THREADS" -o lib.bed \
  --library lib.fa "$genome" 2>progress.txt
read -r wall rss_kb <time.txt
stage=$(sed -n 's/.*building the family library: \(.*\)/\1/p' progress.txt)
printf "human-like %d Mb: whole job %.1f s, %d MiB; library stage: %s\n" \
  $((SIZE / 1000000)) "$wall" $((rss_kb / 1024)) "$stage"
../../build/evaluate_regions --bed lib.bed "$truth" "$genome" | grep -E 'planted repeat|named|most frequent'
../../build/evaluate_library lib.fa "$families" "$truth" | tail -2
rm -f time.txt progress.txt lib.bed

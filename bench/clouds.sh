#!/usr/bin/env bash
# Benchmark of cloud construction on the count files of the synthetic genome.
#
#   bash bench/clouds.sh                          # 200 Mb genome, k = 12 and 13
#   SIZE=50000000 KS="12" bash bench/clouds.sh
#
# For each k: counts the genome (timed, for comparison), then builds the main clouds with
# thresholds that suit the genome size (timed), and once more with no core allowed, which
# times reading the count file twice, sorting and writing, without growing any cloud.
# Prints read oligos, clouds, oligos searched for members, the time per searched oligo,
# and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
KS=${KS:-"12 13"}
. bench/common.sh
bench_setup
bench_genome

# Thresholds: a cloud member must stand well above the count an oligo of random
# sequence reaches (the genome size over 4^k), a core higher still.
thresholds() {
  awk -v k="$1" -v g="$SIZE" 'BEGIN {
    mean = g / (4 ^ k); step1 = int(4 * mean + 10); printf "%d %d\n", step1, 2 * step1 + 20 }'
}

control() {  # k counts step1 end
  cat >Controlfile <<CONTROL
#OligoSize > $1
#CALCHUNCKSIZE > 16000000
#GENOMESIZE > 18000000000000000000
#CALCOUNTS > $2
#CountGenome > $genome
#OligoSets > ${genome%.fa}.oligos$1.txt
#GETORVELS > $(( 1 - $2 ))
#DISSECTION > 0
#STEP1THRESHOLD > $3
#ENDTHRESHOLD > $4
#MaincloudsInfo > info$1.txt
#MaincloudsAssign > assign$1.txt
CONTROL
}

echo "genome: $genome"
for k in $KS; do
  read -r step1 end < <(thresholds "$k")
  [ -f "${genome%???}.nu" ] || { control "$k" 1 1 1; ../../build/oligocloud >/dev/null; }
  control "$k" 1 "$step1" "$end"
  measure "" ../../build/oligocloud
  count_wall=$wall
  control "$k" 0 "$step1" "$end"
  measure "" ../../build/oligocloud
  build_wall=$wall
  build_rss=$rss_mib
  summary=$(grep '^Main clouds:' out.txt)
  control "$k" 0 "$step1" 2147483647
  measure "" ../../build/oligocloud
  read_wall=$wall
  echo
  echo "k=$k: STEP1THRESHOLD $step1, ENDTHRESHOLD $end"
  echo "k=$k: $summary"
  awk -v c="$count_wall" -v b="$build_wall" -v r="$read_wall" -v m="$build_rss" \
      -v s="$summary" -v k="$k" 'BEGIN {
    split(s, w, " "); searched = w[8]
    printf "k=%s: counting %.2f s; cloud construction %.2f s (%.2f s of it reading, sorting, writing), peak %d MiB\n",
           k, c, b, r, m
    if (searched > 0)
      printf "k=%s: %.1f us per searched oligo; construction takes %.2f of the counting time\n",
             k, (b - r) * 1e6 / searched, b / c
  }'
done
rm -f out.txt

#!/usr/bin/env bash
# Benchmark of counting long oligos by extension from the 16-letter count file, next to
# `jellyfish count -m K -t 1` plus `jellyfish dump -L 2` at the same final length.
#
#   bash bench/extension.sh                       # 200 Mb synthetic genome, 20 and 24
#   GENOME=/usr/share/doc/maffilter/examples/Umaydis/Umaydis.fasta.gz bash bench/extension.sh
#
# The 16-letter file is counted first (untimed). Each time is the best of RUNS runs.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
KS=${KS:-"20 24"}
CHUNK=${CHUNK:-16000000}
RUNS=${RUNS:-1}
. bench/common.sh
bench_setup jellyfish
bench_genome
chain="${genome%.fa}.chain"

control() {  # k oligosets
  cat >Controlfile <<CONTROL
#OligoSize > $1
#CALCHUNCKSIZE > $CHUNK
#GENOMESIZE > 18000000000000000000
#CALCOUNTS > 1
#CountGenome > $genome
#OligoSets > $2
#GETORVELS > 0
#DISSECTION > 0
CONTROL
}

echo "genome: $genome, $bytes bytes"
if [ ! -f "${chain}16.txt" ]; then control 16 "${chain}16.txt"; ../../build/oligocloud >/dev/null; fi
echo "16 letters: $(wc -l <"${chain}16.txt") oligos seen twice or more, the start of the chain"
for k in $KS; do
  echo
  control "$k" "$chain"
  measure "oligocloud extension 16 -> $k" ../../build/oligocloud
  ours=$wall
  measure "jellyfish count -m $k -t 1 + dump" \
    sh -c "jellyfish count -m $k -s 100M -t 1 -o jf.jf $genome && jellyfish dump -L 2 -c jf.jf > jf.txt"
  rm -f jf.jf jf.txt
  awk -v k="$k" -v o="$ours" -v j="$wall" -v n="$(wc -l <"${chain}$k.txt")" 'BEGIN {
    printf "k=%s: %d oligos in the last file; oligocloud %.2f times as fast as jellyfish\n", k, n, j / o }'
done
rm -f out.txt

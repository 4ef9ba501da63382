#!/usr/bin/env bash
# Benchmark of normalisation and counting, next to jellyfish and KMC on one thread.
#
#   bash bench/counting.sh                        # 200 Mb synthetic genome, k = 12 to 16
#   KS="14 16" bash bench/counting.sh
#   GENOME=/usr/share/doc/maffilter/examples/Umaydis/Umaydis.fasta.gz bash bench/counting.sh
#
# Up to 13 letters each strand is counted on its own, next to `jellyfish count -m K -t 1`
# plus `jellyfish dump -L 2`; from 14 letters an oligo and its reverse complement are
# counted together, next to `jellyfish count -C` and `kmc -ci2 -t1` plus their dumps.
# Prints wall time, peak resident memory and the speed ratio against the faster peer.
# Each time is the best of RUNS runs (1 by default). Work files go to bench/work/.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
KS=${KS:-"12 13 14 15 16"}
CHUNK=${CHUNK:-16000000}
RUNS=${RUNS:-1}

. bench/common.sh
bench_setup jellyfish kmc
bench_genome

echo "genome: $genome, $bytes bytes; chunk $CHUNK bytes"
echo
../../build/bench_normalise "$genome" normalise.tmp

for k in $KS; do
  echo
  cat >Controlfile <<CONTROL
#OligoSize > $k
#CALCHUNCKSIZE > $CHUNK
#GENOMESIZE > 18000000000000000000
#CALCOUNTS > 1
#CountGenome > $genome
#OligoSets > ${genome%.fa}.oligos$k.txt
#GETORVELS > 0
#DISSECTION > 0
CONTROL
  # Normalise once, outside the timing (both variants).
  [ -f "${genome%???}.nu" ] && [ -f "${genome%???}.up" ] || {
    sed 's/^#OligoSize > .*/#OligoSize > 4/' Controlfile >Controlfile.n
    ../../build/oligocloud Controlfile.n >/dev/null
    sed 's/^#OligoSize > .*/#OligoSize > 14/' Controlfile >Controlfile.n
    ../../build/oligocloud Controlfile.n >/dev/null
    rm -f Controlfile.n "${genome%.fa}.oligos4.txt"
  }
  measure "oligocloud count k=$k" ../../build/oligocloud
  ours=$wall
  ours_rss=$rss_mib
  lines=$(wc -l <"${genome%.fa}.oligos$k.txt")
  if [ "$k" -le 13 ]; then
    strands=""
    table_mib=$(( (4 ** k) * 4 / 1048576 ))
    per_oligo=0
  else
    strands="-C"
    case $k in 14) table_mib=64 ;; 15) table_mib=256 ;; *) table_mib=512 ;; esac
    per_oligo=4
  fi
  measure "jellyfish count $strands -m $k -t 1 + dump" \
    sh -c "jellyfish count $strands -m $k -s 100M -t 1 -o jf.jf $genome && jellyfish dump -L 2 -c jf.jf > jf.txt"
  best=$wall
  peer="jellyfish"
  jf_rss=$rss_mib
  rm -f jf.jf jf.txt
  if [ "$k" -ge 14 ]; then
    mkdir -p kmc.tmp
    measure "kmc -k$k -ci2 -t1 + dump" \
      sh -c "kmc -k$k -ci2 -t1 -fm $genome kmc.db kmc.tmp && kmc_tools transform kmc.db dump kmc.txt"
    if awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; peer="kmc"; fi
    rm -rf kmc.tmp kmc.db.* kmc.txt
  fi
  awk -v k="$k" -v o="$ours" -v b="$best" -v p="$peer" -v by="$bytes" -v l="$lines" \
      -v r="$ours_rss" -v t="$table_mib" -v po="$per_oligo" 'BEGIN {
    budget = t + po * l / 1048576 + 64
    printf "k=%s: %d oligos seen twice or more; oligocloud %.1f Mbases/s, %.2f times as fast as %s\n",
           k, l, by / o / 1e6, b / o, p
    printf "k=%s: peak %d MiB against the budget %.0f MiB (tables %d MiB + %d B per counted oligo + 64 MiB)\n",
           k, r, budget, t, po
  }'
done
rm -f normalise.tmp out.txt

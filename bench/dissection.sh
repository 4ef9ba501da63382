#!/usr/bin/env bash
# Benchmark of genome dissection on the synthetic genome, with its planted truth.
#
#   bash bench/dissection.sh               # 200 Mb genome, k = 12 and 16
#   SIZE=50000000 KS="13" bash bench/dissection.sh
#
# For each k: counts the genome and builds the clouds when their files are missing, then
# times dissection three ways: as configured; with every class threshold out of reach (no
# accessory expansion: the table load and the scan); and the floor that output alone
# imposes, writing the same annotation file from flags held in memory. Each time is the
# best of RUNS (3) runs. Prints positions scanned per second, the scan time against the
# floor, the expansion time, peak memory against the presence table, and the share of
# planted and of background bytes in regions.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
KS=${KS:-"12 16"}
RUNS=${RUNS:-3}
CHUNK=16000000
. bench/common.sh
bench_setup
bench_genome
truth="genome$SIZE.truth.tsv"

# Thresholds per length for a genome of about 200 Mb: "STEP1 STEP2 STEP3 END". Widening
# by three substitutions (class A) floods the table at every length on such a genome, and
# by two (class B) below 16 letters, so those classes are out of reach there.
settings_for() {
  case $1 in
    12) echo "60 2000000000 2000000000 140" ;;
    13) echo "20 2000000000 2000000000 60" ;;
    *) echo "3 6 2000000000 10" ;;
  esac
}

control() {  # k counts clouds step1 step2 step3 end
  cat >Controlfile <<CONTROL
#OligoSize > $1
#CALCOUNTS > $2
#GETORVELS > $3
#DISSECTION > $(( 1 - $2 ))
#CALCHUNCKSIZE > $CHUNK
#GENOMESIZE > 18000000000000000000
#CountGenome > $genome
#OligoSets > ${genome%.fa}.oligos$1.txt
#STEP1THRESHOLD > $4
#STEP2THRESHOLD > $5
#STEP3THRESHOLD > $6
#ENDTHRESHOLD > $7
#MaincloudsInfo > info$1.txt
#MaincloudsAssign > assign$1.txt
#GenomeInput > $genome
#WindowSize > 100
#PercentCutoff > 50
#CloudAnnotation > annotation$1.txt
#RepeatRegion > regions$1.txt
CONTROL
}

echo "genome: $genome, $bytes bytes"
for k in $KS; do
  read -r s1 s2 s3 end < <(settings_for "$k")
  if [ ! -f "${genome%.fa}.oligos$k.txt" ]; then control "$k" 1 0 1 1 1 1; ../../build/oligocloud >/dev/null; fi
  control "$k" 0 1 "$s1" "$s2" "$s3" "$end"
  sed -i 's/^#DISSECTION > 1/#DISSECTION > 0/' Controlfile
  ../../build/oligocloud >out.txt
  clouds=$(grep '^Main clouds:' out.txt)
  control "$k" 0 0 "$s1" "$s2" "$s3" "$end"
  measure "" ../../build/oligocloud
  full=$wall
  full_rss=$rss_mib
  cp "regions$k.txt" "regions$k.kept"
  control "$k" 0 0 2000000000 2000000000 2000000000 "$end"
  measure "" ../../build/oligocloud
  plain=$wall
  floor=""
  for _ in $(seq "$RUNS"); do
    f=$(../../build/bench_annotation "annotation$k.txt" "$CHUNK" "$k" annotation.floor)
    floor=$(awk -v a="$floor" -v b="$f" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  rm -f annotation.floor
  assigned=$(wc -l <"assign$k.txt")
  if [ "$k" = 16 ]; then table_mib=256; else table_mib=$(( (4 ** k) / 8 / 1048576 )); fi
  echo
  echo "k=$k: STEP1 $s1, STEP2 $s2, STEP3 $s3, ENDTHRESHOLD $end; $clouds"
  awk -v k="$k" -v b="$bytes" -v f="$full" -v p="$plain" -v fl="$floor" -v r="$full_rss" \
      -v t="$table_mib" -v a="$assigned" 'BEGIN {
    printf "k=%s: dissection %.2f s; without expansion %.2f s, so expansion %.2f s\n", k, f, p, f - p
    printf "k=%s: scan (with the table load) %.2f s, %.1f M positions/s; annotation floor %.2f s; scan/floor %.2f\n",
           k, p, b / p / 1e6, fl, p / fl
    printf "k=%s: peak %d MiB = presence table %d MiB + class arrays %.1f MiB + %.1f MiB\n",
           k, r, t, a * 8 / 1048576, r - t - a * 8 / 1048576
  }'
  ../../build/evaluate_regions "regions$k.kept" "$truth" "$bytes" | sed "s/^/k=$k: /"
  rm -f "regions$k.kept"
done
rm -f out.txt

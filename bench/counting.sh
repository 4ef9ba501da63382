#!/usr/bin/env bash
# Benchmark of normalisation and counting on a deterministic synthetic genome, next to
# jellyfish (one thread, count then dump of the oligos seen at least twice).
#
#   bash bench/counting.sh              # 200 Mb genome, k = 12 and 13
#   SIZE=50000000 KS="10 12" bash bench/counting.sh
#
# Prints wall time, throughput and peak resident memory of each job and the speed ratio.
# Work files go to bench/work/ (the genome is kept for the next run).
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
KS=${KS:-"12 13"}
CHUNK=${CHUNK:-16000000}

missing=()
command -v jellyfish >/dev/null 2>&1 || missing+=(jellyfish)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi
bash scripts/setup.sh build >/dev/null

work=bench/work
mkdir -p "$work"
genome="genome$SIZE.fa"
cd "$work"
if [ ! -f "$genome" ]; then
  ../../build/gengenome --size "$SIZE" --out "$genome" --truth "genome$SIZE.truth.tsv"
fi
bytes=$(stat -c %s "$genome")

# measure LABEL COMMAND...: runs the command under /usr/bin/time, sets $wall and $rss_mib.
measure() {
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o time.txt "$@" >/dev/null
  read -r wall rss_kb <time.txt
  rss_mib=$(awk -v k="$rss_kb" 'BEGIN { printf "%.0f", k / 1024 }')
  printf "%-34s %8.2f s %9s MiB\n" "$label" "$wall" "$rss_mib"
}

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
#OligoSets > oligos$k.txt
#GETORVELS > 0
#DISSECTION > 0
CONTROL
  [ -f "${genome%???}.nu" ] || ../../build/oligocloud >/dev/null  # normalise once
  measure "oligocloud count k=$k" ../../build/oligocloud
  ours=$wall
  ours_rss=$rss_mib
  lines=$(wc -l <"oligos$k.txt")
  table_mib=$(( (4 ** k) * 4 / 1048576 ))
  measure "jellyfish count -m $k -t 1" jellyfish count -m "$k" -s 100M -t 1 -o "jf$k.jf" "$genome"
  jf_count=$wall
  jf_rss=$rss_mib
  /usr/bin/time -f "%e %M" -o time.txt sh -c "jellyfish dump -L 2 -c jf$k.jf > jf$k.txt"
  read -r jf_dump _ <time.txt
  printf "%-34s %8.2f s\n" "jellyfish dump -L 2" "$jf_dump"
  awk -v o="$ours" -v c="$jf_count" -v d="$jf_dump" -v b="$bytes" -v l="$lines" \
      -v r="$ours_rss" -v t="$table_mib" -v jr="$jf_rss" 'BEGIN {
    printf "k=%s: %d oligos seen twice or more; oligocloud %.1f Mbases/s, jellyfish %.1f Mbases/s\n",
           "'"$k"'", l, b / o / 1e6, b / (c + d) / 1e6
    printf "k=%s: oligocloud is %.1f times faster; peak %d MiB = counter table %d MiB + %d MiB (jellyfish %d MiB)\n",
           "'"$k"'", (c + d) / o, r, t, r - t, jr
  }'
  rm -f "jf$k.jf" "jf$k.txt"
done
rm -f time.txt

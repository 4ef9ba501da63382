#!/usr/bin/env bash
# The low-complexity pass (mask --dust) against dustmasker, the peer it follows (window 64,
# level 20, linker 1 for both), on a genome and on low-complexity arrays, where every
# stretch of a window scores high and the work of a scan is largest: poly-A, and tandem
# arrays of a 2- and a 7-letter unit, ARRAY letters each (default 4 Mb). For each input, a
# line: the time and peak memory of each (ours on THREADS threads, default 2, reading
# included, and the seconds of the pass alone; dustmasker has one thread), the time per
# base, how many times as fast as dustmasker we are, and how well the two agree on the
# letters A, C, G, T (dustmasker also reports runs of N, which are left out): the bases
# both mask, those only one masks, and the Jaccard index. The genome is GENOME, or else
# the generator's human-like model of SIZE bases (default 200 Mb). RUNS runs of each
# (default 1), the best time counts.
#
#   bash bench/dust.sh
#   SIZE=20000000 ARRAY=400000 bash bench/dust.sh
#   GENOME=real.fa.gz bash bench/dust.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-2}
ARRAY=${ARRAY:-4000000}

. bench/common.sh
bench_setup bedtools
command -v dustmasker >/dev/null || { need_command dustmasker ncbi-blast+; install_needed bench; }
bench_genome human

# array UNIT: writes array_UNIT_ARRAY.fa, one record of UNIT repeated to ARRAY letters,
# once, and names it in $array.
array() {
  array="array_$1_$ARRAY.fa"
  [ -f "$array" ] || python3 - "$1" "$ARRAY" "$array" <<'PY'
import sys
unit, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
seq = (unit * (n // len(unit) + 1))[:n]
with open(path, "w") as f:
    f.write(f">array_{unit}\n")
    for i in range(0, n, 80):
        f.write(seq[i:i + 80] + "\n")
PY
}

# other_letters FASTA: the runs of letters other than A, C, G, T as BED, which dustmasker
# reports and we never mask.
other_letters() {
  python3 - "$1" <<'PY'
import re, sys
name, parts = None, []
def flush():
    if name is None: return
    seq = "".join(parts).upper()
    for m in re.finditer(r"[^ACGT]+", seq):
        print(f"{name}\t{m.start()}\t{m.end()}")
for line in open(sys.argv[1]):
    if line.startswith(">"):
        flush(); name, parts = line[1:].split()[0], []
    else:
        parts.append(line.strip())
flush()
PY
}

bases() { awk '{ s += $3 - $2 } END { print s + 0 }' "$@"; }

# compare FASTA: one line of the table for the input.
compare() {
  local input=$1 letters ours_wall="" ours_mib=0 pass="" peer_wall peer_mib both ours peer
  letters=$(grep -v '^>' "$input" | tr -d '\n' | wc -c)
  # Run by run, for the best time of the pass too.
  for _ in $(seq "${RUNS:-1}"); do
    RUNS=1 measure "" ../../build/bench_lowcomplexity "$input" dust_ours.bed "$THREADS"
    ours_wall=$(awk -v a="$ours_wall" -v b="$wall" 'BEGIN { print (a == "" || b < a) ? b : a }')
    pass=$(awk -v a="$pass" -v b="$(tail -n 1 out.txt)" 'BEGIN { print (a == "" || b < a) ? b : a }')
    ours_mib=$((rss_mib > ours_mib ? rss_mib : ours_mib))
  done
  measure "" dustmasker -in "$input" -outfmt interval -out dust_peer.txt
  peer_wall=$wall peer_mib=$rss_mib
  intervals_to_bed dust_peer.txt | sort -k1,1 -k2,2n >dust_peer.bed
  other_letters "$input" >dust_other.bed
  bedtools subtract -a dust_peer.bed -b dust_other.bed | bedtools merge >dust_peer.acgt.bed
  sort -k1,1 -k2,2n dust_ours.bed | bedtools merge >dust_ours.sorted.bed
  both=$(bedtools intersect -a dust_ours.sorted.bed -b dust_peer.acgt.bed | bases)
  ours=$(bases dust_ours.sorted.bed)
  peer=$(bases dust_peer.acgt.bed)
  awk -v name="$input" -v n="$letters" -v a="$ours_wall" -v p="$pass" -v am="$ours_mib" \
    -v b="$peer_wall" -v bm="$peer_mib" -v both="$both" -v ours="$ours" -v peer="$peer" 'BEGIN {
    u = ours + peer - both
    printf "%-26s %6.1f %7.2f %6.2f %5.0f %5d %7.2f %5.0f %5d %6.1f %10d %9d %9d %7.4f\n",
      name, n / 1e6, a, p, 1e9 * p / n, am, b, 1e9 * b / n, bm, b / a, both, ours - both,
      peer - both, (u > 0 ? both / u : 1)
  }'
  rm -f dust_ours.bed dust_peer.txt dust_peer.bed dust_other.bed dust_peer.acgt.bed \
    dust_ours.sorted.bed out.txt
}

inputs=("$genome")
for unit in A CA GGAATCT; do
  array "$unit"
  inputs+=("$array")
done
echo "ours: bench_lowcomplexity on $THREADS threads (s: whole run; pass: the scan alone);" \
  "dustmasker: one thread; ns/b: nanoseconds a base of the pass (ours) or the run (dustmasker)"
printf "%-26s %6s %7s %6s %5s %5s %7s %5s %5s %6s %10s %9s %9s %7s\n" input Mb "ours s" pass \
  ns/b MiB "peer s" ns/b MiB faster "both bases" "only ours" "only peer" Jaccard
for input in "${inputs[@]}"; do compare "$input"; done

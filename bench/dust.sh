#!/usr/bin/env bash
# The low-complexity pass (mask --dust) against dustmasker, the peer it follows (window 64,
# level 20, linker 1 for both), on one genome: the time of each (ours on THREADS threads,
# default 2, reading included; dustmasker has one), and how well they agree on the letters
# A, C, G, T (dustmasker also reports runs of N, which are left out): the bases both mask,
# each alone, and the Jaccard index. The genome is GENOME, or else the generator's human-
# like model of SIZE bases (default 200 Mb).
#
#   bash bench/dust.sh
#   GENOME=real.fa.gz bash bench/dust.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-2}

. bench/common.sh
bench_setup bedtools
command -v dustmasker >/dev/null || { need_command dustmasker ncbi-blast+; install_needed bench; }
bench_genome human

measure "oligocloud low-complexity pass ($THREADS threads)" \
  ../../build/bench_lowcomplexity "$genome" dust_ours.bed "$THREADS"
ours_wall=$wall
measure "dustmasker" dustmasker -in "$genome" -outfmt interval -out dust_peer.txt
peer_wall=$wall
awk '/^>/ { name = substr($1, 2); next } { print name "\t" $1 "\t" $3 + 1 }' dust_peer.txt |
  sort -k1,1 -k2,2n >dust_peer.bed
# Runs of letters other than A, C, G, T, which dustmasker reports and we never mask.
python3 - "$genome" >dust_other.bed <<'PY'
import re, sys
name, parts, pos = None, [], 0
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
sort -k1,1 -k2,2n dust_ours.bed >dust_ours.sorted.bed
bedtools subtract -a dust_peer.bed -b dust_other.bed >dust_peer.acgt.bed
bases() { awk '{ s += $3 - $2 } END { print s + 0 }' "$@"; }
both=$(bedtools intersect -a dust_ours.sorted.bed -b dust_peer.acgt.bed | bases)
ours=$(bases dust_ours.sorted.bed)
peer=$(bases dust_peer.acgt.bed)
letters=$(grep -v '^>' "$genome" | tr -d '\n' | wc -c)
awk -v both="$both" -v ours="$ours" -v peer="$peer" -v n="$letters" -v a="$ours_wall" -v b="$peer_wall" 'BEGIN {
  printf "masked: ours %d bases (%.2f%% of the genome), dustmasker %d (%.2f%%)\n", ours, 100 * ours / n, peer, 100 * peer / n
  printf "both %d; dustmasker bases we mask %.1f%%; our bases dustmasker masks %.1f%%; Jaccard %.3f\n",
    both, 100 * both / peer, 100 * both / ours, both / (ours + peer - both)
  printf "time: ours %.2f s, dustmasker %.2f s, %.1fx faster\n", a, b, b / a
}'

#!/usr/bin/env bash
# Counting of wide oligos (17 to 32 letters, count/widecount) next to KMC and jellyfish,
# and how full a presence table of the oligos seen at least 4 times would be at each
# length.
#
#   bash bench/widecount.sh                          # human-like 200 Mb, k = 17 20 24
#   GENOME=/path/genome.fa KS="17 20 24 32" bash bench/widecount.sh
#   SIZE=1000000000 BUDGET_MIB=8192 bash bench/widecount.sh
#
# Every command runs on the cores CORES (default 2,3) with THREADS threads (default 2).
# Ours is build/bench_widecount, timed from the FASTA file as the peers are: reading the
# genome into memory and counting in it, with a memory budget of BUDGET_MIB (default
# 4096). The peers: `kmc -ci2` (its database of the oligos seen twice) and `jellyfish
# count -C` (its hash, sized for the genome's windows so that it never grows), neither
# dumping text, as ours writes none; jellyfish's spectrum is read afterwards, untimed,
# with `jellyfish histo`. Canonical oligos throughout.
#
# Prints, per length: wall time and peak resident memory of each tool, the oligos seen at
# least twice by each (and exits 1 when they disagree), and each peer's time over ours
# (above 1: we are faster). Then, for 16 letters (the two-pass counter of `mask`) and
# each wide length, the oligos seen at least 4 times: their share of the 4^k possible
# oligos and of the distinct oligos of the genome (seen at least once, as KMC counts
# them). Work files go to bench/work/.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
KS=${KS:-"17 20 24"}
THREADS=${THREADS:-2}
CORES=${CORES:-2,3}
BUDGET_MIB=${BUDGET_MIB:-4096}
RUNS=${RUNS:-1}

. bench/common.sh
bench_setup kmc jellyfish
if [ -n "${GENOME:-}" ]; then
  genome=$(realpath "$GENOME")
  mkdir -p bench/work
  cd bench/work
else
  bench_genome human
  genome=$(realpath "$genome")
fi
bytes=$(stat -c %s "$genome")
pin=(taskset -c "$CORES")
echo "genome: $genome, $bytes bytes; $THREADS threads on cores $CORES; budget $BUDGET_MIB MiB;" \
  "best of $RUNS"

declare -A at_least_4 distinct_all distinct_twice
failed=0

# value NAME: the value of "NAME value" in out.txt.
value() { awk -v n="$1" '$1 == n { print $2 }' out.txt; }

# kmc_run K: kmc -ci2 at K letters, measured; sets $kmc_twice and $kmc_all.
kmc_run() {
  rm -rf kmc.tmp kmc.db.*
  mkdir -p kmc.tmp
  measure "kmc -k$1 -ci2" "${pin[@]}" kmc -k"$1" -ci2 -t"$THREADS" -m$(((BUDGET_MIB + 1023) / 1024)) \
    -fm "$genome" kmc.db kmc.tmp
  kmc_twice=$(awk -F: '/No. of unique counted k-mers/ { gsub(/ /, "", $2); print $2 }' out.txt)
  kmc_all=$(awk -F: '/No. of unique k-mers/ { gsub(/ /, "", $2); print $2 }' out.txt)
  rm -rf kmc.tmp kmc.db.*
}

echo
echo "16 letters, the two-pass counter of mask:"
measure "ours k=16" "${pin[@]}" ../../build/bench_widecount "$genome" 16 "$THREADS"
at_least_4[16]=$(value at_least_4)
distinct_twice[16]=$(value distinct)
kmc_run 16
distinct_all[16]=$kmc_all

declare -A ours ours_mib kmc kmc_mib jf jf_mib
for k in $KS; do
  echo
  measure "ours k=$k" "${pin[@]}" ../../build/bench_widecount "$genome" "$k" "$THREADS" \
    "$BUDGET_MIB"
  ours[$k]=$wall ours_mib[$k]=$rss_mib
  ours_twice=$(value distinct)
  at_least_4[$k]=$(value at_least_4)
  distinct_twice[$k]=$ours_twice
  distinct_all[$k]=$(($(value distinct) + $(value once)))
  echo "  (counting $(value count) s of it; $(value partitions) partitions, $(value passes)" \
    "passes, $(value pass_mib) MiB a pass)"

  kmc_run "$k"
  kmc[$k]=$wall kmc_mib[$k]=$rss_mib

  rm -f jf.jf
  measure "jellyfish count -C -m $k" "${pin[@]}" jellyfish count -C -m "$k" -s "$bytes" \
    -t "$THREADS" -o jf.jf "$genome"
  jf[$k]=$wall jf_mib[$k]=$rss_mib
  jf_twice=$("${pin[@]}" jellyfish histo -h 1000000 jf.jf | awk '$1 >= 2 { n += $2 } END { print n + 0 }')
  rm -f jf.jf

  printf "  seen twice: ours %s, kmc %s, jellyfish %s" "$ours_twice" "$kmc_twice" "$jf_twice"
  if [ "$ours_twice" = "$kmc_twice" ] && [ "$ours_twice" = "$jf_twice" ]; then
    echo " (the same)"
  else
    echo " (DIFFERENT)"
    failed=1
  fi
  [ "${distinct_all[$k]}" = "$kmc_all" ] || {
    echo "  seen at least once: ours ${distinct_all[$k]}, kmc $kmc_all (DIFFERENT)"
    failed=1
  }
  awk -v o="${ours[$k]}" -v c="${kmc[$k]}" -v j="${jf[$k]}" \
    'BEGIN { printf "  kmc / ours %.2f, jellyfish / ours %.2f\n", c / o, j / o }'
done

echo
printf "%3s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n" k "ours s" "ours MiB" "kmc s" "kmc MiB" \
  "jf s" "jf MiB" "kmc/us" "jf/us" "twice" "agree"
for k in $KS; do
  awk -v k="$k" -v o="${ours[$k]}" -v om="${ours_mib[$k]}" -v c="${kmc[$k]}" \
    -v cm="${kmc_mib[$k]}" -v j="${jf[$k]}" -v jm="${jf_mib[$k]}" -v t="${distinct_twice[$k]}" \
    -v f="$failed" 'BEGIN {
      printf "%3d %9.2f %9d %9.2f %9d %9.2f %9d %9.2f %9.2f %9d %9s\n", k, o, om, c, cm, j, jm,
        c / o, j / o, t, f ? "no" : "yes" }'
done

echo
echo "Oligos seen at least 4 times (canonical), against all possible and all distinct:"
printf "%3s %14s %14s %14s %12s %14s\n" k "seen >= 1" "seen >= 2" "seen >= 4" "of 4^k" \
  "of seen >= 1"
for k in 16 $KS; do
  awk -v k="$k" -v a="${distinct_all[$k]}" -v t="${distinct_twice[$k]}" \
    -v f="${at_least_4[$k]}" 'BEGIN {
      printf "%3d %14d %14d %14d %11.4g%% %13.2f%%\n", k, a, t, f, 100 * f / 4 ^ k, 100 * f / a }'
done
exit "$failed"

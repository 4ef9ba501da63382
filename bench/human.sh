#!/usr/bin/env bash
# `oligocloud mask` with its defaults on human-like genomes (`gengenome --model human`,
# about 45% repeats of seven classes), next to `windowmasker` with its defaults (counting
# pass plus masking pass) where PEER=1. Prints, for each genome and tool, the wall time,
# the peak memory, the share of planted repeat bases in regions, of the other bases, and
# of the other bases farther than 50 bases from any planted copy; then the share found of
# each class, and the speed ratio. THREADS (default 2) is ours; windowmasker has one.
#
#   bash bench/human.sh
#   SIZES="200000000 1000000000 3100000000" PEER=0 bash bench/human.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZES=${SIZES:-"200000000"}
PEER=${PEER:-1}
THREADS=${THREADS:-2}
SEED=${SEED:-11}

. bench/common.sh
bench_setup
[ "$PEER" = 0 ] || { need_command windowmasker ncbi-blast+; install_needed bench; }
mkdir -p bench/work
cd bench/work

# The accuracy lines of evaluate_regions, on one line: found, other, farther; then the
# classes.
score() {  # bed fasta truth
  ../../build/evaluate_regions --bed "$1" "$3" "$2" | awk '
    /^planted repeat bytes/ { found = $6; other = $11 }
    /^other bytes in regions farther/ { far = $NF }
    /^found by class/ { classes = classes sprintf(" %s %s", $4, $5) }
    END { gsub(/[;%]/, "", found); gsub(/%/, "", other); gsub(/%/, "", far)
          printf "%9s%% %9s%% %9s%%   %s\n", found, other, far, classes }'
}

printf "%-18s %-13s %10s %9s %10s %10s %10s   %s\n" genome tool wall peak found other \
  "far (>50)" "found by class"
for size in $SIZES; do
  human_genome "$size"
  label="human-like $((size / 1000000)) Mb"
  measure "" ../../build/oligocloud mask -q -t "$THREADS" -o ours.bed "$genome"
  ours=$wall
  printf "%-18s %-13s %8.1f s %5s MiB %s" "$label" oligocloud "$ours" "$rss_mib" \
    "$(score ours.bed "$genome" "$truth")"
  echo
  if [ "$PEER" != 0 ]; then
    run_windowmasker "$genome"
    theirs=$wm_wall
    printf "%-18s %-13s %8.1f s %5s MiB %s" "$label" windowmasker "$theirs" "$wm_mib" \
      "$(score wm.bed "$genome" "$truth")"
    echo
    awk -v a="$ours" -v b="$theirs" -v l="$label" \
      'BEGIN { printf "%-18s oligocloud takes %.2f of windowmasker'"'"'s time (%.1f times faster)\n", l, a / b, b / a }'
    rm -f wm.bed
  fi
done
rm -f ours.bed out.txt

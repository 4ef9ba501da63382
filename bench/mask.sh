#!/usr/bin/env bash
# The whole masking job, `oligocloud mask` with its defaults next to `windowmasker` with
# its defaults (counting pass plus masking pass), on planted genomes with a biased
# background (10 Mb and 200 Mb by default) and on real genomes from Debian packages
# (Ustilago maydis, about 20 Mb, from maffilter-examples, and Escherichia coli from
# bowtie-examples). Prints, side by side, the wall time (best of RUNS), the peak memory,
# the share of planted bases in regions and of the other bases (planted genomes), and the
# share of the genome masked; then the speed ratio.
#
#   bash bench/mask.sh
#   SIZES="10000000" REAL=0 RUNS=3 bash bench/mask.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZES=${SIZES:-"10000000 200000000"}
REAL=${REAL:-1}
RUNS=${RUNS:-1}

. bench/common.sh
bench_setup
need_command windowmasker ncbi-blast+
if [ "$REAL" = 1 ]; then
  need_file /usr/share/doc/maffilter/examples/Umaydis/Umaydis.fasta.gz maffilter-examples
  need_file /usr/share/doc/bowtie/examples/genomes/NC_008253.fna.gz bowtie-examples
fi
install_needed bench
mkdir -p bench/work
cd bench/work

# Share of the letters of a FASTA file that a BED file covers, in per cent.
masked_share() {
  awk 'NR == FNR { if ($0 !~ /^>/) letters += length($0); next } { bases += $3 - $2 }
       END { printf "%.1f", letters ? 100 * bases / letters : 0 }' "$1" "$2"
}

row() {  # genome tool seconds mib bed fasta truth
  local accuracy="" found="-" other="-"
  if [ -n "$7" ]; then
    accuracy=$(../../build/evaluate_regions --bed "$5" "$7" "$6" | grep "^planted repeat bytes")
    found=$(awk '{ print $6 }' <<<"$accuracy" | tr -d '%;')
    other=$(awk '{ print $11 }' <<<"$accuracy" | tr -d '%')
  fi
  printf "%-22s %-14s %9.2f s %7s MiB %9s%% %9s%% %9s%%\n" "$1" "$2" "$3" "$4" "$found" "$other" \
    "$(masked_share "$6" "$5")"
}

compare() {  # label fasta truth
  local label=$1 fasta=$2 truth=$3 ours ours_mib theirs
  measure "" ../../build/oligocloud mask -q -o ours.bed "$fasta"
  ours=$wall
  ours_mib=$rss_mib
  run_windowmasker "$fasta"
  theirs=$wm_wall
  row "$label" "oligocloud" "$ours" "$ours_mib" ours.bed "$fasta" "$truth"
  row "$label" "windowmasker" "$theirs" "$wm_mib" wm.bed "$fasta" "$truth"
  awk -v a="$ours" -v b="$theirs" -v l="$label" \
    'BEGIN { printf "%-22s oligocloud takes %.2f of windowmasker'"'"'s time (%.1f times faster)\n", l, a / b, b / a }'
}

printf "%-22s %-14s %11s %11s %10s %10s %10s\n" genome tool "wall" "peak" "planted" "other" "masked"
for size in $SIZES; do
  genome="biased$size.fa"
  [ -f "$genome" ] || ../../build/gengenome --size "$size" --background biased --records 8 \
    --seed 5 --out "$genome" --truth "biased$size.truth.tsv" >/dev/null
  compare "planted $((size / 1000000)) Mb" "$genome" "biased$size.truth.tsv"
done
if [ "$REAL" = 1 ]; then
  [ -f umaydis.fa ] || zcat /usr/share/doc/maffilter/examples/Umaydis/Umaydis.fasta.gz >umaydis.fa
  compare "U. maydis (real)" umaydis.fa ""
  [ -f ecoli.fa ] || zcat /usr/share/doc/bowtie/examples/genomes/NC_008253.fna.gz >ecoli.fa
  compare "E. coli (real)" ecoli.fa ""
fi
rm -f ours.bed wm.bed out.txt

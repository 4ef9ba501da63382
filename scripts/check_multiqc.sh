#!/usr/bin/env bash
# Checks that MultiQC (Debian's multiqc), run on a folder of `oligocloud mask` results with
# no option of its own, shows oligocloud's figures: two small genomes are masked with
# --json into two folders, multiqc is run on their parent, and its table must hold one row
# per genome with the share masked, the regions, the families and the time.
#
#   scripts/check_multiqc.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
. scripts/packages.sh
need_command multiqc multiqc
install_needed check_multiqc

fail() {
  echo "check_multiqc: FAILED: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 1 2; do
  mkdir -p "$work/results/genome$n"
  "$build/gengenome" --size $((n * 1000000)) --seed $((40 + n)) --out "$work/genome$n.fa" \
    --truth /dev/null >/dev/null
  "$build/oligocloud" mask -q -t 2 --json "$work/results/genome$n/summary.json" \
    -o "$work/results/genome$n/repeats.bed" "$work/genome$n.fa" ||
    fail "mask failed on genome$n"
done
(cd "$work/results" && multiqc -q . >"$work/multiqc.out" 2>&1) || {
  cat "$work/multiqc.out" >&2
  fail "multiqc failed"
}
table="$work/results/multiqc_data/multiqc_oligocloud_table.txt"
[ -f "$table" ] || fail "multiqc made no oligocloud table (multiqc_data holds: $(ls "$work/results/multiqc_data" | tr '\n' ' '))"
cat "$table"
head -1 "$table" | grep -q $'masked_percent\tregions\tfamilies' || fail "the table lacks the columns"
for n in 1 2; do
  grep -q "^genome$n"$'\t' "$table" || fail "the table has no row for genome$n"
done
grep -q 'oligocloud' "$work/results/multiqc_report.html" || fail "the report has no oligocloud section"
# The columns' titles, not their keys.
for title in 'Masked' 'Copies aligned' 'Peak memory'; do
  grep -q "$title" "$work/results/multiqc_report.html" || fail "the report lacks the column title '$title'"
done
echo "check_multiqc: both genomes in MultiQC's table and report"

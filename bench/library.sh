#!/usr/bin/env bash
# The family library of `oligocloud mask` and the search against it (defaults, THREADS
# threads, default 2) on the human-like genomes (`gengenome --model human`) of every seed
# of SEEDS (default "11 12") and size of SIZES (default 20 and 200 Mb; 1 Gb when asked),
# judged against the planted families. For each run it prints the whole job's wall time
# and peak memory, the times of the library stage and of the search stage, the planted
# bases found (in all and by class) and the other bases flagged (build/evaluate_regions),
# and what the library covers per class (build/evaluate_library: the families judged and
# covered, entries per covered family, and how much of the consensus of the long families
# one entry reaches). Then a table of the runs. COMPARE=1 runs every job a second time
# without the search (--no-library-pass) and prints its time, memory and bases found.
# GENES=1 takes the genomes with gene families and segmental duplications as well
# (human_genome in bench/common.sh) and prints evaluate_regions' lines for them too.
#
#   bash bench/library.sh
#   SEEDS=11 SIZES="200000000 1000000000" bash bench/library.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SEEDS=${SEEDS:-"11 12"}
SIZES=${SIZES:-"20000000 200000000"}
THREADS=${THREADS:-2}
COMPARE=${COMPARE:-0}

. bench/common.sh
bench_setup
mkdir -p bench/work
cd bench/work

# run_mask OPTION...: the job on $genome, its regions to lib.bed and library to $library;
# sets $wall and $mib, and the stages' seconds and what they made ($library_s,
# $library_what, $search_s, $search_what).
run_mask() {
  /usr/bin/time -f "%e %M" -o time.txt ../../build/oligocloud mask -t "$THREADS" -o lib.bed \
    --library "$library" "$@" "$genome" 2>progress.txt
  local rss_kb
  read -r wall rss_kb <time.txt
  mib=$((rss_kb / 1024))
  library_s=$(stage '\2' 'building the family library')
  library_what=$(stage '\1' 'building the family library')
  search_s=$(stage '\2' 'searching the genome against the library')
  search_what=$(stage '\1' 'searching the genome against the library')
}
# stage FIELD NAME: what the stage's progress line says it made (\1) or its seconds (\2).
stage() { sed -n "s/.*$2: \(.*\) (\([0-9.]*\) s, peak.*/$1/p" progress.txt; }

# regions: evaluate_regions on lib.bed into regions.txt; sets $found and $other (percent).
regions() {
  ../../build/evaluate_regions --bed lib.bed "$truth" "$genome" >regions.txt
  found=$(sed -n 's/^planted repeat bytes in regions: \([0-9.]*\)%.*/\1/p' regions.txt)
  other=$(sed -n 's/.*; other bytes in regions: \([0-9.]*\)%.*/\1/p' regions.txt)
}

# covered CLASS: "covered/judged" of the class in library.txt; long CLASS: the mean and the
# least share of the long families' consensus one entry reaches, and how many reach 95%.
covered() {
  awk -v c="$1:" '$1 == "class" && $2 == c { s = $8 "/" $3 } END { print s ? s : "-" }' library.txt
}
long() {
  sed -n "s/^class $1, long: \([0-9]*\) .* on average \([0-9.]*\)%.* at least \([0-9.]*\)%; .*, \([0-9]*\) reach 95%/\2 \3 \4\/\1/p" \
    library.txt | awk '{ printf "%.0f/%.0f %s", $1, $2, $3 } END { if (!NR) printf "-" }'
}

table=$(mktemp)
trap 'rm -f "$table"' EXIT
for seed in $SEEDS; do
  for size in $SIZES; do
    SEED=$seed human_genome "$size"
    library=${genome%.fa}.library.fa  # kept, to look into
    run_mask
    regions
    ../../build/evaluate_library "$library" "$families" "$truth" >library.txt
    printf "seed %s, human-like %d Mb: whole job %.1f s, %d MiB\n" "$seed" $((size / 1000000)) \
      "$wall" "$mib"
    printf "  library stage: %s s (%s); search stage: %s s (%s)\n" "$library_s" "$library_what" \
      "$search_s" "$search_what"
    grep -E '^(planted repeat|other bytes in regions farther|regions named|gene family|segmental)' \
      regions.txt |
      sed 's/^/  /'
    awk '/^found by class/ { s = s sep $4 " " $5; sep = ", " } END { print "  found by class: " s }' \
      regions.txt
    sed 's/^/  /' library.txt
    printf "%-4s %5d %8.1f %6d %8s %7s %6s %6s %8s %6s %6s %7s %7s %6s %10s %12s\n" \
      "$seed" $((size / 1000000)) "$wall" "$mib" "$library_s" "$search_s" "$found" "$other" \
      "$(sed -n 's/.*90% identity): [0-9]* (\([0-9.]*\)%).*/\1/p' library.txt)" \
      "$(covered SINE)" "$(covered LINE)" "$(covered LTR)" "$(covered LTR_int)" \
      "$(covered DNA)" "$(long LINE)" "$(long LTR_int)" >>"$table"
    if [ "$COMPARE" = 1 ]; then
      run_mask --no-library-pass
      regions
      printf "  without the search: whole job %.1f s, %d MiB; planted found %s%%, other %s%%\n" \
        "$wall" "$mib" "$found" "$other"
    fi
  done
done
echo
echo "found, other: % of the planted bases in regions and of the other bases; covered: % of the"
echo "families judged, then covered/judged by class; long: over the class's long families, the"
echo "share of the consensus one entry reaches (mean/least %), then those reaching 95%/judged"
printf "%-4s %5s %8s %6s %8s %7s %6s %6s %8s %6s %6s %7s %7s %6s %10s %12s\n" seed Mb \
  "job s" MiB "library" search found other covered SINE LINE LTR LTR_int DNA "long LINE" \
  "long LTR_int"
cat "$table"
rm -f time.txt progress.txt regions.txt library.txt lib.bed

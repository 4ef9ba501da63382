#!/usr/bin/env bash
# Thread scaling of every long stage: each is timed on every number of threads in THREADS
# (1 and 2 by default), and its outputs are checked to be the same on all of them.
#
#   bash bench/scaling.sh                         # 200 Mb synthetic genome, best of 3
#   SIZE=20000000 RUNS=1 bash bench/scaling.sh
#   GENOME=/usr/share/doc/maffilter/examples/Umaydis/Umaydis.fasta.gz bash bench/scaling.sh
#
# The stages:
#   - `oligocloud mask -t T`: the times of its five stages, read from its progress lines
#     on standard error (to a tenth of a second), and of the whole run;
#   - control-file runs with OLIGOCLOUD_THREADS=T, one stage switched on at a time:
#     counting at 12 letters (direct table), 14 and 16 (two passes) and 18 (extension from
#     the 16-letter file), cloud construction (GETORVELS) and dissection (DISSECTION) at
#     CLOUD_KS letters (12 and 16). The normalised copies of the genome are made
#     beforehand, untimed: normalisation reads and writes on one thread, and would only
#     blur the scaling of counting (bench/counting.sh times it with the counting).
# Each time is the best of RUNS runs, each stage's on its own. Prints a table of the best
# time on each number of threads, the first over the last, and marks the stages whose
# ratio stays below TARGET (1.7). Exits 1 when an output differs between thread counts.
# Work files go to bench/work/scaling/, the genome to bench/work/.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-"1 2"}
RUNS=${RUNS:-3}
TARGET=${TARGET:-1.7}
CLOUD_KS=${CLOUD_KS:-"12 16"}
CHUNK=${CHUNK:-16000000}
oligocloud=$PWD/build/oligocloud

. bench/common.sh
bench_setup
bench_genome
# A directory of its own: two-pass counting leaves temp.index in the working directory,
# and the names here must not meet those of the other benchmarks.
mkdir -p scaling
cd scaling
fasta=../$genome
read -r -a thread_counts <<<"$THREADS"
first_t=${thread_counts[0]}
last_t=${thread_counts[${#thread_counts[@]}-1]}

declare -A best peak seen
stages=()
failed=0

# record STAGE THREADS SECONDS MIB: keeps the best time and the largest peak of a stage.
record() {
  local key="$1,$2"
  if [ -z "${seen[$1]:-}" ]; then
    seen[$1]=1
    stages+=("$1")
  fi
  best[$key]=$(awk -v a="${best[$key]:-}" -v b="$3" 'BEGIN { print (a == "" || b < a) ? b : a }')
  peak[$key]=$(( ${peak[$key]:-0} > $4 ? ${peak[$key]:-0} : $4 ))
}

# same_outputs PATTERN...: compares, for each pattern, the file with @ replaced by the
# first number of threads with those of the others; then deletes the others' files.
same_outputs() {
  local pattern reference other t
  for pattern in "$@"; do
    reference=${pattern//@/$first_t}
    for t in "${thread_counts[@]}"; do
      [ "$t" != "$first_t" ] || continue
      other=${pattern//@/$t}
      if cmp -s "$reference" "$other"; then
        echo "  $other is identical to $reference ($(wc -l <"$reference") lines)"
      else
        echo "  $other DIFFERS from $reference"
        failed=1
      fi
      rm -f "$other"
    done
  done
}

# Thresholds "STEP1 STEP2 STEP3 END" that give clouds and regions. Below 14 letters: a
# member stands well above the count an oligo of random sequence reaches (the genome size
# over 4^k), a core higher still (as bench/clouds.sh); widening by two or three
# substitutions floods the table at such lengths, so those classes are out of reach. From
# 14 letters: the settings of bench/dissection.sh.
thresholds() {
  if [ "$1" -le 13 ]; then
    awk -v k="$1" -v g="$bytes" 'BEGIN {
      step1 = int(4 * g / (4 ^ k) + 10); printf "%d 2000000000 2000000000 %d\n", step1, 2 * step1 + 20 }'
  else
    echo "3 6 2000000000 10"
  fi
}

control() {  # k counts clouds dissection oligosets tag
  local s1 s2 s3 end
  read -r s1 s2 s3 end < <(thresholds "$1")
  cat >Controlfile <<CONTROL
#OligoSize > $1
#CALCOUNTS > $2
#GETORVELS > $3
#DISSECTION > $4
#CALCHUNCKSIZE > $CHUNK
#GENOMESIZE > 18000000000000000000
#CountGenome > $fasta
#OligoSets > $5
#STEP1THRESHOLD > $s1
#STEP2THRESHOLD > $s2
#STEP3THRESHOLD > $s3
#ENDTHRESHOLD > $end
#MaincloudsInfo > info$1.$6.txt
#MaincloudsAssign > assign$1.$6.txt
#GenomeInput > $fasta
#WindowSize > 100
#PercentCutoff > 50
#CloudAnnotation > annotation$1.$6.txt
#RepeatRegion > regions$1.$6.txt
CONTROL
}

# timed STAGE CONTROL-ARGUMENTS...: a control-file run on each number of threads, the
# control file written for each with the tag t<threads> (@ in the arguments).
timed() {
  local stage=$1 t
  shift
  for t in "${thread_counts[@]}"; do
    control "${@//@/t$t}"
    measure "" env OLIGOCLOUD_THREADS="$t" "$oligocloud"
    record "$stage" "$t" "$wall" "$rss_mib"
  done
}

echo "genome: $genome, $bytes bytes; threads: $THREADS; best of $RUNS"

echo
echo "oligocloud mask -t T:"
for t in "${thread_counts[@]}"; do
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f "%e %M" -o time.txt "$oligocloud" mask -t "$t" -o "mask.t$t.bed" "$fasta" \
      2>stages.txt || { cat stages.txt time.txt >&2; exit 1; }
    read -r w kb <time.txt
    # "oligocloud: [2/5] counting oligos of 16 letters: ... (61.4 s, peak 1458 MiB)"
    while IFS=$'\t' read -r name seconds mib; do
      record "mask $name" "$t" "$seconds" "$mib"
    done < <(awk '/^oligocloud: \[[0-9]+\/[0-9]+\] .* s, peak [0-9]+ MiB\)$/ {
        rest = substr($0, index($0, "] ") + 2)
        name = $2 " " substr(rest, 1, index(rest, ": ") - 1)
        sub(/ reading .*/, " reading", name)
        sub(/choosing thresholds and filling the presence table/, "thresholds, presence table", name)
        s = $0; sub(/ s, peak [0-9]+ MiB\)$/, "", s); sub(/.*\(/, "", s)
        m = $0; sub(/ MiB\)$/, "", m); sub(/.* s, peak /, "", m)
        printf "%s\t%s\t%s\n", name, s, m
      }' stages.txt)
    record "mask, the whole run" "$t" "$w" "$(( kb / 1024 ))"
  done
  [ "$t" != "$first_t" ] || sed 's/^/  /' stages.txt
done
same_outputs "mask.t@.bed"
rm -f time.txt stages.txt

# The normalised copies, untimed: ".nu" for up to 13 letters, ".up" above.
for k in 4 14; do
  if [ "$k" = 4 ]; then suffix=nu; else suffix=up; fi
  [ -f "${fasta%???}.$suffix" ] && continue
  control "$k" 1 0 0 normalise.txt none
  "$oligocloud" >/dev/null
  rm -f normalise.txt temp.index
done

echo
echo "counting, each length alone:"
timed "count k=12 (direct table)" 12 1 0 0 counts12.@.txt @
same_outputs counts12.t@.txt
timed "count k=14 (two passes)" 14 1 0 0 counts14.@.txt @
same_outputs counts14.t@.txt
rm -f counts14.t*.txt
timed "count k=16 (two passes)" 16 1 0 0 chain.@.16.txt @
same_outputs chain.t@.16.txt
# Extension reads the 16-letter file of the chain ("OligoSets" then 16.txt) and writes
# one file per length up to 18; each thread count reads the first one's 16-letter file.
for t in "${thread_counts[@]}"; do
  [ "$t" = "$first_t" ] || ln -sf "chain.t$first_t.16.txt" "chain.t$t.16.txt"
done
timed "count k=18 (extension from 16)" 18 1 0 0 chain.@. @
same_outputs chain.t@.17.txt chain.t@.18.txt
rm -f chain.t*.17.txt chain.t*.18.txt temp.index

# Clouds and dissection on every number of threads read the first one's inputs (found
# identical above), so that a difference points at the stage itself.
for k in $CLOUD_KS; do
  if [ "$k" -le 13 ]; then counts="counts$k.t$first_t.txt"; else counts="chain.t$first_t.$k.txt"; fi
  if [ ! -f "$counts" ]; then
    control "$k" 1 0 0 "$counts" none
    "$oligocloud" >/dev/null
  fi
  echo
  echo "cloud construction and dissection at $k letters (STEP1 STEP2 STEP3 END: $(thresholds "$k")):"
  timed "clouds k=$k" "$k" 0 1 0 "$counts" @
  grep '^Main clouds:' out.txt | sed 's/^/  /' || echo "  no summary line from the cloud construction"
  same_outputs "info$k.t@.txt" "assign$k.t@.txt"
  for t in "${thread_counts[@]}"; do
    [ "$t" = "$first_t" ] || ln -sf "assign$k.t$first_t.txt" "assign$k.t$t.txt"
  done
  timed "dissection k=$k" "$k" 0 0 1 "$counts" @
  regions=$(wc -l <"regions$k.t$first_t.txt")
  echo "  $regions lines in the region file"
  [ "$regions" -gt 0 ] || echo "  no regions: these thresholds do not suit this genome"
  same_outputs "annotation$k.t@.txt" "regions$k.t@.txt"
done
rm -f counts*.t*.txt chain.t*.txt info*.t*.txt assign*.t*.txt annotation*.t*.txt \
  regions*.t*.txt mask.t*.bed out.txt Controlfile

echo
printf "%-42s" "stage"
for t in "${thread_counts[@]}"; do printf " %8s" "-t $t"; done
printf " %6s" "ratio"
for t in "${thread_counts[@]}"; do printf " %9s" "MiB -t $t"; done
echo
for stage in "${stages[@]}"; do
  printf "%-42s" "$stage"
  for t in "${thread_counts[@]}"; do printf " %8.2f" "${best[$stage,$t]:-0}"; done
  awk -v a="${best[$stage,$first_t]}" -v b="${best[$stage,$last_t]:-0}" 'BEGIN {
    if (b > 0) printf " %6.2f", a / b; else printf " %6s", "-" }'
  for t in "${thread_counts[@]}"; do printf " %9s" "${peak[$stage,$t]:-0}"; done
  if [ "$first_t" != "$last_t" ] && awk -v a="${best[$stage,$first_t]}" \
      -v b="${best[$stage,$last_t]:-0}" -v x="$TARGET" 'BEGIN { exit !(b > 0 && a / b < x) }'; then
    printf "  < %s" "$TARGET"
  fi
  echo
done
echo "(seconds, best of $RUNS; ratio: the time on $first_t thread(s) over the time on $last_t;"
echo " mask's stage times are to a tenth of a second, and its peaks are of the whole run so far)"
if [ "$failed" = 0 ]; then
  echo "outputs: identical on every number of threads"
else
  echo "outputs: some DIFFER between numbers of threads (see above)"
fi
exit "$failed"

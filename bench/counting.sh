#!/usr/bin/env bash
# Benchmark of counting, normalisation included, next to KMC (and jellyfish when asked), on
# each number of threads in THREADS.
#
#   bash bench/counting.sh                        # 200 Mb synthetic genome, k = 12 to 16
#   KS="14 16" THREADS="1 2" RUNS=3 bash bench/counting.sh
#   PEERS="kmc jellyfish" bash bench/counting.sh
#   GENOME=/usr/share/doc/maffilter/examples/Umaydis/Umaydis.fasta.gz bash bench/counting.sh
#
# Up to 13 letters each strand is counted on its own, next to `kmc -b` (no canonical form)
# and `jellyfish count`; from 14 letters an oligo and its reverse complement are counted
# together, next to `kmc` and `jellyfish count -C`. The peers' times include writing their
# counts as text (`kmc_tools transform ... dump`, `jellyfish dump -L 2`), as ours includes
# writing the count file.
#
# A user's first run normalises the genome, so ours is timed from the FASTA file: the
# normalised copies (.nu, .up) are deleted, untimed, before each of our runs. The peers
# read the FASTA file themselves.
#
# Prints, per length and number of threads, wall time and peak resident memory of each
# tool, KMC's time over ours (above 1: we are faster) and our peak over KMC's; per length,
# the speed-up from 1 to 2 threads; then all of it as a table. Checks that our count file
# is the same for every number of threads (and exits 1 when not). Each time is the best
# of RUNS runs (1 by default). Work files go to bench/work/.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
KS=${KS:-"12 13 14 15 16"}
THREADS=${THREADS:-"1 2"}
PEERS=${PEERS:-"kmc"}
CHUNK=${CHUNK:-16000000}
RUNS=${RUNS:-1}

with_jellyfish=0
[[ " $PEERS " == *" jellyfish "* ]] && with_jellyfish=1

. bench/common.sh
if [ "$with_jellyfish" = 1 ]; then bench_setup kmc jellyfish; else bench_setup kmc; fi
bench_genome
normalised="${genome%???}.nu ${genome%???}.up"
read -r -a thread_counts <<<"$THREADS"
first_t=${thread_counts[0]}

echo "genome: $genome, $bytes bytes; chunk $CHUNK bytes; threads: $THREADS; best of $RUNS"
echo
# Normalisation alone, for reference: it is part of each of our timed runs below.
../../build/bench_normalise "$genome" normalise.tmp

declare -A ours ours_mib kmc kmc_mib jf jf_mib same
failed=0
for k in $KS; do
  echo
  count_file="${genome%.fa}.oligos$k.txt"
  cat >Controlfile <<CONTROL
#OligoSize > $k
#CALCHUNCKSIZE > $CHUNK
#GENOMESIZE > 18000000000000000000
#CALCOUNTS > 1
#CountGenome > $genome
#OligoSets > $count_file
#GETORVELS > 0
#DISSECTION > 0
CONTROL
  if [ "$k" -le 13 ]; then
    strands=""
    kmc_strands=" -b"
    table_mib=$(( (4 ** k) * 4 / 1048576 ))
    per_oligo=0
  else
    strands="-C"
    kmc_strands=""
    case $k in 14) table_mib=64 ;; 15) table_mib=256 ;; *) table_mib=512 ;; esac
    per_oligo=4
  fi
  for t in "${thread_counts[@]}"; do
    # shellcheck disable=SC2086  # $normalised is two names
    measure_prepared "rm -f $normalised" "oligocloud count k=$k -t $t" \
      env OLIGOCLOUD_THREADS="$t" ../../build/oligocloud
    ours[$k,$t]=$wall
    ours_mib[$k,$t]=$rss_mib
    lines=$(wc -l <"$count_file")
    if [ "$t" = "$first_t" ]; then
      cp "$count_file" counts.first
      same[$k,$t]="-"
    elif cmp -s "$count_file" counts.first; then
      same[$k,$t]="same"
      echo "k=$k: the count file on $t threads is identical to the one on $first_t (cmp)"
    else
      same[$k,$t]="DIFFERS"
      failed=1
      echo "k=$k: the count file on $t threads DIFFERS from the one on $first_t (cmp)"
    fi

    mkdir -p kmc.tmp
    measure "kmc -k$k$kmc_strands -ci2 -t$t + dump" \
      sh -c "kmc -k$k$kmc_strands -ci2 -t$t -fm $genome kmc.db kmc.tmp && kmc_tools transform kmc.db dump kmc.txt"
    kmc[$k,$t]=$wall
    kmc_mib[$k,$t]=$rss_mib
    rm -rf kmc.tmp kmc.db.* kmc.txt

    if [ "$with_jellyfish" = 1 ]; then
      measure "jellyfish count $strands -m $k -t $t + dump" \
        sh -c "jellyfish count $strands -m $k -s 100M -t $t -o jf.jf $genome && jellyfish dump -L 2 -c jf.jf > jf.txt"
      jf[$k,$t]=$wall
      jf_mib[$k,$t]=$rss_mib
      rm -f jf.jf jf.txt
    fi

    awk -v k="$k" -v t="$t" -v o="${ours[$k,$t]}" -v om="${ours_mib[$k,$t]}" \
        -v c="${kmc[$k,$t]}" -v cm="${kmc_mib[$k,$t]}" -v by="$bytes" -v l="$lines" \
        -v tm="$table_mib" -v po="$per_oligo" 'BEGIN {
      budget = tm + po * l / 1048576 + 64
      printf "k=%s -t %s: %d oligos seen twice or more; oligocloud %.1f Mbases/s\n",
             k, t, l, by / o / 1e6
      printf "k=%s -t %s: KMC takes %.2f times our time; we take %.2f times its memory\n",
             k, t, c / o, (cm > 0 ? om / cm : 0)
      printf "k=%s -t %s: peak %d MiB against the budget %.0f MiB (tables %d MiB + %d B per counted oligo + 64 MiB)\n",
             k, t, om, budget, tm, po
    }'
  done
  if [ -n "${ours[$k,1]:-}" ] && [ -n "${ours[$k,2]:-}" ]; then
    awk -v k="$k" -v o1="${ours[$k,1]}" -v o2="${ours[$k,2]}" -v c1="${kmc[$k,1]}" \
        -v c2="${kmc[$k,2]}" 'BEGIN {
      printf "k=%s: from 1 to 2 threads oligocloud runs %.2f times as fast, KMC %.2f times\n",
             k, o1 / o2, c1 / c2 }'
  fi
done
rm -f normalise.tmp out.txt counts.first temp.index

# The table: one row per length and number of threads.
echo
header=$(printf "%3s %3s %9s %9s %9s %9s %7s %7s" k t "ours s" "ours MiB" "kmc s" "kmc MiB" \
  "kmc/us" "us/kmc")
[ "$with_jellyfish" = 1 ] && header+=$(printf " %9s %9s" "jf s" "jf MiB")
echo "$header $(printf "%8s %7s" "scaling" "counts")"
for k in $KS; do
  for t in "${thread_counts[@]}"; do
    row=$(awk -v k="$k" -v t="$t" -v o="${ours[$k,$t]}" -v om="${ours_mib[$k,$t]}" \
        -v c="${kmc[$k,$t]}" -v cm="${kmc_mib[$k,$t]}" 'BEGIN {
      printf "%3s %3s %9.2f %9d %9.2f %9d %7.2f %7.2f", k, t, o, om, c, cm, c / o, (cm > 0 ? om / cm : 0) }')
    [ "$with_jellyfish" = 1 ] && row+=$(printf " %9.2f %9d" "${jf[$k,$t]}" "${jf_mib[$k,$t]}")
    # The speed-up on 2 threads, against 1, on the row of 2 threads.
    scaling="-"
    if [ "$t" = 2 ] && [ -n "${ours[$k,1]:-}" ]; then
      scaling=$(awk -v a="${ours[$k,1]}" -v b="${ours[$k,2]}" 'BEGIN { printf "%.2f", a / b }')
    fi
    echo "$row $(printf "%8s %7s" "$scaling" "${same[$k,$t]}")"
  done
done
echo "(kmc/us: KMC's time over ours; us/kmc: our peak memory over KMC's; scaling: our time"
echo " on 1 thread over ours on 2; counts: our count file against the one on $first_t thread(s))"
exit "$failed"

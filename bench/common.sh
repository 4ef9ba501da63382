# Shared by the benchmark scripts, which source it from the repository root: installing
# what they need, building, choosing the genome, and timing commands.

# bench_setup PACKAGE...: installs the Debian packages whose command is missing (the
# package `time` gives /usr/bin/time), then builds.
bench_setup() {
  . scripts/packages.sh
  for package in "$@"; do need_command "$package" "$package"; done
  need_file /usr/bin/time time
  install_needed bench
  bash scripts/setup.sh build -DOLIGOCLOUD_TESTS=OFF >/dev/null
}

# human_genome SIZE: sets $genome, $truth and $families (file names in the current
# directory) to the generator's human-like genome of SIZE bases (seed SEED, default 11),
# its truth file and the consensi of its planted families, made once. The names carry the
# seed but for the default one, whose files keep the names they always had. With GENES=1
# the genome also has gene families and segmental duplications (--gene-families
# --segmental-duplications), and its names say so ("-genes").
human_genome() {
  local base="human$1" extra=()
  [ "${SEED:-11}" = 11 ] || base="human$1-seed$SEED"
  if [ "${GENES:-0}" = 1 ]; then
    base="$base-genes"
    extra=(--gene-families --segmental-duplications)
  fi
  genome="$base.fa" truth="$base.truth.tsv" families="$base.families.fa"
  if [ ! -f "$genome" ] || [ ! -f "$families" ]; then
    ../../build/gengenome --size "$1" --model human --seed "${SEED:-11}" "${extra[@]}" \
      --out "$genome" --truth "$truth" --consensus "$families" >/dev/null
  fi
}

# bench_genome [human]: enters bench/work and sets $genome (a file name there) and $bytes.
# The genome is GENOME (a FASTA file, gzipped or not), copied in once, or else the
# synthetic genome of SIZE bases with its truth file, made once: of the default model, or
# the human-like one (human_genome) when asked.
bench_genome() {
  mkdir -p bench/work
  cd bench/work
  if [ -n "${GENOME:-}" ]; then
    genome=$(basename "${GENOME%.gz}")
    genome="real_${genome%.*}.fa"
    if [ ! -f "$genome" ]; then
      if [[ $GENOME == *.gz ]]; then zcat "$GENOME" >"$genome"; else cp "$GENOME" "$genome"; fi
    fi
  elif [ "${1:-}" = human ]; then
    human_genome "$SIZE"
  else
    genome="genome$SIZE.fa"
    [ -f "$genome" ] || ../../build/gengenome --size "$SIZE" --out "$genome" \
      --truth "genome$SIZE.truth.tsv"
  fi
  bytes=$(stat -c %s "$genome")
}

# measure LABEL COMMAND...: runs the command RUNS times (other load on the machine only
# ever slows a run down, so the best time counts); sets $wall and $rss_mib (the largest
# peak) and prints them after the label, unless the label is empty.
measure() {
  local label=$1 w rss_kb
  shift
  wall=""
  rss_mib=0
  for _ in $(seq "${RUNS:-1}"); do
    /usr/bin/time -f "%e %M" -o time.txt "$@" >out.txt 2>/dev/null
    read -r w rss_kb <time.txt
    wall=$(awk -v a="$wall" -v b="$w" 'BEGIN { print (a == "" || b < a) ? b : a }')
    rss_mib=$(( rss_kb / 1024 > rss_mib ? rss_kb / 1024 : rss_mib ))
  done
  rm -f time.txt
  [ -z "$label" ] || printf "%-38s %8.2f s %7s MiB\n" "$label" "$wall" "$rss_mib"
}

# measure_prepared PREPARATION LABEL COMMAND...: as measure, but evaluates the shell
# command PREPARATION, untimed, before each of the RUNS runs: for a run that must start
# from the same state every time, say without the files the run before it left.
measure_prepared() {
  local prepare=$1 label=$2 best="" peak=0
  shift 2
  for _ in $(seq "${RUNS:-1}"); do
    eval "$prepare"
    RUNS=1 measure "" "$@"
    best=$(awk -v a="$best" -v b="$wall" 'BEGIN { print (a == "" || b < a) ? b : a }')
    peak=$(( rss_mib > peak ? rss_mib : peak ))
  done
  wall=$best
  rss_mib=$peak
  [ -z "$label" ] || printf "%-38s %8.2f s %7s MiB\n" "$label" "$wall" "$rss_mib"
}

# windowmasker's intervals (">record" lines, then "first - last" from 0) as BED.
intervals_to_bed() {
  awk '/^>/ { name = substr($1, 2); next } NF == 3 { print name "\t" $1 "\t" $3 + 1 }' "$1"
}

# run_windowmasker FASTA: windowmasker with its defaults, the counting pass and the masking
# pass, each measured; sets $wm_wall (the two added) and $wm_mib (the larger peak) and
# writes its regions to wm.bed.
run_windowmasker() {
  measure "" windowmasker -mk_counts -in "$1" -out wm.counts
  wm_wall=$wall
  wm_mib=$rss_mib
  measure "" windowmasker -ustat wm.counts -in "$1" -outfmt interval -out wm.intervals
  wm_wall=$(awk -v a="$wm_wall" -v b="$wall" 'BEGIN { print a + b }')
  wm_mib=$((rss_mib > wm_mib ? rss_mib : wm_mib))
  intervals_to_bed wm.intervals >wm.bed
  rm -f wm.counts wm.intervals
}

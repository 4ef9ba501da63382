#!/usr/bin/env bash
# `mask` with a library the user brings (--with-library) against the run that builds its
# own, on the human-like model genomes (DATA, default /work/data/model2; else made by the
# generator): seed 11 masked (1) alone, (2) with its own planted consensi given beside the
# library built here, (3) with them alone (--only-library), and (4, 5) the same two with
# the library that a run on seed 12 wrote (--library), given to seed 11. For each run a
# line: wall time and peak memory (THREADS threads, default 2; pinned to CORES when set),
# the planted bases found and the other bases flagged (build/evaluate_regions), the share
# of the regions' bases named by a given entry, and the bases found per planted class.
# The planted families' headers (">1 sineA1 SINE") are written as ">sineA1#SINE"; their
# class "old" (families of any kind, too old to tell) as Unknown.
#
#   bash bench/with_library.sh
#   CORES=9,10 SIZE=20000000 bash bench/with_library.sh
#   BIN=/tmp/bin CORES=9,10 bash bench/with_library.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-2}
DATA=${DATA:-/work/data/model2}
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")

. bench/common.sh
# The programs of BIN (default build, built there when missing): a copy elsewhere keeps a
# long run from meeting a rebuild.
bin=${BIN:-$PWD/build}
[ -x "$bin/oligocloud" ] && [ -x "$bin/evaluate_regions" ] && [ -x "$bin/gengenome" ] ||
  cmake --build "$bin" --target oligocloud evaluate_regions gengenome >/dev/null
mkdir -p bench/work/with_library
cd bench/work/with_library

# model SEED: sets $genome, $truth and $families, from DATA when it has them, else made.
model() {
  local base="$DATA/human$SIZE.s$1"
  if [ -f "$base.fa" ] && [ -f "$base.truth.tsv" ] && [ -f "$base.families.fa" ]; then
    genome=$base.fa truth=$base.truth.tsv families=$base.families.fa
  else
    genome=human$SIZE.s$1.fa truth=human$SIZE.s$1.truth.tsv families=human$SIZE.s$1.families.fa
    [ -f "$genome" ] || "$bin/gengenome" --size "$SIZE" --model human --seed "$1" \
      --out "$genome" --truth "$truth" --consensus "$families" >/dev/null
  fi
}

# run LABEL GIVEN OPTION...: masks $genome into LABEL.bed and prints its line; GIVEN is the
# library given ("" for none), whose names the regions' names are looked up among.
run() {
  local label=$1 given=$2 rss_kb
  shift 2
  /usr/bin/time -f "%e %M" -o time.txt "${pin[@]}" "$bin/oligocloud" mask -q -t "$THREADS" \
    -o "$label.bed" "$@" "$genome"
  read -r wall rss_kb <time.txt
  "$bin/evaluate_regions" --bed "$label.bed" "$truth" "$genome" >"$label.eval"
  local found other named classes
  found=$(sed -n 's/^planted repeat bytes in regions: \([0-9.]*%\).*/\1/p' "$label.eval")
  other=$(sed -n 's/.*other bytes in regions: \([0-9.]*%\)$/\1/p' "$label.eval")
  classes=$(sed -n 's/^found by class: //p' "$label.eval" | tr '\n' ' ')
  named=-
  if [ -n "$given" ]; then
    named=$(awk 'NR == FNR { if (sub(/^>/, "")) { sub(/[#[:space:]].*/, ""); n[$0] = 1 } next }
                 { b = $3 - $2; all += b; if ($4 in n) mine += b }
                 END { printf "%.1f%%", all ? 100 * mine / all : 0 }' "$given" "$label.bed")
  fi
  printf "%-26s %8.1f s %6d MiB  found %6s  other %5s  named by given %6s  %s\n" "$label" \
    "$wall" $((rss_kb / 1024)) "$found" "$other" "$named" "$classes"
}

as_library() {
  awk '/^>/ { c = $3; if (c == "old") c = "Unknown"; if (c == "satellite") c = "Satellite"
              print ">" $2 "#" c; next } { print }' "$1"
}

model 12
run seed12_own "" --library lib12.fa >/dev/null
model 11
as_library "$families" >planted11.fa
echo "seed 11, $SIZE bases, $THREADS threads; given: its planted consensi ($(grep -c '>' planted11.fa)" \
  "entries) or the library of a run on seed 12 ($(grep -c '>' lib12.fa) entries)"
run own "" --library own.lib.fa
run planted_beside planted11.fa --with-library planted11.fa
run planted_only planted11.fa --with-library planted11.fa --only-library
run lib12_beside lib12.fa --with-library lib12.fa
run lib12_only lib12.fa --with-library lib12.fa --only-library

#!/usr/bin/env bash
# `mask` with a library the user brings (--with-library) against the run that builds its
# own, on the human-like model genomes (DATA, default /work/data/model2; else made by the
# generator). Seed SEED (default 11) is masked:
#   own                  alone, building its own library (the figures the others are held to);
#   planted_beside/only  with its own planted consensi given, beside the library built here
#                        and alone (--only-library): what a perfect library gives;
#   related_beside/only  with the library that a run on a related assembly wrote (seed
#                        OTHER, default 12, with seed SEED's families, --families-seed: the
#                        same families in other copies and other unique sequence), as a
#                        reference's library is given to a new assembly of its species;
#   unrelated_beside/only  with the library of a run on seed OTHER (families of its own,
#                        none in common): what a library of the wrong families costs and
#                        names.
# Then the other way round: the related assembly masked alone (related_own) and with the
# library seed SEED's run wrote (reverse_beside/only). For each run a line: wall time and
# peak memory (THREADS threads, default 2; pinned to CORES when set), the planted bases
# found and the other bases flagged (build/evaluate_regions), the share of the regions'
# bases named by a given entry, and the bases found per planted class.
# The planted families' headers (">1 sineA1 SINE") are written as ">sineA1#SINE"; their
# class "old" (families of any kind, too old to tell) as Unknown.
#
#   bash bench/with_library.sh
#   CORES=9,10 SIZE=20000000 bash bench/with_library.sh
#   SEED=12 OTHER=11 bash bench/with_library.sh
#   BIN=/tmp/bin CORES=9,10 bash bench/with_library.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-2}
DATA=${DATA:-/work/data/model2}
SEED=${SEED:-11} OTHER=${OTHER:-12}
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")

. bench/common.sh
# The programs of BIN (default build, built there when missing): a copy elsewhere keeps a
# long run from meeting a rebuild.
bin=${BIN:-$PWD/build}
[ -x "$bin/oligocloud" ] && [ -x "$bin/evaluate_regions" ] && [ -x "$bin/gengenome" ] ||
  cmake --build "$bin" --target oligocloud evaluate_regions gengenome >/dev/null
# The genomes made here are shared; each run's outputs are in a directory of their own.
mkdir -p bench/work/with_library
cd bench/work/with_library
out=s$SEED.$SIZE
mkdir -p "$out"

# model SEED [FAMILIES_SEED]: sets $genome, $truth and $families, from DATA when it has
# them, else made; with FAMILIES_SEED the related assembly of that seed's genome.
model() {
  local name="human$SIZE.s$1" related=()
  [ -z "${2:-}" ] || name="$name"f$2 related=(--families-seed "$2")
  if [ -f "$DATA/$name.fa" ] && [ -f "$DATA/$name.truth.tsv" ] && [ -f "$DATA/$name.families.fa" ]; then
    genome=$DATA/$name.fa truth=$DATA/$name.truth.tsv families=$DATA/$name.families.fa
  else
    genome=$name.fa truth=$name.truth.tsv families=$name.families.fa
    [ -f "$genome" ] || "$bin/gengenome" --size "$SIZE" --model human --seed "$1" "${related[@]}" \
      --out "$genome" --truth "$truth" --consensus "$families" >/dev/null
  fi
}

# run LABEL GIVEN OPTION...: masks $genome into $out/LABEL.bed and prints its line; GIVEN is the
# library given ("" for none), whose names the regions' names are looked up among.
run() {
  local label=$1 given=$2 rss_kb
  shift 2
  /usr/bin/time -f "%e %M" -o "$out/time.txt" "${pin[@]}" "$bin/oligocloud" mask -q \
    -t "$THREADS" -o "$out/$label.bed" "$@" "$genome"
  read -r wall rss_kb <"$out/time.txt"
  "$bin/evaluate_regions" --bed "$out/$label.bed" "$truth" "$genome" >"$out/$label.eval"
  local found other named classes
  found=$(sed -n 's/^planted repeat bytes in regions: \([0-9.]*%\).*/\1/p' "$out/$label.eval")
  other=$(sed -n 's/.*other bytes in regions: \([0-9.]*%\)$/\1/p' "$out/$label.eval")
  classes=$(sed -n 's/^found by class: //p' "$out/$label.eval" | tr '\n' ' ')
  named=-
  if [ -n "$given" ]; then
    named=$(awk 'NR == FNR { if (sub(/^>/, "")) { sub(/[#[:space:]].*/, ""); n[$0] = 1 } next }
                 { b = $3 - $2; all += b; if ($4 in n) mine += b }
                 END { printf "%.1f%%", all ? 100 * mine / all : 0 }' "$given" "$out/$label.bed")
  fi
  printf "%-26s %8.1f s %6d MiB  found %6s  other %5s  named by given %6s  %s\n" "$label" \
    "$wall" $((rss_kb / 1024)) "$found" "$other" "$named" "$classes"
}

as_library() {
  awk '/^>/ { c = $3; if (c == "old") c = "Unknown"; if (c == "satellite") c = "Satellite"
              print ">" $2 "#" c; next } { print }' "$1"
}

entries() { grep -c '>' "$1"; }

planted=$out/planted$SEED.fa own_lib=$out/own$SEED.lib.fa
related_lib=$out/lib${OTHER}f$SEED.fa unrelated_lib=$out/lib$OTHER.fa
model "$OTHER"
run unrelated_own "" --library "$unrelated_lib" >/dev/null
model "$OTHER" "$SEED"
echo "the related assembly (seed $OTHER with seed $SEED's families), $SIZE bases, $THREADS threads"
run related_own "" --library "$related_lib"
model "$SEED"
as_library "$families" >"$planted"
echo "seed $SEED, $SIZE bases, $THREADS threads; given: its planted consensi ($(entries "$planted")" \
  "entries), the library of the related assembly ($(entries "$related_lib")) or of seed $OTHER" \
  "($(entries "$unrelated_lib"))"
run own "" --library "$own_lib"
run planted_beside "$planted" --with-library "$planted"
run planted_only "$planted" --with-library "$planted" --only-library
run related_beside "$related_lib" --with-library "$related_lib"
run related_only "$related_lib" --with-library "$related_lib" --only-library
run unrelated_beside "$unrelated_lib" --with-library "$unrelated_lib"
run unrelated_only "$unrelated_lib" --with-library "$unrelated_lib" --only-library
model "$OTHER" "$SEED"
echo "the related assembly given seed $SEED's library ($(entries "$own_lib") entries)"
run reverse_beside "$own_lib" --with-library "$own_lib"
run reverse_only "$own_lib" --with-library "$own_lib" --only-library

#!/usr/bin/env bash
# Whether the files of `mask` are put in place as one step, measured on the built program:
#
# 1. Interrupted renames: a directory holds run A's outputs (BED, GFF3, a compressed
#    masked genome with its .fai and .gzi, the library); run B, with other settings and so
#    other results, writes the same names, and SIGTERM or SIGINT reaches it while it is in
#    the first or the middle of its renames (strace holds that rename for a moment, and the
#    signal is sent once the run is seen there). TRIALS trials, the four cases in turn.
# 2. Concurrent runs: TRIALS pairs of runs A and B started together on the same names, their
#    renames slowed by strace, each run by its own step, so that without turns the two
#    would interleave.
#
# After each trial the names must hold one run's files, every one (a "mixed set" is
# counted otherwise), no temporary file may be left, and samtools faidx must read the
# masked genome left there. Not a CI test: it takes a few minutes and uses strace.
#
#   taskset -c 9,10,11,12 bash bench/commit_stress.sh
#   BIN=/path/to/oligocloud TRIALS=20 bash bench/commit_stress.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$(realpath "${BIN:-build/oligocloud}")
GENGENOME=$(realpath build/gengenome)
TRIALS=${TRIALS:-50}
DELAY_US=${DELAY_US:-300000}  # how long strace holds each rename it slows
for tool in strace samtools; do
  command -v "$tool" >/dev/null || { echo "commit_stress: needs $tool" >&2; exit 1; }
done
[ -x "$BIN" ] || { echo "commit_stress: no program at $BIN" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$GENGENOME" --size 2000000 --out g.fa >/dev/null
names=(r.bed r.gff3 r.fa.gz r.fa.gz.fai r.fa.gz.gzi r.lib)
outputs="-o r.bed --gff3 r.gff3 --masked r.fa.gz --library r.lib"
settings_a="-t 1"
settings_b="-t 1 --no-library-pass"

# The files of each run alone, for telling whose a file is.
for run in a b; do
  mkdir "alone_$run"
  settings="settings_$run"
  (cd "alone_$run" && "$BIN" mask -q ${!settings} ../g.fa $outputs)
  for n in "${names[@]}"; do md5sum <"alone_$run/$n" >"alone_$run/$n.md5"; done
done

# "a", "b", or "mixed" for the set of names in directory $1, with a temporary file left or
# an unreadable masked genome counted as mixed.
whose_set() {
  local dir=$1 a=0 b=0 n sum
  for n in "${names[@]}"; do
    [ -f "$dir/$n" ] || { echo mixed; return; }
    sum=$(md5sum <"$dir/$n")
    [ "$sum" = "$(cat "alone_a/$n.md5")" ] && a=$((a + 1))
    [ "$sum" = "$(cat "alone_b/$n.md5")" ] && b=$((b + 1))
  done
  if ls "$dir"/*.partial-* >/dev/null 2>&1; then echo mixed; return; fi
  first=$(head -c 200 "$dir/r.bed" | head -1 | cut -f1)
  if ! samtools faidx "$dir/r.fa.gz" "$first:1-50" >/dev/null 2>&1; then echo mixed; return; fi
  # The .fai is the same for both runs (the same genome): it counts for either.
  if [ "$a" = "${#names[@]}" ]; then echo a; elif [ "$b" = "${#names[@]}" ]; then echo b; else
    echo mixed
  fi
}

# The main thread of the traced program under strace $1, once it has started.
traced_child() {
  local child=""
  while [ -z "$child" ]; do child=$(pgrep -P "$1" | head -1 || true); done
  echo "$child"
}

# True while process $1 is inside one of the rename calls (x86_64 and arm64 numbers).
in_rename() {
  local call
  call=$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null || true)
  case "$(uname -m):$call" in
    x86_64:82 | x86_64:264 | x86_64:316 | aarch64:38 | aarch64:276) return 0 ;;
  esac
  return 1
}

renames=${#names[@]}
middle=$(((renames + 1) / 2))
declare -A interrupted
for ((t = 0; t < TRIALS; t++)); do
  case $((t % 4)) in
    0) sig=TERM at=1 ;;
    1) sig=INT at=1 ;;
    2) sig=TERM at=$middle ;;
    3) sig=INT at=$middle ;;
  esac
  rm -rf trial && mkdir trial && cp alone_a/r.* trial/ && rm -f trial/*.md5
  (cd trial && exec strace -qq -o /dev/null -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_enter="$DELAY_US":when="$at" \
    "$BIN" mask -q $settings_b ../g.fa $outputs) &
  tracer=$!
  child=$(traced_child "$tracer")
  until in_rename "$child" || ! kill -0 "$child" 2>/dev/null; do sleep 0.001; done
  kill -"$sig" "$child" 2>/dev/null || true
  status=0
  wait "$tracer" || status=$?
  result=$(whose_set trial)
  key="SIG$sig at rename $at of $renames"
  interrupted["$key"]+="$result($status) "
done

mixed_interrupted=0
echo "== interrupted renames: $TRIALS trials, $BIN"
for key in "${!interrupted[@]}"; do
  line=${interrupted[$key]}
  n_mixed=$(grep -o 'mixed' <<<"$line" | wc -l || true)
  mixed_interrupted=$((mixed_interrupted + n_mixed))
  echo "$key: $(tr ' ' '\n' <<<"$line" | grep -v '^$' | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
done
echo "mixed sets after an interrupted commit: $mixed_interrupted of $TRIALS"

# Concurrent pairs: every rename of both runs slowed, each run by its own step (50 to 200
# ms, the pairs of steps in turn), so that one run's renames overtake the other's part way
# through unless the two take turns.
declare -A pairs
mixed_pairs=0
for ((t = 0; t < TRIALS; t++)); do
  rm -rf trial && mkdir trial
  step_a=$(((1 + t % 4) * 50000)) step_b=$(((1 + t / 4 % 4) * 50000))
  for run in a b; do
    settings="settings_$run"
    step="step_$run"
    (cd trial && exec strace -qq -o /dev/null -e trace=rename,renameat,renameat2 \
      -e inject=rename,renameat,renameat2:delay_enter="${!step}" \
      "$BIN" mask -q ${!settings} ../g.fa $outputs) &
    eval "pid_$run=\$!"
  done
  wait "$pid_a" && wait "$pid_b" || true
  result=$(whose_set trial)
  pairs[$result]=$((${pairs[$result]:-0} + 1))
  [ "$result" = mixed ] && mixed_pairs=$((mixed_pairs + 1))
done
echo "== concurrent pairs: $TRIALS pairs"
for key in "${!pairs[@]}"; do echo "sets left ($key): ${pairs[$key]}"; done
echo "mixed sets after two runs at once: $mixed_pairs of $TRIALS"
[ "$mixed_interrupted" = 0 ] && [ "$mixed_pairs" = 0 ]

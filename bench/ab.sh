#!/usr/bin/env bash
# Two builds of `oligocloud mask` on the same human-like genomes, run by turns (A, B, A, B,
# ...) so that a change in the load of the machine falls on both alike: the best of RUNS
# runs of each (default 3) for the whole job and for every stage, the peak memory, and the
# repeat bases found and other bases flagged of each build's regions (which must agree
# where the change keeps the outputs). BASE (default HEAD~1) is built into build-ab/ from a
# worktree of that commit; the other is the build of the working tree (build/). Pinned to
# CPUS (default 0,1) with THREADS threads (default 2).
#
#   BASE=f6cddcf SIZES="200000000 1000000000" bash bench/ab.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BASE=${BASE:-HEAD~1}
SIZES=${SIZES:-200000000}
RUNS=${RUNS:-3}
THREADS=${THREADS:-2}
CPUS=${CPUS:-0,1}
SEED=${SEED:-11}

. bench/common.sh
bench_setup
base_tree=$(mktemp -d)
trap 'git worktree remove --force "$base_tree" >/dev/null 2>&1 || rm -rf "$base_tree"' EXIT
git worktree add -q --detach "$base_tree" "$BASE"
# The worktree is new every time, and CMake keeps a build to the sources it was made from.
rm -rf build-ab
cmake -S "$base_tree" -B build-ab -DCMAKE_BUILD_TYPE=Release -DOLIGOCLOUD_TESTS=OFF >/dev/null
cmake --build build-ab -j"$(nproc)" --target oligocloud >/dev/null
declare -A bin=([A]=../../build-ab/oligocloud [B]=../../build/oligocloud)
mkdir -p bench/work
cd bench/work

# run BUILD: one run of the build; appends "stage seconds" lines and the job's wall time
# and peak to times.BUILD.
run() {
  /usr/bin/time -f "%e %M" -o time.txt taskset -c "$CPUS" "${bin[$1]}" mask -t "$THREADS" \
    -o "ab.$1.bed" "$genome" 2>"progress.$1.txt"
  read -r wall rss_kb <time.txt
  sed -n 's/^oligocloud: \[[0-9]*\/[0-9]*\] \([^:]*\):.*(\([0-9.]*\) s, peak.*/\1\t\2/p' \
    "progress.$1.txt" >>"times.$1"
  printf 'whole job\t%s\npeak MiB\t%s\n' "$wall" $((rss_kb / 1024)) >>"times.$1"
}

for size in $SIZES; do
  human_genome "$size"
  rm -f times.A times.B
  for _ in $(seq "$RUNS"); do run A; run B; done
  printf "human-like %d Mb, %s threads on cores %s, best of %s (A = %s, B = the working tree)\n" \
    $((size / 1000000)) "$THREADS" "$CPUS" "$RUNS" "$BASE"
  # The best time of each stage (the largest peak), in the order the stages ran.
  awk -F'\t' '
    FNR == 1 { build = FILENAME == "times.A" ? "A" : "B" }
    { key = $1; if (!(key in order)) { order[key] = ++n; name[n] = key }
      v = $2 + 0
      if (key == "peak MiB") { if (v > best[build, key]) best[build, key] = v }
      else if (!((build, key) in best) || v < best[build, key]) best[build, key] = v }
    END { printf "  %-52s %9s %9s %7s\n", "stage", "A", "B", "B/A"
          for (i = 1; i <= n; ++i) { k = name[i]; a = best["A", k]; b = best["B", k]
            printf "  %-52s %9.2f %9.2f %7.3f\n", k, a, b, (a > 0 ? b / a : 0) } }' times.A times.B
  for b in A B; do
    printf "  %s: " "$b"
    ../../build/evaluate_regions --bed "ab.$b.bed" "$truth" "$genome" | grep '^planted repeat bytes'
  done
  if cmp -s ab.A.bed ab.B.bed; then echo "  the BED files are identical"; else echo "  the BED files differ"; fi
done
rm -f time.txt progress.A.txt progress.B.txt times.A times.B ab.A.bed ab.B.bed

#!/usr/bin/env bash
# Builds the fuzz targets with clang (installing it when missing) and runs each for
# SECONDS (default 30), starting from the seed corpus in tests/fuzz/corpus, one target
# after another, or JOBS at a time. Prints each target's executions and their rate, and
# fails when a target finds a crash, a sanitizer report or a mismatch (the input that
# found it is left in build-fuzz/findings/).
#   bash scripts/fuzz.sh 30                  # all targets, 30 seconds each
#   JOBS=2 bash scripts/fuzz.sh 3600 regions  # one target, an hour, on two cores
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(controlfile normalise countfile assignment regions fasta dust library writers)
jobs=${JOBS:-1}

. scripts/packages.sh
need_command clang++ clang
need_file '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' libclang-rt-dev
need_command cmake cmake
# The family library: consensus by partial-order alignment, and edit distances.
need_file /usr/include/spoa/spoa.hpp libspoa-dev
need_file /usr/include/edlib.h libedlib-dev
need_file /usr/include/ssw.h libssw-dev
need_file /usr/include/htslib/bgzf.h libhts-dev
need_file /usr/include/isa-l/igzip_lib.h libisal-dev
need_file /usr/include/zlib.h zlib1g-dev
install_needed fuzz

build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLIGOCLOUD_FUZZ=ON \
  -DOLIGOCLOUD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null
mkdir -p "$build/findings"

failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  log="$build/$target.log"
  status=0
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  rm -f "$build"/fuzz-*.log
  # The targets' own warnings on stderr are dropped (-close_fd_mask=2); libFuzzer's
  # messages and the sanitizers' reports still reach the log.
  (cd "$build" && "./fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=2 \
     -artifact_prefix="findings/$target-" "${parallel[@]}" "corpus/$target" \
     >"$target.log" 2>&1) || status=$?
  # Parallel workers' logs are copied into the log at the end; their runs are added up.
  rm -f "$build"/fuzz-*.log
  runs=$(awk '/^stat::number_of_executed_units/ { n += $NF } END { print n + 0 }' "$log")
  rate=$(awk -v n="$runs" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }')
  ls "$build/findings/$target-"* >/dev/null 2>&1 && status=1
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (libFuzzer|AddressSanitizer)|runtime error:' "$log"; then
    echo "fuzz $target: FAILED after $runs executions; see $log and $build/findings/"
    grep -m5 -E 'ERROR|runtime error|SUMMARY' "$log" || true
    failed=1
  else
    echo "fuzz $target: $runs executions in $seconds s, $rate per second, no finding"
  fi
done
exit $failed

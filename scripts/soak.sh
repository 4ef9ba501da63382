#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) again and again, two copies at once in two build
# folders, so that each copy runs on a loaded machine; stops at the first failure and keeps
# its output. A test that passes only on a quiet machine, or only alone, fails here.
#   bash scripts/soak.sh [PASSES]     (default 50 passes, that is 25 rounds of two)
set -euo pipefail
cd "$(dirname "$0")/.."
passes=${1:-50}
logs=$(mktemp -d)
for build in build build-soak; do
  bash scripts/test.sh "$build" > "$logs/$build.first" 2>&1 ||
    { cat "$logs/$build.first"; echo "soak: the first run in $build failed"; exit 1; }
done
done_passes=2
while (( done_passes < passes )); do
  bash scripts/test.sh build > "$logs/build.log" 2>&1 & first=$!
  bash scripts/test.sh build-soak > "$logs/build-soak.log" 2>&1 & second=$!
  failed=""
  wait "$first" || failed="build"
  wait "$second" || failed="$failed build-soak"
  if [[ -n "$failed" ]]; then
    for build in $failed; do grep -E "Failed|FAILED|Failure" "$logs/$build.log" | head -40; done
    echo "soak: failed after $done_passes passes in a row; logs in $logs"
    exit 1
  fi
  done_passes=$((done_passes + 2))
  echo "soak: $done_passes passes in a row"
done
rm -rf "$logs"
echo "soak: $done_passes passes in a row, two copies at once"

#!/usr/bin/env bash
# Builds (installing what is missing) and runs every test. Extra arguments go to CMake,
# for example: scripts/test.sh build-san -DSANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
bash scripts/setup.sh "$build" -DOLIGOCLOUD_TESTS=ON "$@"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

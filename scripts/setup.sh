#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages), then configures and
# builds into build/ (or the directory given as $1, with further CMake options after it).
# The program needs zlib; GoogleTest and bedtools are installed only for a build with the
# tests (the default; -DOLIGOCLOUD_TESTS=OFF builds the program alone).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
shift || true

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
if [[ " $* " != *" -DOLIGOCLOUD_TESTS=OFF "* ]]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  # The tests check the BED and GFF3 output with a tool users trust.
  command -v bedtools >/dev/null 2>&1 || need+=(bedtools)
  command -v python3 >/dev/null 2>&1 || need+=(python3)  # reads the JSON summary
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"

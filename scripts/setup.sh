#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages), then configures and
# builds into build/ (or the directory given as $1, with further CMake options after it).
# The program needs isa-l, htslib, spoa, edlib and ssw; GoogleTest, bedtools and samtools are installed only for a build with the
# tests (the default; -DOLIGOCLOUD_TESTS=OFF builds the program alone).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
shift || true

. scripts/packages.sh
need_command cmake cmake
# The family library: consensus by partial-order alignment, and edit distances.
need_file /usr/include/spoa/spoa.hpp libspoa-dev
need_file /usr/include/edlib.h libedlib-dev
need_file /usr/include/ssw.h libssw-dev
need_file /usr/include/htslib/bgzf.h libhts-dev
need_file /usr/include/isa-l/igzip_lib.h libisal-dev
need_command g++ g++
need_command make make
need_file /usr/include/zlib.h zlib1g-dev
if [[ " $* " != *" -DOLIGOCLOUD_TESTS=OFF "* ]]; then
  need_file /usr/include/gtest/gtest.h libgtest-dev
  # The tests check the BED and GFF3 output with a tool users trust.
  need_command bedtools bedtools
  # The FASTA reader's positions are compared with samtools faidx.
  need_command samtools samtools
  # The low-complexity pass is compared with dustmasker.
  need_command dustmasker ncbi-blast+
  need_command python3 python3  # reads the JSON summary
fi
install_needed setup

# The build says nothing for a while: say what is going on, on standard error, which the
# scripts that call this one leave open.
if [ -f "$build/CMakeCache.txt" ]; then
  echo "setup: bringing the build in $build/ up to date..." >&2
else
  echo "setup: building oligocloud in $build/ (about a minute on two cores; the tests add" \
    "another)..." >&2
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "setup: built $build/oligocloud" >&2

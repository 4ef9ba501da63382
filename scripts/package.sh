#!/usr/bin/env bash
# Builds the Debian package of oligocloud: configures BUILD_DIR (build-package by default)
# as a Release build of the program alone (no tests, so no GoogleTest) installed under
# /usr, builds it and runs CPack. The build's messages go to standard error; the path of
# the .deb is the one line on standard output, so that
#   deb=$(bash scripts/package.sh)
# works. Installs what is missing first (Debian packages): the compiler, CMake and the libraries
# through scripts/setup.sh, then dpkg-dev, whose dpkg-shlibdeps works out the package's
# Depends, and file, with which CPack finds the programs to give it.
#
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

. scripts/packages.sh
need_command dpkg-shlibdeps dpkg-dev
need_command file file
install_needed package

# The instrumented builds are switched off by name: a build directory configured with one
# of them before keeps it in its cache, and its program must not end up in a package.
bash scripts/setup.sh "$build" -DOLIGOCLOUD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DSANITIZE=OFF -DSANITIZE_THREAD=OFF -DOLIGOCLOUD_FUZZ=OFF >&2

# A package from an earlier run would otherwise be taken for this one's.
rm -f "$build"/oligocloud_*.deb
if ! (cd "$build" && cpack -G DEB) >&2; then
  echo "package: cpack failed in $build" >&2
  exit 1
fi
shopt -s nullglob
debs=("$build"/oligocloud_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "package: expected one oligocloud_*.deb in $build, found ${#debs[@]}" >&2
  exit 1
fi
realpath "${debs[0]}"

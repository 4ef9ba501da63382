#!/usr/bin/env bash
# The include-cycle check passes on the sources, and finds a cycle planted in a copy of
# them: a header of a low module that includes one of the front end (and through it,
# back again), and a plain two-module cycle.
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check_include_cycles.py
python3 "$check" "$source_dir/src" >/dev/null || { python3 "$check" "$source_dir/src"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/src" "$work/src"
# core/status.h is included (through others) by app/maskrun: status including maskrun
# closes a loop several modules long.
sed -i '0,/#include </s//#include "app\/maskrun.h"\n#include </' "$work/src/core/status.h"
mkdir -p "$work/src/extra"
printf '#pragma once\n#include "extra/b.h"\n' >"$work/src/extra/a.h"
printf '#pragma once\n#include "extra/a.h"\n' >"$work/src/extra/b.h"
if out=$(python3 "$check" "$work/src"); then
  echo "the planted cycles were not found:"; echo "$out"; exit 1
fi
grep -q '^include cycle: a b$' <<<"$out" || { echo "missing the cycle a b:"; echo "$out"; exit 1; }
grep -q '^include cycle: .*maskrun.* status' <<<"$out" ||
  { echo "missing the cycle through status and maskrun:"; echo "$out"; exit 1; }
echo "include cycles: none in the sources; both planted ones found"

#!/usr/bin/env bash
# The include check passes on the sources, and finds what is planted in a copy of them: a
# cycle through a header of a low module that includes one of the front end (and through
# it, back again), a plain two-module cycle, and includes against the layering with no
# cycle: a kernel folder including a writer of the results, and one including a kernel
# that comes after it in the pipeline.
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
sed -i '0,/#include </s//#include "report\/textformat.h"\n#include </' "$work/src/count/normalise.h"
sed -i '0,/#include </s//#include "library\/familylibrary.h"\n#include </' "$work/src/thresholds/background.h"
if out=$(python3 "$check" "$work/src"); then
  echo "the planted cycles were not found:"; echo "$out"; exit 1
fi
grep -q '^include cycle: a b$' <<<"$out" || { echo "missing the cycle a b:"; echo "$out"; exit 1; }
grep -q '^include cycle: .*maskrun.* status' <<<"$out" ||
  { echo "missing the cycle through status and maskrun:"; echo "$out"; exit 1; }
for planted in 'count/normalise.h:[0-9]* includes report/textformat.h' \
               'thresholds/background.h:[0-9]* includes library/familylibrary.h' \
               'core/status.h:[0-9]* includes app/maskrun.h'; do
  grep -q "^include against the layering: $planted\$" <<<"$out" ||
    { echo "missing the include against the layering $planted:"; echo "$out"; exit 1; }
done
echo "includes: no cycle and none against the layering in the sources; every planted one found"

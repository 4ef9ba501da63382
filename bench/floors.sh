#!/usr/bin/env bash
# Each stage of `oligocloud mask` beside its floor, the least work the stage must do on
# this machine (build/bench_floors), with the same genome and threads: the stage's time,
# the floor's, and their ratio. The floors:
#   reading            the file's bytes read into memory, no parsing;
#   counting           one pass of table touches: a bit set per window in a table of the
#                      counting table's order of size, prefetched, on huge pages;
#   scanning           one pass of lookups: a bit tested per window in a table of 4^k bits;
#   writing            the bytes of the files written, at the speed of 4 MiB writes.
# The other stages (thresholds, clouds, library, search) have no floor here: their work
# is not a pass of the genome. The accuracy of the run is printed beside it. The genome is
# GENOME (a FASTA file), or else the generator's human-like genome of SIZE bases.
#
#   bash bench/floors.sh                        # human-like 200 Mb genome, 2 threads
#   SIZE=1000000000 THREADS=1 bash bench/floors.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-2}
SEED=${SEED:-11}

. bench/common.sh
bench_setup
bench_genome human

/usr/bin/time -f "%e %M" -o time.txt ../../build/oligocloud mask -q -t "$THREADS" \
  -o floors.bed --masked floors.masked.fa --json floors.json "$genome"
read -r wall rss_kb <time.txt
k=$(python3 -c 'import json; print(json.load(open("floors.json"))["parameters"]["k"])')
../../build/bench_floors "$genome" "$k" "$THREADS" >floors.txt 2>/dev/null
written=$(( $(stat -c %s floors.bed) + $(stat -c %s floors.masked.fa) + $(stat -c %s floors.json) ))
printf "human-like %d Mb, %d threads: whole job %.1f s, %d MiB\n" $((SIZE / 1000000)) "$THREADS" \
  "$wall" $((rss_kb / 1024))
python3 - "$written" <<'PY'
import json, sys
written = int(sys.argv[1])
floors = dict(line.split() for line in open("floors.txt"))
floors = {name: float(v) for name, v in floors.items()}
stages = json.load(open("floors.json"))["stages"]
def floor_of(name):
    if name.startswith("reading"): return floors["read"], "read the file"
    if name.startswith("counting"): return floors["touches"], "one pass of touches"
    if name.startswith("scanning"): return floors["lookups"], "one pass of lookups"
    if name.startswith("writing"): return floors["write"] * written / (64 << 20), "write the bytes"
    return None, ""
print(f"{'stage':52} {'time':>8} {'floor':>8} {'ratio':>6}  floor")
for s in stages:
    f, what = floor_of(s["name"])
    if f is None:
        print(f"{s['name'][:52]:52} {s['seconds']:8.2f} {'-':>8} {'-':>6}")
    else:
        print(f"{s['name'][:52]:52} {s['seconds']:8.2f} {f:8.2f} {s['seconds'] / max(f, 1e-3):6.1f}  {what}")
PY
if [ -f "${truth:-}" ]; then
  ../../build/evaluate_regions --bed floors.bed "$truth" "$genome" | grep -E 'planted repeat|farther'
fi
rm -f floors.masked.fa

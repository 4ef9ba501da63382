#!/usr/bin/env bash
# `mask` with the default library search against `--sensitive`, on the human-like model
# genomes (DATA, default /work/data/model2; else made by the generator) of SIZE bases
# (default 200 Mb), seeds SEEDS (default "11 12"): each masked de novo and with its own
# planted consensi alone (--only-library), both ways. For each run a line: wall time and
# peak memory (THREADS threads, default 2; pinned to CORES when set), the planted bases
# found and the other bases flagged (build/evaluate_regions), and the bases found of the
# copies of the families planted 20% to 30% diverged (the middle of the range the truth
# file's "copies X% to Y% diverged" gives for the family).
#
#   bash bench/sensitive.sh
#   CORES=11,12 SEEDS=11 bash bench/sensitive.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-200000000}
THREADS=${THREADS:-2}
DATA=${DATA:-/work/data/model2}
SEEDS=${SEEDS:-11 12}
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")

# The programs of BIN (default build, built there when missing): a copy elsewhere keeps a
# long run from meeting a rebuild.
bin=${BIN:-$PWD/build}
[ -x "$bin/oligocloud" ] && [ -x "$bin/evaluate_regions" ] && [ -x "$bin/gengenome" ] ||
  cmake --build "$bin" --target oligocloud evaluate_regions gengenome >/dev/null
mkdir -p bench/work/sensitive
cd bench/work/sensitive

# model SEED: sets $genome, $truth and $families, from DATA when it has them, else made.
model() {
  local base="$DATA/human$SIZE.s$1"
  if [ -f "$base.fa" ] && [ -f "$base.truth.tsv" ] && [ -f "$base.families.fa" ]; then
    genome=$base.fa truth=$base.truth.tsv families=$base.families.fa
  else
    genome=human$SIZE.s$1.fa truth=human$SIZE.s$1.truth.tsv families=human$SIZE.s$1.families.fa
    [ -f "$genome" ] || "$bin/gengenome" --size "$SIZE" --model human --seed "$1" \
      --out "$genome" --truth "$truth" --consensus "$families" >/dev/null
  fi
}

# The planted families' headers (">1 sineA1 SINE") as a given library's (">sineA1#SINE").
as_library() {
  awk '/^>/ { c = $3; if (c == "old") c = "Unknown"; if (c == "satellite") c = "Satellite"
              print ">" $2 "#" c; next } { print }' "$1"
}

# band_found BED: the share of the bases of the copies 20% to 30% diverged that BED covers
# (truth positions are in the records joined, first and last letter).
band_found() {
  python3 - "$genome" "$truth" "$1" <<'EOF'
import re, sys
genome, truth, bed = sys.argv[1:4]
offsets, total, name = {}, 0, None
with open(genome) as f:
    for line in f:
        if line.startswith(">"):
            name = line[1:].split()[0]
            offsets[name] = total
        else:
            total += len(line.rstrip("\r\n"))
band, copies = set(), []
with open(truth) as f:
    for line in f:
        m = re.match(r"# family (\d+) .*copies ([0-9.]+)% to ([0-9.]+)% diverged", line)
        if m and 20 <= (float(m.group(2)) + float(m.group(3))) / 2 <= 30:
            band.add(int(m.group(1)))
        elif not line.startswith("#"):
            fields = line.split()
            if len(fields) >= 4 and int(fields[0]) in band:
                copies.append((int(fields[2]), int(fields[3]) + 1))
def merged(ranges):
    out = []
    for a, b in sorted(ranges):
        if out and a <= out[-1][1]:
            out[-1][1] = max(out[-1][1], b)
        else:
            out.append([a, b])
    return out
regions = []
with open(bed) as f:
    for line in f:
        fields = line.split("\t")
        if len(fields) >= 3 and fields[0] in offsets:
            regions.append((offsets[fields[0]] + int(fields[1]), offsets[fields[0]] + int(fields[2])))
copies, regions = merged(copies), merged(regions)
covered, j = 0, 0
for a, b in copies:
    while j < len(regions) and regions[j][1] <= a:
        j += 1
    k = j
    while k < len(regions) and regions[k][0] < b:
        covered += min(b, regions[k][1]) - max(a, regions[k][0])
        k += 1
size = sum(b - a for a, b in copies)
print(f"{100 * covered / size:.1f}%" if size else "-")
EOF
}

# run LABEL OPTION...: masks $genome into LABEL.bed and prints its line.
run() {
  local label=$1 wall rss_kb found other band
  shift
  /usr/bin/time -f "%e %M" -o "$label.time" "${pin[@]}" "$bin/oligocloud" mask -q -t "$THREADS" \
    -o "$label.bed" "$@" "$genome"
  read -r wall rss_kb <"$label.time"
  "$bin/evaluate_regions" --bed "$label.bed" "$truth" "$genome" >"$label.eval"
  found=$(sed -n 's/^planted repeat bytes in regions: \([0-9.]*%\).*/\1/p' "$label.eval")
  other=$(sed -n 's/.*other bytes in regions: \([0-9.]*%\)$/\1/p' "$label.eval")
  band=$(band_found "$label.bed")
  printf "%-24s %8.1f s %6d MiB  found %6s  other %5s  20-30%% diverged found %6s\n" \
    "$label" "$wall" $((rss_kb / 1024)) "$found" "$other" "$band"
}

for seed in $SEEDS; do
  model "$seed"
  as_library "$families" >planted$seed.fa
  echo "seed $seed, $SIZE bases, $THREADS threads; given: its $(grep -c '>' planted$seed.fa) planted consensi"
  run "s${seed}_denovo"
  run "s${seed}_denovo_sensitive" --sensitive
  run "s${seed}_planted" --with-library "planted$seed.fa" --only-library
  run "s${seed}_planted_sensitive" --with-library "planted$seed.fa" --only-library --sensitive
done

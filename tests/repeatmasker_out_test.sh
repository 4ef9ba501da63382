#!/usr/bin/env bash
# Usage: repeatmasker_out_test.sh OLIGOCLOUD_BINARY GENGENOME_BINARY
# The .out and .tbl tables of a small human-like genome, read by a parser written from
# the format's description alone: three header lines, then one row per region of 15
# fields (score, %div, %del, %ins, query, begin, end, (left), strand + or C, repeat,
# class/family, then the repeat's begin, end and (left), the first and the last swapped
# on C rows, and the ID). Each row's query and coordinates are the BED line's of the same
# region; the .tbl's shares per class add up to its masked share.
set -euo pipefail
oligocloud=$1 gengenome=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$gengenome" --model human --size 3000000 --seed 5 --out g.fa >/dev/null
"$oligocloud" mask -q -t 2 g.fa -o r.bed --out r.out --tbl r.tbl
python3 - <<'PY'
import re, sys
fail = lambda why: sys.exit("repeatmasker_out_test: " + why)
bed = [l.split("\t") for l in open("r.bed").read().splitlines()]
lengths = {}
for line in open("g.fa"):
    if line.startswith(">"):
        name = line[1:].split()[0]; lengths[name] = 0
    else:
        lengths[name] += len(line.strip())
out = open("r.out").read().splitlines()
if len(out) < 4 or not out[0].split()[0] == "SW" or out[2].strip():
    fail("not three header lines")
rows = [l.split() for l in out[3:]]
if len(rows) != len(bed):
    fail(f"{len(rows)} rows for {len(bed)} BED lines")
left = re.compile(r"^\(\d+\)$")
for i, (f, b) in enumerate(zip(rows, bed)):
    if len(f) not in (15, 16):
        fail(f"row {i + 1} has {len(f)} fields")
    score, div, dele, ins = int(f[0]), float(f[1]), float(f[2]), float(f[3])
    if score < 0 or not 0 <= div <= 100 or dele != 0 or ins != 0:
        fail(f"row {i + 1}: figures {f[:4]}")
    query, begin, end = f[4], int(f[5]), int(f[6])
    if (query, begin - 1, end) != (b[0], int(b[1]), int(b[2])):
        fail(f"row {i + 1} is {query}:{begin}-{end}, the BED line {b[:3]}")
    if not left.match(f[7]) or int(f[7][1:-1]) != lengths[query] - end:
        fail(f"row {i + 1}: (left) {f[7]}")
    strand = f[8]
    if strand not in ("+", "C"):
        fail(f"row {i + 1}: strand {strand}")
    if f[9] != b[3]:
        fail(f"row {i + 1}: repeat {f[9]}, the BED name {b[3]}")
    first, last = (f[13], f[11]) if strand == "C" else (f[11], f[13])
    if not left.match(last) or not first.isdigit() or int(first) > int(f[12]):
        fail(f"row {i + 1}: repeat positions {f[11:14]}")
    if int(f[14]) != i + 1:
        fail(f"row {i + 1}: ID {f[14]}")
classes = {r[10].split("/")[0] for r in rows}
if not classes <= {"SINE", "LINE", "LTR", "DNA", "RC", "Satellite", "Simple_repeat", "Low_complexity", "Unknown"}:
    fail(f"classes {classes}")
tbl = open("r.tbl").read()
masked = float(re.search(r"bases masked:\s+\d+ bp \(\s*([\d.]+) %\)", tbl).group(1))
shares = [float(m) for m in re.findall(r"^\S+:\s+\d+\s+\d+ bp\s+([\d.]+) %$", tbl, re.M)]
if len(shares) < 9 or abs(sum(shares) - masked) > 0.01 * len(shares):
    fail(f"class shares {shares} do not add up to {masked}")
counted = sum(int(m) for m in re.findall(r"^\S+:\s+(\d+)\s+\d+ bp", tbl, re.M))
if counted != len(rows):
    fail(f"{counted} elements in the .tbl, {len(rows)} rows")
print(f"repeatmasker_out_test: ok ({len(rows)} rows, {len(classes)} classes)")
PY

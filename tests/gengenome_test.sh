#!/usr/bin/env bash
# Usage: gengenome_test.sh GENGENOME_BINARY EVALUATE_REGIONS_BINARY
# The generator's outputs that the benchmarks' published figures rest on must not change
# unnoticed: the digests of a small genome, truth file and consensus file of the human
# model and of the simple one, as they were when the gene families and segmental
# duplications were added (opt-in, so these stay as they were), and a related assembly of
# those genomes (--families-seed): their families, other copies. Then, with both of those,
# on a small genome: the run is deterministic; every gene copy, its exons (the truth's
# pieces of the copy) joined on the strand that starts with ATG, is whole codons ending in
# a stop with at most one stop before it (a pseudogene), and few have one; every segmental
# duplication has two copies or more, each duplicate followed by the copies in it, as many
# as the first holds and of the same families, inside it; and evaluate_regions counts
# regions on the gene exons as gene family bases and those on the duplications as their
# bases and the repeats inside them, neither as other bytes.
set -euo pipefail
gengenome=$1 evaluate=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "gengenome_test: $*" >&2
  exit 1
}

# --help and -h print the usage on standard output and succeed; a mistake still fails
# with the usage on standard error.
for flag in --help -h; do
  "$gengenome" $flag >help.out 2>help.err || fail "$flag exits with status $?"
  grep -q '^usage: gengenome --out GENOME.fa \[--size BASES\]' help.out && [ ! -s help.err ] ||
    fail "$flag does not print the usage alone on standard output: $(cat help.out help.err)"
done
status=0
"$gengenome" --size 100 >help.out 2>help.err || status=$?
[ "$status" -eq 2 ] && [ ! -s help.out ] && grep -q '^gengenome: --out is required' help.err ||
  fail "a usage error exits with $status and prints: $(cat help.out help.err)"

"$gengenome" --model human --size 2000000 --seed 5 --out a.fa --truth a.tsv --consensus a.c >/dev/null
"$gengenome" --size 1000000 --seed 5 --background biased --records 3 --out b.fa --truth b.tsv \
  --consensus b.c >/dev/null
md5sum a.fa a.tsv a.c b.fa b.tsv b.c >digests.txt
cat >expected.txt <<'EOF'
db7bbfb693cd511127a4dcf30415dd03  a.fa
cda584471c094de0ada92e891fa174cf  a.tsv
1c27e2d7fa426f7a70fc363bba8e7bd8  a.c
c6d1bdda6b06d1abd959b4e25c98acf8  b.fa
9601fbf67b8179abdeaa826863aedb29  b.tsv
2016bc59f4883ee35df7e439b2c836f9  b.c
EOF
diff expected.txt digests.txt >&2 || fail "the default models' bytes changed"

# A related assembly (--families-seed): the families of the other seed's genome, to the
# byte, in other copies and other unique sequence; with its own seed, that seed's genome.
"$gengenome" --model human --size 2000000 --seed 6 --families-seed 5 --out ra.fa --truth ra.tsv \
  --consensus ra.c >/dev/null
"$gengenome" --size 1000000 --seed 6 --families-seed 5 --background biased --records 3 \
  --out rb.fa --truth rb.tsv --consensus rb.c >/dev/null
"$gengenome" --model human --size 2000000 --seed 5 --families-seed 5 --out sa.fa >/dev/null
"$gengenome" --model human --size 2000000 --seed 7 --families-seed 5 --out ta.fa >/dev/null
! cmp -s ra.fa ta.fa || fail "--seed 6 and --seed 7 gave one related assembly"
for m in a b; do
  cmp -s $m.c r$m.c || fail "model $m: --families-seed 5 gave other families than --seed 5"
  ! cmp -s $m.fa r$m.fa || fail "model $m: --families-seed 5 --seed 6 gave the genome of seed 5"
done
cmp -s a.fa sa.fa || fail "--families-seed equal to --seed changed the genome"
cmp -s <(grep '^# family' a.tsv) <(grep '^# family' ra.tsv) ||
  fail "the truth files describe other families"
python3 - <<'PY' || fail "the related assembly's copies are not drawn afresh"
import collections, sys
def copies(path):
    rows = [l.split() for l in open(path) if l.strip() and not l.startswith("#")]
    return {(r[0], r[2], r[3]) for r in rows}, collections.Counter(r[0] for r in rows)
(a, na), (b, nb) = copies("a.tsv"), copies("ra.tsv")
# Other places, but the same families in about the same numbers.
same = len(a & b) / len(a)
common = sum((na & nb).values()) / max(sum(na.values()), sum(nb.values()))
if same > 0.01 or common < 0.8:
    sys.exit(f"{same:.1%} of the copies at the same place, {common:.1%} of them in common per family")
PY
if "$gengenome" --model human --size 2000000 --seed 6 --families-seed 5 --gene-families \
  --out x.fa 2>/dev/null; then
  fail "--families-seed taken with --gene-families"
fi

for run in 1 2; do
  "$gengenome" --model human --size 5000000 --seed 6 --gene-families --segmental-duplications \
    --out g$run.fa --truth g$run.tsv --consensus g$run.c >/dev/null
done
cmp -s g1.fa g2.fa && cmp -s g1.tsv g2.tsv && cmp -s g1.c g2.c || fail "two runs differ"

python3 - <<'PY'
import collections, sys
fail = lambda why: sys.exit("gengenome_test: " + why)
seq = "".join(l.strip() for l in open("g1.fa") if not l.startswith(">"))
cls, rows = {}, []
for line in open("g1.tsv"):
    if line.startswith("# family "):
        number, rest = line[9:].split(" ", 1)
        cls[int(number)] = rest.split(": ", 1)[1].split(",")[0]
    elif line.strip() and not line.startswith("#"):
        rows.append(tuple(map(int, line.split())))
genes = {f for f, c in cls.items() if c == "Gene"}
sds = {f for f, c in cls.items() if c == "Segmental_duplication"}
if not genes or not sds:
    fail("no gene family or no segmental duplication planted")
consensus = {int(h.split()[0][1:]) for h in open("g1.c") if h.startswith(">")}
if not genes <= consensus or sds & consensus:
    fail("gene families need a consensus entry and duplications none")
pieces = collections.defaultdict(list)
for f, c, a, b, *_ in rows:
    if f in genes:
        pieces[(f, c)].append((a, b))
stops = {"TAA", "TAG", "TGA"}
comp = str.maketrans("ACGT", "TGCA")
pseudo = 0
for key, ps in pieces.items():
    s = "".join(seq[a:b + 1] for a, b in sorted(ps))
    if not s.startswith("ATG"):
        s = s.translate(comp)[::-1]
    if not s.startswith("ATG") or len(s) % 3 or s[-3:] not in stops:
        fail(f"gene copy {key} is not ATG, whole codons, stop")
    n = sum(s[i:i + 3] in stops for i in range(0, len(s) - 3, 3))
    if n > 1:
        fail(f"gene copy {key} has {n} stops in frame")
    pseudo += n
if pseudo * 5 > len(pieces):
    fail(f"{pseudo} of {len(pieces)} gene copies with a premature stop")
first = {}
for i, (f, c, a, b, *_) in enumerate(rows):
    if f not in sds:
        continue
    if f not in first:
        first[f] = [r[0] for r in rows[:i] if r[0] not in sds | genes and a <= r[2] <= r[3] <= b]
        continue
    inner = rows[i + 1:i + 1 + len(first[f])]
    if [r[0] for r in inner] != first[f] or any(not a <= r[2] <= r[3] <= b for r in inner):
        fail(f"duplicate copy {c} of family {f} does not list the copies of the first")
copies = collections.Counter(r[0] for r in rows if r[0] in sds)
if min(copies.values()) < 2:
    fail("a segmental duplication of one copy")
# Region files (FASTA byte offsets) of the gene exons and of the duplications.
for name, which in (("genes.txt", genes), ("sds.txt", sds)):
    with open(name, "w") as out:
        for f, c, a, b, fa, fb in rows:
            if f in which:
                out.write(f"{fa} {fb}\n")
PY

bytes=$(stat -c %s g1.fa)
"$evaluate" genes.txt g1.tsv "$bytes" >genes.out
grep -Eq '^gene family bases masked: ([0-9]+) of \1 \(100\.0%\)' genes.out ||
  fail "regions on every exon: $(grep gene genes.out)"
grep -q '^planted repeat bytes in regions: 0.0%; other bytes in regions: 0.0%$' genes.out ||
  fail "regions on the exons counted as repeats or as other bytes: $(sed -n 2p genes.out)"
"$evaluate" sds.txt g1.tsv "$bytes" >sds.out
grep -Eq '^segmental duplication bases masked: ([0-9]+) of \1 \(100\.0%\)' sds.out ||
  fail "regions on every duplication: $(grep segmental sds.out)"
grep -q '^planted repeat bytes inside segmental duplications in regions: 100.0%' sds.out ||
  fail "the repeats inside duplications: $(grep inside sds.out)"
grep -q 'other bytes in regions: 0.0%$' sds.out ||
  fail "regions on the duplications counted as other bytes: $(sed -n 2p sds.out)"
echo "gengenome_test: ok"

#!/usr/bin/env bash
# Usage: evaluate_library_test.sh EVALUATE_LIBRARY_BINARY
# The library benchmark's judge on a small made-up case whose answer is known: random
# consensi (so no two are alike), a truth file giving only copy lengths (all the judge
# reads of the copies), and a library of exact pieces of them. It checks which families are
# judged (an internal region on its copies that hold half of it, pieces of a copy summed;
# a family over 20% diverged not at all), what is covered, the entries per covered family
# as they are counted for the family they match best, the full-length share of the long
# families (an entry below 90% identity does not count, however long), the classes the
# entries' headers give against those of the families they match (an internal region's
# entry counts as LTR; one without a class is Unknown), and that the two lines other
# scripts read stay last.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'EOF'
import random
rng = random.Random(7)
seq = lambda n: "".join(rng.choice("ACGT") for _ in range(n))
sine, ltr2, int2, ltr3, int3, line4, line5, old6 = (
    seq(300), seq(300), seq(2400), seq(300), seq(2400), seq(3000), seq(2500), seq(400))
with open("families.fa", "w") as f:
    for name, s in [("1 sine1 SINE", sine), ("2 ltr1 LTR", ltr2), ("2 ltr1_int LTR", int2),
                    ("3 ltr2 LTR", ltr3), ("3 ltr2_int LTR", int3), ("4 line1 LINE", line4),
                    ("5 line2 LINE", line5), ("6 old1 old", old6)]:
        f.write(f">{name}\n{s}\n")
rows, copy = [], 0
def copies(family, *lengths):  # a copy given as a tuple is listed in pieces
    global copy
    for length in lengths:
        copy += 1
        for piece in length if isinstance(length, tuple) else (length,):
            rows.append(f"{family}\t{copy}\t1000\t{999 + piece}\t0\t0")
# Family 2: 9 whole copies and one in two pieces of 1,900 letters together, at least the
# 1,800 (2 LTRs and half the internal region) that count; family 3: one short of 10.
copies(1, *[300] * 12)
copies(2, *[3000] * 9, (1000, 900), *[300] * 5)
copies(3, *[3000] * 9, (1000, 799), *[300] * 20)
copies(4, *[3000] * 15)
copies(5, *[2500] * 12)
copies(6, *[400] * 40)
with open("truth.tsv", "w") as f:
    f.write("#family\tcopy\tseq_start\tseq_end\tfile_start\tfile_end\n")
    for number, name, cls, size, spread in [
            (1, "sine1", "SINE", 300, "5.0% to 7.0%"),
            (2, "ltr1", "LTR", 300, "10.0% to 12.0%"), (3, "ltr2", "LTR", 300, "10.0% to 12.0%"),
            (4, "line1", "LINE", 3000, "4.0% to 6.0%"), (5, "line2", "LINE", 2500, "4.0% to 6.0%"),
            (6, "old1", "old", 400, "24.0% to 28.0%")]:
        f.write(f"# family {number} {name}: {cls}, consensus {size} bases, copies {spread} diverged\n")
    f.write("\n".join(rows) + "\n")
# 15% of the letters of line2 changed: a whole-length entry at about 85% identity.
worn = "".join(rng.choice([b for b in "ACGT" if b != c]) if rng.random() < 0.15 else c
               for c in line5)
with open("library.fa", "w") as f:
    for name, s in [("sine#SINE/Unknown", sine), ("ltr1_whole#LTR/Unknown", ltr2 + int2 + ltr2),
                    ("line1_3prime#LINE/Unknown x=1", line4[300:]),
                    ("line2_half#DNA/hAT", line5[:1250]), ("line2_worn", worn),
                    ("junk#Unknown", seq(1000))]:
        f.write(f">{name}\n{s}\n")
EOF

fail() {
  echo "evaluate_library_test: $*" >&2
  exit 1
}
"$bin" library.fa families.fa truth.tsv >out.txt || fail "the run failed"
cat >expected.txt <<'EOF'
class SINE: 1 of 1 families judged, 1 covered (100.0%), entries per covered family 1.00
class LTR: 2 of 2 families judged, 1 covered (50.0%), entries per covered family 0.00
class LTR_int: 1 of 2 families judged, 1 covered (100.0%), entries per covered family 1.00
class LINE: 2 of 2 families judged, 1 covered (50.0%), entries per covered family 1.00
class old: 0 of 1 families judged, 0 covered (0.0%), entries per covered family 0.00
class LTR_int, long: 1 families of 2,000 letters or more; one entry at 90% identity covers on average 100.0% of the consensus, at least 100.0%; 1 reach 80%, 1 reach 95%
class LINE, long: 2 families of 2,000 letters or more; one entry at 90% identity covers on average 70.0% of the consensus, at least 50.0%; 1 reach 80%, 0 reach 95%
entry classes, LINE: 3 entries matching a planted family; its class 33.3%, another 33.3%, Unknown 33.3%
entry classes, LTR: 1 entries matching a planted family; its class 100.0%, another 0.0%, Unknown 0.0%
entry classes, SINE: 1 entries matching a planted family; its class 100.0%, another 0.0%, Unknown 0.0%
entry classes, all: 5 entries matching a planted family; its class 60.0%, another 20.0%, Unknown 20.0%
library: 6 entries, 1 of them matching no planted family
families judged (10 copies or more, at most 20% diverged): 6; covered by one entry (80% of the length, 90% identity): 4 (66.7%); entries per covered family: 0.75
EOF
diff expected.txt out.txt || fail "the summary differs from the expected one (above)"

# Per family: the internal region's copies are the 10 long ones, and line2's best entry
# is the worn whole one, which does not make it covered.
"$bin" library.fa families.fa truth.tsv --families >families.txt || fail "the run failed"
grep -q '^family 2 ltr1_int LTR: 10 copies, 11% diverged: best entry covers 100% at 100.0% identity; 1 entries match it best; covered$' families.txt ||
  fail "no line for ltr1_int with its 10 long copies, covered"
grep -q '^family 5 line2 LINE: 12 copies, 5% diverged: best entry covers 100% at 8[0-9]\.[0-9]% identity; 2 entries match it best$' families.txt ||
  fail "no line for line2 whose best entry is the worn one, not covered"
[ "$(grep -c '^family' families.txt)" = 6 ] || fail "not one line per judged family"
diff <(grep -v '^family' families.txt) out.txt || fail "--families changes the summary"
echo "evaluate_library_test: ok"

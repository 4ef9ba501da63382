#!/usr/bin/env bash
# Runs workflow/Snakefile on small generated genomes and checks what it writes:
#   bash scripts/check_workflow.sh [OLIGOCLOUD_BINARY_DIR]
# The folder must hold oligocloud and gengenome (default build-wf, built when missing).
# Needs snakemake and multiqc (Debian: apt-get install snakemake multiqc) and python3.
#
# 1. Three genomes (plain .fa; .fasta named with a blank and shell characters; gzip .fna.gz)
#    beside files that are no genomes: the summary table must have their three rows,
#    agreeing with each JSON summary and BED, every output whole (each genome's library
#    too), the masked FASTA the genome with exactly the repeat bases in lower case, and no
#    shell word of a name run; the class and family tables must give the bases of the
#    BED's families, the classes those of mask's own --tbl, and MultiQC's report the
#    classes as a plot.
# 2. A dry run on sparse and forged files of gigabases: the memory and time asked for
#    must cover the peaks measured at 1 and 3.1 Gb, and a gzip file (the size in its
#    trailer, also past 4 GiB) must be judged as its plain twin.
# 3. A fourth genome and a broken one: the broken job fails leaving none of its outputs,
#    the good one is done all the same (--keep-going), the table is not rewritten while
#    a genome fails, and once the broken file is gone only the table is made again.
# 4. Settings that would make jobs share an output (or put a genome's folder where a table
#    goes), or a shared library that cannot be, are refused with a message before any job
#    runs; a reference genome's library reaches every other genome's job (and with
#    library_only, no family is built from them).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

fail() {
  echo "check_workflow: FAIL: $*" >&2
  exit 1
}

if [ $# -ge 1 ]; then
  [ -d "$1" ] || fail "no folder '$1'"
  bin=$(cd "$1" && pwd)
else
  bin=$repo/build-wf
  if [ ! -x "$bin/oligocloud" ] || [ ! -x "$bin/gengenome" ]; then
    bash scripts/setup.sh build-wf -DOLIGOCLOUD_TESTS=OFF >/dev/null
  fi
fi
for tool in oligocloud gengenome; do
  [ -x "$bin/$tool" ] || fail "no $bin/$tool (build with: bash scripts/setup.sh build-wf -DOLIGOCLOUD_TESTS=OFF)"
done
command -v snakemake >/dev/null 2>&1 || fail "snakemake is not installed (Debian: apt-get install snakemake)"
command -v multiqc >/dev/null 2>&1 || fail "multiqc is not installed (Debian: apt-get install multiqc)"
command -v python3 >/dev/null 2>&1 || fail "python3 is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/genomes"

# Runs the workflow in $work; the log goes to $work/<name>.log.
smk() {
  local log=$1
  shift
  snakemake -j 2 --snakefile "$repo/workflow/Snakefile" --directory "$work" "$@" \
    --config genomes=genomes results=results "oligocloud=$bin/oligocloud" threads=2 \
    >"$work/$log.log" 2>&1
}
show_log() {
  echo "---- last lines of the snakemake log ($1):" >&2
  tail -n 30 "$work/$1.log" >&2
  # The program's own messages are in each job's log.
  local log
  for log in "$work"/results/*/*.log; do
    [ -f "$log" ] || continue
    echo "---- last lines of ${log#"$work"/}:" >&2
    tail -n 3 "$log" >&2
  done
}

# A name with a blank, a quote, ";" and "$( )": were it left unquoted anywhere on its way
# to the shell, the job would fail or a file INJECTED would appear.
beta="beta two;\$(touch INJECTED)'q'"
gen() {  # NAME SIZE SEED [GENGENOME OPTION...] (default: --families 10)
  local model=("${@:4}")
  [ ${#model[@]} -gt 0 ] || model=(--families 10)
  "$bin/gengenome" --size "$2" --seed "$3" "${model[@]}" --out "$work/genomes/$1" \
    --truth "$work/genomes/$1.tsv" >/dev/null 2>&1 || fail "gengenome could not make $1"
}
gen alpha.fa 300000 1
gen "$beta.fasta" 500000 2
# Families of several classes (LINE, SINE, Satellite, Simple_repeat), for the class table.
gen gamma.fna 400000 3 --model human
gzip "$work/genomes/gamma.fna"
echo "not a genome" >"$work/genomes/notes.txt"

# The checks of one finished run: GENOME... are the names the table must hold.
check_results() {
  python3 - "$work" "$@" <<'EOF'
import gzip, json, os, re, sys

work, expected = sys.argv[1], sys.argv[2:]
results = os.path.join(work, "results")
columns = ["genome", "records", "letters", "nucleotides", "k", "clouds", "regions",
           "bases_in_repeats", "repeat_percent", "seconds", "peak_mib"]
problems = []

def fasta_lines(lines):
    return [l.rstrip("\r\n") for l in lines]

with open(os.path.join(results, "summary.tsv")) as f:
    table = [line.rstrip("\n").split("\t") for line in f]
if table[0] != columns:
    problems.append(f"summary header is {table[0]}")
rows = table[1:]
names = [r[0] for r in rows]
if names != sorted(expected):
    problems.append(f"summary genomes are {names}, expected {sorted(expected)}")

for row in rows:
    if len(row) != len(columns):
        problems.append(f"summary row {row} has {len(row)} columns")
        continue
    cell = dict(zip(columns, row))
    g = cell["genome"]
    base = os.path.join(results, g, g)
    for suffix in (".bed", ".gff3", ".masked.fa.gz", ".json", ".html"):
        if not os.path.isfile(base + suffix) or os.path.getsize(base + suffix) == 0:
            problems.append(f"{g}: {g}{suffix} is missing or empty")
    if not os.path.isfile(base + ".json"):
        continue
    with open(base + ".json") as f:
        s = json.load(f)
    t = s["totals"]
    from_json = {"records": t["records"], "letters": t["letters"],
                 "nucleotides": t["nucleotides"], "k": s["parameters"]["k"],
                 "clouds": t["clouds"], "regions": t["regions"],
                 "bases_in_repeats": t["bases_in_repeats"]}
    for key, value in from_json.items():
        if cell[key] != str(value):
            problems.append(f"{g}: summary {key} {cell[key]}, JSON {value}")
    if t["regions"] == 0:
        problems.append(f"{g}: no repeat region found; the check needs genomes with repeats")
    if abs(float(cell["repeat_percent"]) - 100 * t["bases_in_repeats"] / t["letters"]) > 0.006:
        problems.append(f"{g}: repeat_percent {cell['repeat_percent']} is not the JSON's share")
    if not float(cell["seconds"]) > 0 or not float(cell["peak_mib"]) > 0:
        problems.append(f"{g}: seconds {cell['seconds']} or peak_mib {cell['peak_mib']} not positive")
    with open(base + ".bed") as f:
        bed_lines = sum(1 for line in f if line.strip())
    if bed_lines != t["regions"]:
        problems.append(f"{g}: BED has {bed_lines} lines, JSON {t['regions']} regions")

    # The masked FASTA must be this genome's own (not another's), with exactly the
    # repeat bases in lower case.
    source = [n for n in os.listdir(os.path.join(work, "genomes"))
              if re.fullmatch(re.escape(g) + r"\.(fa|fasta|fna)(\.gz)?", n)]
    if not os.path.isfile(base + ".families.fa") or \
       not open(base + ".families.fa").read(1) == ">":
        problems.append(f"{g}: {g}.families.fa is missing or no FASTA")
    if len(source) != 1:
        problems.append(f"{g}: no genome file of that name in {sorted(os.listdir(os.path.join(work, 'genomes')))}")
        continue
    opener = gzip.open if source[0].endswith(".gz") else open
    with opener(os.path.join(work, "genomes", source[0]), "rt") as f:
        original = fasta_lines(f)
    with gzip.open(base + ".masked.fa.gz", "rt") as f:
        masked = fasta_lines(f)
    lower = sum(sum(c.islower() for c in l) for l in masked if not l.startswith(">"))
    if lower != t["bases_in_repeats"]:
        problems.append(f"{g}: masked FASTA has {lower} lower-case letters, JSON "
                        f"{t['bases_in_repeats']} bases in repeats")
    if [l if l.startswith(">") else l.upper() for l in masked] != \
       [l if l.startswith(">") else l.upper() for l in original]:
        problems.append(f"{g}: masked FASTA is not the genome {source[0]}")

for folder, _, files in os.walk(work):
    for name in files:
        if name == "INJECTED":
            problems.append(f"a genome's name was run by the shell: {os.path.join(folder, name)}")
        if ".partial" in name:
            problems.append(f"a temporary file was left: {os.path.join(folder, name)}")

for p in problems:
    print("check_workflow: FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
}

# The class and family tables and the MultiQC report of one finished run, against each
# genome's BED: a family's bases are those of the BED lines of its name, a class's those of
# its families (the part of the class before "/"), and the bases of regions no family names
# are Unknown. GENOME... are the names the tables must hold.
check_tables() {
  python3 - "$work" "$@" <<'EOF'
import collections, csv, json, os, sys

work, expected = sys.argv[1], sorted(sys.argv[2:])
results = os.path.join(work, "results")
problems = []

def rows(name):
    with open(os.path.join(results, name), newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))

classes, families = rows("classes.tsv"), rows("families.tsv")
for name, table in (("classes.tsv", classes), ("families.tsv", families)):
    if sorted({r["genome"] for r in table}) != expected:
        problems.append(f"{name} has genomes {sorted({r['genome'] for r in table})}")
for g in expected:
    with open(os.path.join(results, g, g + ".json")) as f:
        letters = json.load(f)["totals"]["letters"]
    bed = collections.Counter()
    with open(os.path.join(results, g, g + ".bed")) as f:
        for line in f:
            record, start, end, name = line.rstrip("\n").split("\t")[:4]
            bed[name] += int(end) - int(start)
    want = collections.Counter()
    for r in (r for r in families if r["genome"] == g):
        if int(r["bases"]) != bed[r["family"]]:
            problems.append(f"{g}: families.tsv gives {r['family']} {r['bases']} bases, "
                            f"its BED lines {bed[r['family']]}")
        want[r["class"].split("/")[0]] += bed.pop(r["family"], 0)
    want["Unknown"] += sum(bed.values())  # regions that no family names
    got = {r["class"]: r for r in classes if r["genome"] == g}
    for c in set(want) | set(got):
        bases = int(got[c]["bases"]) if c in got else 0
        if bases != want[c]:
            problems.append(f"{g}: classes.tsv gives {c} {bases} bases, the BED {want[c]}")
        elif c in got and abs(float(got[c]["percent"]) - 100 * bases / letters) > 0.006:
            problems.append(f"{g}: classes.tsv gives {c} {got[c]['percent']}% of {letters}")

# MultiQC's own data behind the class plot: one row per genome, the shares of classes.tsv.
plot = os.path.join(results, "multiqc_report_data", "multiqc_oligocloud_classes_plot.txt")
if not os.path.isfile(plot):
    problems.append(f"MultiQC made no class plot ({plot} is missing)")
else:
    with open(plot, newline="") as f:
        shown = {r["Sample"]: r for r in csv.DictReader(f, delimiter="\t")}
    if sorted(shown) != expected:
        problems.append(f"MultiQC's class plot shows {sorted(shown)}")
    for r in classes:
        value = shown.get(r["genome"], {}).get(r["class"])
        if (value is None and int(r["bases"]) > 0) or \
           (value is not None and abs(float(value) - float(r["percent"])) > 0.006):
            problems.append(f"MultiQC shows {r['genome']} {r['class']} as {value}, "
                            f"classes.tsv {r['percent']}%")
with open(os.path.join(results, "multiqc_report.html")) as f:
    report = f.read()
for section in ("oligocloud", "oligocloud_classes", "oligocloud_families"):
    if f'id="mqc-module-section-{section}"' not in report:
        problems.append(f"the MultiQC report has no section {section}")
# The class plot is drawn as an image (multiqc_flat), so that it shows with no script.
classes_section = report.partition('id="mqc-module-section-oligocloud_classes"')[2]
if "data:image/png" not in classes_section.partition('id="mqc-module-section-')[0]:
    problems.append("the MultiQC report's class section holds no image of the plot")

for p in problems:
    print("check_workflow: FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
}

echo "check_workflow: masking 3 genomes"
smk run1 || { show_log run1; fail "snakemake failed on the three genomes"; }
check_results alpha "$beta" gamma || { show_log run1; fail "the results of the three genomes are wrong"; }
check_tables alpha "$beta" gamma || { show_log run1; fail "the class or family tables or the MultiQC report are wrong"; }
# The class table against mask's own (--tbl) for each genome (gamma has several classes).
python3 - "$work" "$bin/oligocloud" <<'EOF' || fail "classes.tsv does not agree with mask --tbl"
import csv, os, re, subprocess, sys

work, program = sys.argv[1:3]
with open(os.path.join(work, "results", "classes.tsv"), newline="") as f:
    rows = list(csv.DictReader(f, delimiter="\t"))
problems, classes_seen = [], set()
for entry in sorted(os.listdir(os.path.join(work, "genomes"))):
    m = re.fullmatch(r"(.+)\.(fa|fasta|fna)(\.gz)?", entry)
    if not m:
        continue
    tbl_path = os.path.join(work, "check.tbl")
    subprocess.run([program, "mask", "-q", "-t", "2", "--tbl", tbl_path, "-o", os.devnull,
                    "--", os.path.join(work, "genomes", entry)], check=True)
    tbl = {}
    for line in open(tbl_path):
        t = re.match(r"(\S+):\s+(\d+)\s+(\d+) bp", line)
        if t:
            tbl[t[1]] = (int(t[2]), int(t[3]))
    table = {r["class"]: (int(r["regions"]), int(r["bases"])) for r in rows if r["genome"] == m[1]}
    classes_seen |= {c for c, (_, bases) in tbl.items() if bases}
    if table != tbl:
        problems.append(f"{m[1]}: classes.tsv {table}, mask --tbl {tbl}")
if len(classes_seen) < 3:
    problems.append(f"the genomes hold only the classes {sorted(classes_seen)}")
for p in problems:
    print("check_workflow: FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "check_workflow: 3 genomes masked, summary, class and family tables, MultiQC and outputs agree"

# Only a dry run: the files have the sizes of large genomes and (sparse) no content.
echo "check_workflow: resources asked for large genomes (dry run)"
mkdir "$work/large"
python3 - "$work/large" <<'EOF'
import os, sys

folder = sys.argv[1]
gzip_head = b"\x1f\x8b\x08\x00" + bytes(4) + b"\x00\x03"
bgzf_head = b"\x1f\x8b\x08\x04" + bytes(4) + b"\x00\xff" + b"\x06\x00BC\x02\x00\xff\xff"

def sparse(name, size, head=b"", isize=None):
    """A file of SIZE bytes, HEAD at the start, a gzip trailer (CRC, ISIZE) at the end."""
    with open(os.path.join(folder, name), "wb") as f:
        f.write(head)
        if isize is None:
            f.truncate(size)
        else:
            f.seek(size - 8)
            f.write(bytes(4) + (isize % (1 << 32)).to_bytes(4, "little"))

sparse("plain1g.fa", 1_000_000_000)
sparse("plain3g.fa", 3_100_000_000)
sparse("plain6g.fa", 6_000_000_000)
# Compressed 3.4 times, as gzip does FASTA.
sparse("gzip3g.fa.gz", 3_100_000_000 * 10 // 34, gzip_head, 3_100_000_000)
sparse("gzip6g.fa.gz", 6_000_000_000 * 10 // 34, gzip_head, 6_000_000_000)  # past 4 GiB
sparse("bgzf3g.fa.gz", 3_100_000_000 * 10 // 34, bgzf_head, 0)
EOF
# --cores, not -j: a dry run with -j alone takes one core and caps every job's threads to it.
snakemake -n --cores 2 --snakefile "$repo/workflow/Snakefile" --directory "$work" \
  --config genomes=large results=large-results "oligocloud=$bin/oligocloud" threads=2 \
  >"$work/dry.log" 2>&1 || { show_log dry; fail "the dry run on large genomes failed"; }
python3 - "$work/dry.log" <<'EOF' || { show_log dry; fail "the resources asked for are wrong"; }
import re, sys

jobs, genome = {}, None
for line in open(sys.argv[1]):
    m = re.match(r"\s+wildcards: genome=(.*)$", line)
    if m:
        genome = m[1]
    m = re.match(r"\s+resources: (.*)$", line)
    if m and genome:
        jobs[genome] = {k: v for k, v in (kv.split("=", 1) for kv in m[1].split(", "))}
        genome = None
problems = []
want = {"plain1g", "plain3g", "plain6g", "gzip3g", "gzip6g", "bgzf3g"}
if set(jobs) != want:
    problems.append(f"dry run lists mask jobs for {sorted(jobs)}, expected {sorted(want)}")
else:
    mem = {g: int(r["mem_mib"]) for g, r in jobs.items()}
    minutes = {g: int(r["runtime"]) for g, r in jobs.items()}
    # Measured on 2 threads: 1 Gb peaked at up to 1,614 MiB in up to 181 s (one thread),
    # 3.1 Gb at 3,602 MiB in 435 s. A bound must stay clear of them.
    for g, peak, seconds in (("plain1g", 1614, 181), ("plain3g", 3602, 435)):
        if mem[g] < 1.15 * peak or minutes[g] * 60 < 1.5 * seconds:
            problems.append(f"{g}: {mem[g]} MiB, {minutes[g]} min asked for; measured "
                            f"{peak} MiB, {seconds} s")
    for packed, plain in (("gzip3g", "plain3g"), ("gzip6g", "plain6g")):
        if (mem[packed], minutes[packed]) != (mem[plain], minutes[plain]):
            problems.append(f"{packed}: {mem[packed]} MiB, {minutes[packed]} min, but its plain "
                            f"twin {mem[plain]} MiB, {minutes[plain]} min")
    if mem["bgzf3g"] < mem["plain3g"]:
        problems.append(f"bgzf3g: {mem['bgzf3g']} MiB, below the {mem['plain3g']} MiB of a "
                        "plain genome of the size it would have at gzip's usual ratio")
    if not mem["plain1g"] < mem["plain3g"] < mem["plain6g"]:
        problems.append(f"memory does not grow with the genome: {mem}")
for p in problems:
    print("check_workflow: FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "check_workflow: resources cover the measured peaks; gzip judged by its trailer"

echo "check_workflow: a fourth genome and a broken one"
gen delta.fa 300000 3 --model human  # gamma's seed: the same families
printf 'this is not FASTA\n' >"$work/genomes/broken.fa"
cp "$work/results/summary.tsv" "$work/summary.before"
if smk run2 --keep-going; then
  show_log run2
  fail "snakemake succeeded although broken.fa is no FASTA"
fi
for suffix in .bed .gff3 .masked.fa.gz .json .html; do
  [ -s "$work/results/delta/delta$suffix" ] || { show_log run2; fail "delta$suffix missing after the other job failed (--keep-going)"; }
  [ ! -e "$work/results/broken/broken$suffix" ] || fail "the failed job left broken$suffix"
done
# Snakemake keeps the log of a failed job: it must say which genome was wrong.
grep -q "genomes/broken.fa" "$work/results/broken/broken.log" 2>/dev/null ||
  fail "the failed job's log does not name the broken genome"
cmp -s "$work/summary.before" "$work/results/summary.tsv" ||
  fail "summary.tsv changed although a genome failed"

rm "$work/genomes/broken.fa"
smk run3 || { show_log run3; fail "snakemake failed once the broken genome was gone"; }
check_results alpha "$beta" gamma delta || { show_log run3; fail "the results after adding a genome are wrong"; }
check_tables alpha "$beta" gamma delta || { show_log run3; fail "the tables after adding a genome are wrong"; }
grep -q "rule mask:" "$work/run3.log" && { show_log run3; fail "a genome was masked again in the last run"; }
echo "check_workflow: 4 genomes; the failed one left nothing, the others were not redone"
# Runs the workflow in $work with more config words; the log goes to $work/<name>.log.
smk_config() {
  local log=$1
  shift
  snakemake -j 2 --snakefile "$repo/workflow/Snakefile" --directory "$work" \
    --config genomes=genomes "oligocloud=$bin/oligocloud" threads=2 "$@" >"$work/$log.log" 2>&1
}

echo "check_workflow: settings refused before any job runs"
mkdir "$work/clash"
cp "$work/genomes/alpha.fa" "$work/clash/summary.tsv.fa"
# Each case: the words of the message, then the config words.
while IFS='|' read -r message words; do
  eval "config=($words)"
  if smk_config refused results=refused "${config[@]}"; then
    fail "the workflow ran with $words"
  fi
  grep -qF -- "$message" "$work/refused.log" || {
    tail -n 5 "$work/refused.log" >&2
    fail "with $words the workflow did not say: $message"
  }
  [ ! -e "$work/refused" ] || fail "with $words a job ran before the refusal"
done <<'EOF'
extra may not hold '--library': it names one file for every genome's job: each would write over the others' and the last would silently win|extra="--library lib.fa"
extra may not hold '--tbl=all.tbl'|extra=--tbl=all.tbl
extra may not hold '--out'|extra="-k 14 --out all.out"
extra may not hold '--memory'|extra="--memory 2G"
extra may not hold '--with-library'|extra="--with-library results/alpha/alpha.families.fa"
library and reference are both set|library=results/alpha/alpha.families.fa reference=alpha
the reference 'nosuch' is not a genome of 'genomes'|reference=nosuch
the library 'missing.fa' is not a file|library=missing.fa
library_only needs a library or a reference|library_only=true
the genome file 'summary.tsv.fa' would be named 'summary.tsv'|genomes=clash
EOF

# The facts of a run with a shared library: RESULTS REFERENCE_OR_EMPTY LIBRARY ONLY(0/1).
check_shared() {
  python3 - "$work" "$@" <<'EOF'
import json, os, sys

work, results, reference, library, only = sys.argv[1:6]
results = os.path.join(work, results)
with open(os.path.join(work, library)) as f:
    entries = {line[1:].split()[0].split("#")[0] for line in f if line.startswith(">")}
problems = []
named_by_shared = 0
for g in sorted(os.listdir(results)):
    path = os.path.join(results, g, g + ".json")
    if not os.path.isfile(path):
        continue
    with open(path) as f:
        s = json.load(f)
    command = s["provenance"]["command_line"]
    if not os.path.getsize(os.path.join(results, g, g + ".families.fa")):
        problems.append(f"{g}: its own library is empty")
    if g == reference:
        if "--with-library" in command:
            problems.append(f"the reference {g} was given a library: {command}")
        continue
    if f"--with-library {library}" not in command or ("--only-library" in command) != (only == "1"):
        problems.append(f"{g}: not masked with {library} as asked: {command}")
    for fam in s["families"]:
        if fam["name"] in entries:
            named_by_shared += fam["bases_covered"] > 0
        elif only == "1" and (fam["consensus_length"] or fam["class"] != "Simple_repeat"):
            problems.append(f"{g}: {fam['name']} was built from the genome under library_only")
if not named_by_shared:
    problems.append("no region of any genome is named by an entry of the shared library")
for p in problems:
    print("check_workflow: FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
}

# gamma and delta were made with one seed of one model, and so share their families.
echo "check_workflow: gamma's library shared with the other genomes"
smk_config shared results=shared reference=gamma || { show_log shared; fail "the run with reference=gamma failed"; }
check_shared shared gamma shared/gamma/gamma.families.fa 0 || fail "the reference's library was not shared as asked"
smk_config only results=only library=shared/gamma/gamma.families.fa library_only=true ||
  { show_log only; fail "the run with library_only failed"; }
check_shared only "" shared/gamma/gamma.families.fa 1 || fail "library_only did not mask with the given library alone"
echo "check_workflow: the reference's library reached every other genome; library_only built none"
echo "check_workflow: all checks passed"

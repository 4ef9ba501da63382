#!/usr/bin/env bash
# Builds oligocloud (installing what is missing), makes the example genome with the
# deterministic generator, masks its repeats with `oligocloud mask` (parameters chosen
# from the data), and runs the control-file pipeline on it as examples/Controlfile says.
# Everything is written to examples/work/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# A first build leaves the tests out (no GoogleTest, bedtools or samtools to install); a
# build already configured keeps its setting, so that running the example after the tests
# does not leave build/oligocloud_tests behind the sources, and one without tests is told
# so again, so that setup does not install what the tests need.
tests=(-DOLIGOCLOUD_TESTS=OFF)
grep -qs '^OLIGOCLOUD_TESTS:BOOL=ON$' build/CMakeCache.txt && tests=()
bash scripts/setup.sh build "${tests[@]}" >/dev/null
work=examples/work
mkdir -p "$work"
cp examples/Controlfile "$work/Controlfile"
cd "$work"
if [ ! -f genome.fa ] || [ ! -f truth.tsv ] || [ ! -f planted.fa ]; then
  ../../build/gengenome --size 10000000 --seed 20261215 --out genome.fa --truth truth.tsv \
    --consensus planted.fa
fi
start=$(date +%s%N)
../../build/oligocloud mask genome.fa --gff3 repeats.gff3 --masked genome.masked.fa.gz \
  --library families.fa --json summary.json --html report.html --histo spectrum.txt \
  > repeats.bed 2> mask.log
end=$(date +%s%N)
echo "mask: $(wc -l < repeats.bed | tr -d ' ') repeat regions in $(( (end - start) / 1000000 )) ms; $(grep 'class thresholds' mask.log | sed 's/^oligocloud: //')"
../../build/evaluate_regions --bed repeats.bed truth.tsv genome.fa | sed 's/^/mask: /'
# The library against the planted families' consensi (planted.fa, from the generator).
../../build/evaluate_library families.fa planted.fa truth.tsv | tail -1 | sed 's/^/mask: library: /'
echo "mask: files in $work (repeats.bed, repeats.gff3, genome.masked.fa.gz, families.fa, summary.json, report.html, spectrum.txt), progress in $work/mask.log"

echo "example: the same genome masked by the control-file run (oligocloud run, examples/Controlfile:" \
  "k 13 and the class thresholds set by hand, the window rule), for comparison with mask above"
rm -f genome.nu genome.up  # normalised copies are reused; start from the genome itself
start=$(date +%s%N)
../../build/oligocloud > run.log
end=$(date +%s%N)
ms=$(( (end - start) / 1000000 ))
bytes=$(stat -c %s genome.fa)
echo "example: genome of $(wc -c < genome.nu | tr -d ' ') bases, whole run in $ms ms"
echo "example: $(wc -l < oligos.txt | tr -d ' ') oligos counted (seen at least twice, oligos.txt)"
echo "example: $(wc -l < mainclouds.txt | tr -d ' ') main clouds built from $(wc -l < mainassign.txt | tr -d ' ') oligos (mainclouds.txt, mainassign.txt)"
../../build/evaluate_regions regions.txt truth.tsv "$bytes" | sed 's/^/example: /'
echo "example: files in $work (annotation.txt, regions.txt), progress in $work/run.log"

# The program stays in build/ until it is installed; say so, so that the README's
# `oligocloud mask genome.fa` can be typed as it stands.
echo
echo "The program is $root/build/oligocloud. To run it as 'oligocloud', install it:"
echo "  cmake --install $root/build --prefix ~/.local"
case ":$PATH:" in
  *":$HOME/.local/bin:"*) ;;
  *) echo "  export PATH=\"\$HOME/.local/bin:\$PATH\"   # ~/.local/bin is not on PATH; add this to ~/.bashrc" ;;
esac

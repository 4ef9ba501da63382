#!/usr/bin/env bash
# Builds oligocloud (installing what is missing), makes the example genome with the
# deterministic generator, and runs the pipeline on it as examples/Controlfile says.
# Everything is written to examples/work/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build -DOLIGOCLOUD_TESTS=OFF >/dev/null
work=examples/work
mkdir -p "$work"
cp examples/Controlfile "$work/Controlfile"
cd "$work"
if [ ! -f genome.fa ] || [ ! -f truth.tsv ]; then
  ../../build/gengenome --size 10000000 --seed 20261215 --out genome.fa --truth truth.tsv
fi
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

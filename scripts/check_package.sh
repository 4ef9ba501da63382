#!/usr/bin/env bash
# Checks the Debian package as a user gets it: builds it with scripts/package.sh into
# build-package/, installs it with apt-get, checks its Depends, the installed files, the
# version and the man page, masks the 10 Mb example genome with the installed
# /usr/bin/oligocloud and scores the result against the planted truth, runs lintian on it
# (an error fails), and removes the
# package again (on failure too), so that the machine is left as it was. Needs root or
# sudo. Exits non-zero, saying what failed, on any fault.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="build-package"
# The floors of .ci/run for the example's mask run (92.7% found, 0.1% other when set).
found_floor=92.0
other_ceiling=0.3

fail() {
  echo "check_package: FAILED: $*" >&2
  exit 1
}
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# Removing the package at the end must not take away an oligocloud that was there before.
if dpkg-query -W -f='${Status}' oligocloud 2>/dev/null | grep -q ' installed$'; then
  fail "the package oligocloud is already installed; remove it first (apt-get remove oligocloud)"
fi
[ ! -e /usr/bin/oligocloud ] ||
  fail "/usr/bin/oligocloud exists outside any package; the package would overwrite it"

version=$(sed -n 's/^project(oligocloud VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version found in project() of CMakeLists.txt"

echo "== building the package (scripts/package.sh $build)"
deb=$(bash scripts/package.sh "$build") || fail "scripts/package.sh failed"
[ -f "$deb" ] || fail "scripts/package.sh printed '$deb', which is no file"
echo "package: $deb"

# Debian's own checker: an error fails the check, warnings and notes are listed.
echo "== lintian"
. scripts/packages.sh
need_command lintian lintian
install_needed lintian
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$lintian_out" ] || echo "$lintian_out"
if echo "$lintian_out" | grep -q '^E: '; then fail "lintian reports errors on $deb"; fi
echo "lintian: $(echo "$lintian_out" | grep -c '^W: ' || true) warnings, no error"

work=$(mktemp -d)
installed=0
cleanup() {
  local status=$?
  cd "$root"  # the work directory may be the current one
  rm -rf "$work"
  if [ "$installed" = 1 ]; then
    echo "== removing the package"
    if ! apt remove -y -q oligocloud >/dev/null; then
      echo "check_package: FAILED: apt-get remove oligocloud failed; remove it by hand" >&2
      status=1
    elif [ -e /usr/bin/oligocloud ]; then
      echo "check_package: FAILED: /usr/bin/oligocloud is still there after the removal" >&2
      status=1
    fi
  fi
  exit "$status"
}
trap cleanup EXIT

echo "== installing it (apt-get install)"
installed=1
apt install -y -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install $deb failed"; }

depends=$(dpkg-query -W -f='${Depends}' oligocloud) || fail "dpkg -s oligocloud failed after the install"
echo "Depends: $depends"
[[ $depends == *libisal2* ]] || fail "Depends does not name libisal2: $depends"

# Only the program, its page, its copyright and its changelog: the generator, the
# evaluator and the benchmarks stay in the build tree.
files=$(dpkg-query -L oligocloud | while read -r f; do [ -d "$f" ] || echo "$f"; done | sort)
echo "files: $(echo "$files" | tr '\n' ' ')"
expected=$(printf '%s\n' /usr/bin/oligocloud /usr/share/doc/oligocloud/changelog.gz \
  /usr/share/doc/oligocloud/copyright /usr/share/man/man1/oligocloud.1.gz | sort)
[ "$files" = "$expected" ] || fail "the package installs other files than $(echo "$expected" | tr '\n' ' ')"

[ "$(command -v oligocloud)" = /usr/bin/oligocloud ] ||
  fail "oligocloud on PATH is '$(command -v oligocloud || true)', not /usr/bin/oligocloud"
printed=$(/usr/bin/oligocloud --version) || fail "/usr/bin/oligocloud --version failed"
[ "$printed" = "oligocloud $version" ] ||
  fail "--version prints '$printed'; CMakeLists.txt says $version"
echo "version: $printed"

if command -v man >/dev/null 2>&1; then
  page=$(man -w oligocloud) || fail "man -w oligocloud finds no page"
  echo "man page: $page"
  warnings=$(MANWIDTH=80 man --warnings oligocloud 2>&1 >/dev/null) || fail "man oligocloud failed"
  [ -z "$warnings" ] || fail "man warns about the installed page: $warnings"
else
  echo "man page: not checked (man-db is not installed)"
fi

echo "== the example with the installed program (in $work)"
cd "$work"
"$root/$build/gengenome" --size 10000000 --seed 20261215 --out genome.fa --truth truth.tsv ||
  fail "gengenome failed"
/usr/bin/oligocloud mask genome.fa --gff3 repeats.gff3 --masked genome.masked.fa.gz \
  --json summary.json --histo spectrum.txt --html report.html >repeats.bed 2>mask.log ||
  { cat mask.log >&2; fail "/usr/bin/oligocloud mask genome.fa failed"; }
for f in repeats.bed repeats.gff3 genome.masked.fa.gz summary.json spectrum.txt report.html; do
  [ -s "$f" ] || fail "oligocloud mask left $f empty or missing"
done
"$root/$build/evaluate_regions" --bed repeats.bed truth.tsv genome.fa >score.txt ||
  fail "evaluate_regions failed"
cat score.txt
# "planted repeat bytes in regions: 92.7%; other bytes in regions: 0.1%"
awk -v floor="$found_floor" -v ceiling="$other_ceiling" '
  /planted repeat bytes in regions/ {
    found = $6 + 0; other = $11 + 0; seen = 1
    printf "check: planted found %.1f%% (floor %.1f%%), other flagged %.1f%% (ceiling %.1f%%)\n",
           found, floor, other, ceiling
  }
  END { exit !(seen && found >= floor && other <= ceiling) }' score.txt ||
  fail "the installed program found too little of the planted repeats, or flagged too much else"
echo "check_package: OK"

#!/usr/bin/env bash
# Usage: manpage_test.sh OLIGOCLOUD_BINARY MAN_PAGE
# The man page is written by hand, so it drifts when an option is added to a help text
# and not to the page. Checks that every option `oligocloud --help` and
# `oligocloud mask --help` print heads an entry of the page (the tag of a .TP paragraph,
# not a mention in passing), that the page's header carries the version `--version`
# prints, and, where groff is installed, that the page renders without warnings.
set -euo pipefail
bin=$1
page=$2
fail() {
  echo "manpage_test: $*" >&2
  exit 1
}
[ -x "$bin" ] || fail "no program at $bin"
[ -f "$page" ] || fail "no man page at $page"

help=$("$bin" --help) || fail "'$bin --help' failed"
mask_help=$("$bin" mask --help) || fail "'$bin mask --help' failed"
# Long options wherever the help names them; short ones where an option line starts
# ("  -k, --oligo-length N").
options=$({
  printf '%s\n%s\n' "$help" "$mask_help" | grep -oE -- '--[a-z0-9][a-z0-9-]*' || true
  printf '%s\n%s\n' "$help" "$mask_help" | grep -oE -- '^ +-[a-zA-Z],' | tr -d ' ,' || true
} | sort -u)
# Without this the loop below would pass on a help text whose layout it no longer reads.
if ! grep -qx -- '--version' <<<"$options" || ! grep -qx -- '-k' <<<"$options"; then
  fail "found no --version or -k in the help texts; has their layout changed?"
fi

# The lines after .TP, as text: roff writes the hyphens of options as \- and changes fonts
# with \fB, \fI, \fR and \fP.
tags=$(awk 'tp { print; tp = 0 } /^\.TP/ { tp = 1 }' "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
missing=()
while read -r option; do
  grep -qE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|\$)" <<<"$tags" || missing+=("$option")
done <<<"$options"
[ ${#missing[@]} -eq 0 ] || fail "options of the help without an entry in $page: ${missing[*]}"

version=$("$bin" --version) || fail "'$bin --version' failed"
header=$(grep -m1 '^\.TH ' "$page") || fail "$page has no .TH header"
[[ $header == *"\"$version\""* ]] ||
  fail "the header of $page ($header) does not carry '$version', which --version prints"
if grep -n '@[A-Za-z_]*@' "$page" >&2; then fail "$page holds names CMake did not replace"; fi

if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $warnings"
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
else
  echo "manpage_test: groff is not installed; the rendering of the page was not checked"
fi
echo "manpage_test: $(wc -l <<<"$options") options of the help texts have an entry; version '$version'"

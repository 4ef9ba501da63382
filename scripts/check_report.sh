#!/usr/bin/env bash
# Opens an HTML report of `oligocloud mask` in a real browser (headless chromium) and checks
# what it shows against the JSON summary of the same run: every plot is rendered, with a
# bar per record listed, per cloud-size bin and per stage, a density plot (one line) per
# record the summary lists, the observed and the random spectrum with a mark per
# threshold, a layer of the repeat landscape per family stacked and per class; the page loads nothing from elsewhere and logs no script error. Also writes
# a screenshot.
#
#   scripts/check_report.sh REPORT.html SUMMARY.json [SCREENSHOT.png]
set -euo pipefail
report=$(realpath "$1")
summary=$(realpath "$2")
screenshot=${3:-}
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "check_report: chromium is not installed (Debian package chromium)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Root in a container has no user namespaces for the sandbox; the page is our own file.
flags=(--headless=new --no-sandbox --disable-gpu --no-first-run --hide-scrollbars
       --user-data-dir="$work/profile" --enable-logging=stderr --v=0)
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$report" > "$work/dom.html" 2> "$work/dom.log"
if [ -n "$screenshot" ]; then
  timeout 120 "$browser" "${flags[@]}" --window-size=1100,2400 --screenshot="$work/shot.png" \
    "file://$report" > /dev/null 2> "$work/shot.log"
  cp "$work/shot.png" "$screenshot"
fi

python3 - "$work/dom.html" "$summary" "$work/dom.log" "${screenshot:-}" <<'EOF'
import json, sys
from html.parser import HTMLParser

dom_file, summary_file, log_file, screenshot = sys.argv[1:5]
summary = json.load(open(summary_file))
failures = []

class Plots(HTMLParser):
    """Counts the bars, lines and marks of each plot, and notes anything fetched."""
    def __init__(self):
        super().__init__()
        self.plots, self.current, self.external, self.scripts = {}, None, [], 0
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "script":
            self.scripts += 1
        for key in ("src", "href"):
            if a.get(key) and not a[key].startswith("#"):
                self.external.append(f"<{tag} {key}={a[key]}>")
        if tag == "svg" and "plot" in classes:
            self.current = a.get("id")
            self.plots[self.current] = {"bar": 0, "series": 0, "mark": 0}
        elif self.current is not None:
            if tag == "rect" and "bar" in classes: self.plots[self.current]["bar"] += 1
            if tag == "path" and "series" in classes: self.plots[self.current]["series"] += 1
            if tag == "line" and "mark" in classes: self.plots[self.current]["mark"] += 1
    def handle_endtag(self, tag):
        if tag == "svg": self.current = None

dom = open(dom_file, encoding="utf-8").read()
parser = Plots()
parser.feed(dom)
plots = parser.plots

def expect(plot, what, wanted):
    got = plots.get(plot, {}).get(what)
    status = "ok" if got == wanted else "WRONG"
    print(f"check_report: {plot}: {got} {what} elements, expected {wanted}: {status}")
    if got != wanted: failures.append(f"{plot} has {got} {what} elements, expected {wanted}")

records = len(summary["records"])
p = summary["parameters"]
thresholds = {p["class_c"], p["class_b"], p["class_a"], p["core"]}
expect("spectrum", "series", 2)
expect("spectrum", "mark", len(thresholds))
expect("record-shares", "bar", min(records, 40))
expect("cloud-sizes", "bar", len(summary["cloud_sizes"]))
expect("stage-times", "bar", len(summary["stages"]))
densities = summary["density"]["records"]
for i in range(1, len(densities) + 1):
    expect(f"density-{i}", "series", 1)
# The landscape stacks the six families of the most bases that have one, and the rest as one;
# the same by class.
landscapes = [f["landscape"] for f in summary["families"] if f["landscape"]]
classes = {f["class"].split("/")[0] for f in summary["families"] if f["landscape"]}
if landscapes:
    expect("landscape", "series", min(len(landscapes), 6) + any(sum(l) for l in landscapes[6:]))
    expect("landscape-classes", "series", min(len(classes), 6) + (len(classes) > 6))
unexpected = sorted(set(plots) - {"spectrum", "record-shares", "cloud-sizes", "stage-times"}
                    - {f"density-{i}" for i in range(1, len(densities) + 1)}
                    - ({"landscape", "landscape-classes"} if landscapes else set()))
if unexpected: failures.append(f"plots the summary does not account for: {unexpected}")
for name in densities[:3]:
    if name["name"] not in dom: failures.append(f"record {name['name']!r} is not on the page")
if parser.external: failures.append(f"the page refers to other files: {parser.external[:5]}")
if parser.scripts: failures.append(f"the page holds {parser.scripts} script elements")
log = open(log_file, encoding="utf-8", errors="replace").read()
errors = [l for l in log.splitlines() if "CONSOLE" in l or "Uncaught" in l]
if errors: failures.append("the browser logged: " + " | ".join(errors[:5]))
if screenshot:
    png = open(screenshot, "rb").read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or len(png) < 20000:
        failures.append(f"the screenshot {screenshot} is not a rendered page ({len(png)} bytes)")
if failures:
    for f in failures: print("check_report: FAILED: " + f, file=sys.stderr)
    sys.exit(1)
print(f"check_report: {len(plots)} plots rendered as the summary says; no script error, nothing fetched")
EOF

#!/usr/bin/env bash
# Opens an HTML report of `oligocloud mask` in a real browser (headless chromium) and checks
# what it shows against the JSON summary of the same run: every plot is rendered, with a
# bar per record listed, per cloud-size bin and per stage, a density plot (one line) per
# record the summary lists, the observed and the random spectrum with a mark per
# threshold, a layer of the repeat landscape per family stacked and per class; the page loads nothing from elsewhere and logs no script error. Also checks
# that the first table is what was masked by class, with the summary's totals, and the
# thresholds come after the technical heading; that every link leads to a part of the page
# and the families and the landscape have one; and that the header's text reads on its
# background (WCAG contrast of at least 4.5, from the page's style). Also writes a
# screenshot.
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
import json, re, sys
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

class Sections(HTMLParser):
    """Notes the ids, the links, the tags and classes inside the header, the style, and the
    cells of each table with the section it is in."""
    def __init__(self):
        super().__init__()
        self.ids, self.links, self.header, self.tables = set(), [], [], []
        self.style, self.in_style, self.in_header, self.section, self.cell = "", False, False, None, None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if a.get("id"): self.ids.add(a["id"])
        if tag == "a" and a.get("href"): self.links.append(a["href"])
        if tag == "section": self.section = a.get("id")
        if tag == "style": self.in_style = True
        if tag == "header": self.in_header = True
        elif self.in_header: self.header.append((tag, (a.get("class") or "").split()))
        if tag == "table": self.tables.append((self.section, []))
        if tag == "tr" and self.tables: self.tables[-1][1].append([])
        if tag in ("td", "th"): self.cell = ""
    def handle_endtag(self, tag):
        if tag == "style": self.in_style = False
        if tag == "header": self.in_header = False
        if tag in ("td", "th") and self.cell is not None and self.tables:
            self.tables[-1][1][-1].append(self.cell.strip())
            self.cell = None
    def handle_data(self, data):
        if self.in_style: self.style += data
        if self.cell is not None: self.cell += data

parts = Sections()
parts.feed(dom)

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

# Every link leads to a part of the page; the families and the landscape have one.
for href in parts.links:
    if href.startswith("#") and href[1:] not in parts.ids:
        failures.append(f"the link {href} leads to no part of the page")
for wanted in ["#masked", "#families", "#parameters"] + (["#repeat-landscape"] if landscapes else []):
    if wanted not in parts.links: failures.append(f"the navigation has no link {wanted}")

# The first table: what was masked by class, its total the summary's, each class's families
# (and, but for Unknown, which also holds the regions of no family, their bases) those of
# the summary's families.
first_section, rows = parts.tables[0] if parts.tables else (None, [])
number = lambda text: int(re.sub(r"\D", "", text) or 0)  # digits grouped by thin spaces
if first_section != "masked" or not rows or rows[0][:2] != ["class", "bases"]:
    failures.append(f"the first table is not what was masked by class: {rows[:1]}")
else:
    t = summary["totals"]
    named = [f for f in summary["families"] if f["regions"] > 0]
    total = rows[-1]
    if total[0] != "all classes" or number(total[1]) != t["bases_in_repeats"] \
            or number(total[5]) != t["regions"] or number(total[3]) != len(named):
        failures.append(f"the masked total {total} is not the summary's ({t['bases_in_repeats']} "
                        f"bases, {t['regions']} regions, {len(named)} families)")
    for cells in rows[1:-1]:
        mine = [f for f in named if f["class"].split("/")[0] == cells[0]]
        if number(cells[3]) != len(mine) or (cells[0] not in ("Unknown", "Low_complexity") and
                                             number(cells[1]) != sum(f["bases_covered"] for f in mine)):
            failures.append(f"the masked row {cells} is not the summary's ({len(mine)} families)")
    print(f"check_report: first table: what was masked, {len(rows) - 2} classes, total {total[1]} bases as the summary says")
technical = dom.find('class="technical"')
if technical < 0 or dom.find('<section id="parameters"') < technical:
    failures.append("the parameters are not under the technical heading")

# The header's text against its background, from the rules of the page's style that reach
# it, the most specific first (a class of the body's, such as the grey of notes, outweighs
# "header p"); faded text blended into the background.
rules = {}
for block in parts.style.split("}"):
    if "{" in block:
        selectors, body = block.split("{", 1)
        decls = dict(d.split(":", 1) for d in body.split(";") if ":" in d)
        for sel in selectors.split(","): rules.setdefault(sel.strip(), {}).update(decls)
def rgb(hex_colour):
    h = hex_colour.strip().lstrip("#")
    h = "".join(c * 2 for c in h) if len(h) == 3 else h
    return [int(h[i:i + 2], 16) / 255 for i in (0, 2, 4)]
def luminance(c):
    lin = [v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4 for v in c]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
back = rgb(rules.get("header", {}).get("background", "#fff"))
for tag, classes in parts.header:
    if tag == "br": continue
    chain = ([f"header {tag}.{c}" for c in classes] + [f"{tag}.{c}" for c in classes]
             + [f".{c}" for c in classes] + [f"header {tag}", "header"])
    colour = next((rules[s]["color"] for s in chain if "color" in rules.get(s, {})), "#222")
    alpha = float(next((rules[s]["opacity"] for s in chain if "opacity" in rules.get(s, {})), 1))
    fore = [alpha * f + (1 - alpha) * b for f, b in zip(rgb(colour), back)]
    la, lb = luminance(fore), luminance(back)
    ratio = (max(la, lb) + 0.05) / (min(la, lb) + 0.05)
    name = tag + "".join("." + c for c in classes)
    print(f"check_report: header <{name}>: {colour} at opacity {alpha:g}, contrast {ratio:.1f} (at least 4.5)")
    if ratio < 4.5:
        failures.append(f"the header's <{name}> reads {colour} at opacity {alpha:g} on the "
                        f"header's background, contrast {ratio:.1f}")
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

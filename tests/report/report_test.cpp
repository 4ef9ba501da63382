// The HTML report and the JSON summary of `mask`: the same facts in both, the plots the
// page promises, and record names that cannot break the page.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "report/report_fixture.h"
#include "report/reportfacts.h"
#include "test_util.h"

using namespace testutil;
using reporttest::occurrences;
using reporttest::plot;

namespace {

// 50 records: two long ones holding 30 copies of a 300-letter element (the second named
// with characters that mean something in HTML), and 48 short random ones.
std::string many_record_genome() {
  std::mt19937 random(7);
  auto letters = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "ACGT"[random() % 4];
    return s;
  };
  const std::string element = letters(300);
  auto with_copies = [&](size_t length) {
    std::string s = letters(length);
    for (size_t copy = 0; copy < 15; ++copy) {
      std::string c = element;
      c[random() % c.size()] = 'A';
      s.replace(1000 + copy * (length - 2000) / 15, c.size(), c);
    }
    return s;
  };
  std::string fasta = ">long first record\n" + with_copies(60000) + "\n";
  fasta += ">rec<&>\"x' a header <b>with</b> markup\n" + with_copies(40000) + "\n";
  for (int r = 0; r < 48; ++r) fasta += ">short" + std::to_string(r) + "\n" + letters(500 + r) + "\n";
  return fasta;
}

}  // namespace

TEST(Report, HtmlAndJsonShowTheSameFacts) {
  TempDir dir;
  write_file(dir / "g.fa", many_record_genome());
  const auto r = run_oligocloud(dir.path(), "mask -q g.fa -o g.bed --json s.json --html r.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "r.html");

  // A header is text on the page, never markup; and the page needs nothing from elsewhere.
  EXPECT_NE(html.find("rec&lt;&amp;&gt;&quot;x&#39;"), std::string::npos);
  EXPECT_EQ(html.find("rec<&>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  for (const std::string reference : {"src=\"", "href=\"", "url("})
    for (size_t at = html.find(reference); at != std::string::npos; at = html.find(reference, at + 1))
      EXPECT_EQ(html[at + reference.size()], '#') << html.substr(at, 40);

  // The 40 longest records get a bar, the rest a line of the table; 24 density plots.
  EXPECT_EQ(occurrences(plot(html, "record-shares"), "class=\"bar\""), kListedRecords);
  EXPECT_NE(html.find("the other 10 records"), std::string::npos);
  EXPECT_EQ(occurrences(plot(html, "density-24"), "class=\"series density\""), 1u);
  EXPECT_EQ(plot(html, "density-25"), "");
  EXPECT_EQ(occurrences(plot(html, "spectrum"), "class=\"series "), 2u);
  EXPECT_EQ(occurrences(plot(html, "stage-times"), "class=\"bar\""), 8u);

  // The JSON says the same, and its densities add up to each record's bases in repeats.
  const auto check = run_in(dir.path(), R"(python3 - <<'EOF'
import json, re
d = json.load(open("s.json"))
html = open("r.html").read()
bin = d["density"]["bin"]
length = {r["name"]: r["length"] for r in d["records"]}
bases = {r["name"]: r["bases_in_repeats"] for r in d["records"]}
for r in d["density"]["records"]:
    n = length[r["name"]]
    total = sum(s * (min(n, (i + 1) * bin) - i * bin) for i, s in enumerate(r["shares"]))
    assert abs(total - bases[r["name"]]) <= 1e-3 * n, (r["name"], total, bases[r["name"]])
assert sum(b["clouds"] for b in d["cloud_sizes"]) == d["totals"]["clouds"]
bars = re.search(r'id="cloud-sizes".*?</svg>', html, re.S).group(0).count('class="bar"')
assert bars == len(d["cloud_sizes"]), (bars, d["cloud_sizes"])
assert d["random_spectrum"][0][0] == 2 and d["random_spectrum"][0][1] >= 1
assert bases["long"] > 4000 and bases["rec<&>\"x'"] > 4000, bases
print(len(d["records"]), len(d["density"]["records"]))
EOF
)");
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "50 24\n");
}

// Beside the summary, the file MultiQC reads (*_mqc.json): one row named by the genome's
// file, with the figures of the summary, and a title and format for every column (counts
// shown without a decimal).
TEST(Report, TheMultiqcFileBesideTheSummaryHoldsItsFigures) {
  TempDir dir;
  write_file(dir / "my.genome.fa", many_record_genome());
  const auto r = run_oligocloud(dir.path(), "mask -q my.genome.fa -o g.bed --json s.json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto check = run_in(dir.path(), R"(python3 - <<'EOF'
import json
s, m = json.load(open("s.json")), json.load(open("s_mqc.json"))
assert m["id"] == "oligocloud" and m["plot_type"] == "table", m
assert list(m["data"]) == ["my.genome"], list(m["data"])
row, t = m["data"]["my.genome"], s["totals"]
held = sum(1 for f in s["families"] if "consensus_length" in f)
assert row["regions"] == t["regions"] and row["families"] == held, (row, t)
h = m["headers"]
assert set(h) == set(row), (list(h), list(row))
assert all(h[k]["title"] and h[k]["description"] for k in h), h
assert all(h[k]["format"] == "{:,.0f}" for k in ("regions", "families", "library_alignments")), h
assert h["masked_percent"]["suffix"] == "%" and h["masked_percent"]["max"] == 100, h
assert abs(row["masked_percent"] - 100 * t["bases_in_repeats"] / t["letters"]) < 1e-3, row
assert abs(row["seconds"] - sum(x["seconds"] for x in s["stages"])) < 1e-3, row
print("ok")
EOF
)");
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

TEST(Report, DensityBinsAreRoundAndFew) {
  const struct {
    uint64_t longest, bin;
  } cases[] = {{0, 100}, {1000, 100}, {40000, 100}, {60000, 200},
               {2500000, 10000}, {10000000, 50000}, {248000000, 1000000}, {3100000000, 10000000}};
  for (const auto& c : cases) {
    EXPECT_EQ(density_bin_letters(c.longest), c.bin) << c.longest;
    EXPECT_LE(c.longest / c.bin, 400u) << c.longest;
  }
}

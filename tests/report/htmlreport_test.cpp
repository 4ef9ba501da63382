// The HTML report of `mask` on the small report: one well-formed page that holds every
// section and plot it promises, shows the report's own figures, keeps names and the
// command line as text, and fetches nothing.
#include <gtest/gtest.h>

#include <string>

#include "report/htmlreport.h"
#include "report/report_fixture.h"
#include "report/reportfacts.h"

using reporttest::attribute_values;
using reporttest::markup_faults;
using reporttest::occurrences;
using reporttest::plot;
using reporttest::SmallReport;

namespace {

std::string page(const SmallReport& s) {
  return html_report(s.genome, s.report, gather_report_facts(s.genome, s.report));
}

std::string tile(const std::string& value, const std::string& what) {
  return "<div class=\"tile\"><b>" + value + "</b><span>" + what + "</span></div>";
}

}  // namespace

TEST(HtmlReport, ThePageHoldsItsSectionsPlotsAndFigures) {
  const SmallReport s;
  const std::string html = page(s);
  EXPECT_EQ(markup_faults(html), "");

  for (const char* section : {"parameters", "records", "density", "families", "clouds", "stages"})
    EXPECT_EQ(occurrences(html, "<section id=\"" + std::string(section) + "\">"), 1u) << section;
  // Every link of the page leads to a part of it.
  for (const std::string& href : attribute_values(html, "href")) {
    ASSERT_EQ(href.substr(0, 1), "#") << href;
    EXPECT_EQ(occurrences(html, " id=\"" + href.substr(1) + "\""), 1u) << href;
  }

  // The plots, by id, with their parts: a mark for each of the four distinct thresholds, a
  // bar for each record, size bin and stage, a density plot for each record with letters
  // (the longest first), and the landscape of the families with a consensus, by family
  // and by class (both of one class here).
  const struct {
    const char* id;
    const char* part;
    size_t count;
  } plots[] = {
      {"spectrum", "class=\"series ", 2},           {"spectrum", "<line class=\"mark ", 4},
      {"record-shares", "class=\"bar\"", 4},        {"density-1", "class=\"series density\"", 1},
      {"density-2", "class=\"series density\"", 1}, {"density-3", "class=\"series density\"", 1},
      {"cloud-sizes", "class=\"bar\"", 5},          {"stage-times", "class=\"bar\"", 3},
      {"landscape", "class=\"series land-", 2},    {"landscape-classes", "class=\"series land-", 1}};
  for (const auto& p : plots)
    EXPECT_EQ(occurrences(plot(html, p.id), p.part), p.count) << p.id << " " << p.part;
  EXPECT_EQ(plot(html, "density-4"), "");
  EXPECT_NE(plot(html, "density-1").find(">odd&lt;&amp;&gt;&quot;\\name (450)</text>"),
            std::string::npos);
  EXPECT_NE(plot(html, "density-2").find(">chrA (230)</text>"), std::string::npos);

  // The figures of the report, as the page spells them.
  const std::string figures[] = {
      tile("910", "letters in 4 records"),
      tile("50.5%", "460 bases in repeats and low-complexity stretches"),
      tile("7", "repeat regions"),
      tile("3.3%", "30 bases of low complexity outside repeats (--dust)"),
      tile("7", "clouds"),
      tile("6", "oligo length"),
      tile("2.4 s", "time of the stages"),
      tile("41 MiB", "peak memory"),
      "<tr><td>odd&lt;&amp;&gt;&quot;\\name</td><td class=\"n\">450</td><td class=\"n\">320</td>"
      "<td class=\"n\">71.1%</td><td class=\"n\">3</td></tr>",
      "<tr><td>chrA</td><td class=\"n\">230</td><td class=\"n\">110</td><td class=\"n\">47.8%</td>"
      "<td class=\"n\">3</td></tr>",
      "<tr><td>empty</td><td class=\"n\">0</td><td class=\"n\">0</td><td class=\"n\">0.0%</td>"
      "<td class=\"n\">0</td></tr>",
      "<tr><td>cloud_2</td><td class=\"oligo\">CCGATT</td><td class=\"n\">6</td><td "
      "class=\"n\">613</td>"
      "<td class=\"n\">2</td><td class=\"n\">190</td></tr>",
      "<tr><td>cloud_none</td><td></td><td class=\"n\"></td><td class=\"n\"></td><td "
      "class=\"n\">1</td>"
      "<td class=\"n\">60</td></tr>",
      "<tr><td>fam_1</td><td>LINE/Unknown</td><td class=\"n\">23 letters</td><td class=\"n\">15.6%</td>"
      "<td class=\"n\">2</td><td><span class=\"oligo\">CCGATT</span></td><td class=\"n\">3</td>"
      "<td class=\"n\">120</td><td class=\"n\">310</td></tr>",
      "<tr><td>fam_2</td><td>Simple_repeat (AT)n</td><td class=\"n\"></td><td class=\"n\"></td>"
      "<td class=\"n\">0</td><td></td><td class=\"n\">1</td><td class=\"n\">60</td><td "
      "class=\"n\">60</td></tr>",
      "<tr><td>oligo length k</td><td>6</td><td>given</td></tr>",
      "<tr><td>class B (widened by 2)</td><td>8</td><td>given</td></tr>",
      "<tr><td>class A (widened by 3)</td><td>14</td><td>10/3 times class C; raised so that the "
      "presence table stays within --max-share</td></tr>",
      "<tr><td>cloud core</td><td>5</td><td>class C at the mean expected count</td></tr>",
      "outside repeats 4.7% of positions hit the table, 0.4% a cloud member",
      "17 member oligos, 19 widened by two substitutions, 23 by three; the limit (--max-share) is "
      "12.5%",
      "(2 copies aligned, with the shorter seeds of --sensitive)",
      // The class table: the families' classes, the simple one's, the low-complexity stretch.
      "<tr><th>class</th><th>regions</th><th>bases</th><th>share of the genome</th></tr>",
      "<tr><td>LINE</td>", "<tr><td>Simple_repeat</td>", "<tr><td>Low_complexity</td>",
      "<tr><td>count</td><td class=\"n\">1.7</td><td class=\"n\">41</td></tr>",
  };
  for (const std::string& figure : figures)
    EXPECT_NE(html.find(figure), std::string::npos) << figure;
}

// Names and the command line are text on the page, never markup: the record name with
// <&>" in the tables, the bars and the density plot's title, the command line's markup,
// quotes, tab and stray byte in the header.
TEST(HtmlReport, NamesAreEscapedAndThePageFetchesNothing) {
  const SmallReport s;
  const std::string html = page(s);
  EXPECT_EQ(html.find("odd<&>"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  // In the records' table, the bar's label and its tip, and the density plot's title and
  // its series' tip.
  EXPECT_EQ(occurrences(html, "odd&lt;&amp;&gt;&quot;\\name"), 5u);
  EXPECT_NE(
      html.find(
          "oligocloud mask -o &quot;a b&quot;.bed &lt;i&gt;x&lt;/i&gt; caf\xc3\xa9 &#xFF; g.fa"),
      std::string::npos);

  for (const char* fetch : {"<script", "<link", "<img", "<iframe", "@import", "https://"})
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
  // The only address is the SVG namespace, which names the markup and is never fetched.
  EXPECT_EQ(occurrences(html, "http://"),
            occurrences(html, " xmlns=\"http://www.w3.org/2000/svg\""));
  for (const std::string attribute : {"src", "href"})
    for (const std::string& value : attribute_values(html, attribute))
      EXPECT_EQ(value.substr(0, 1), "#") << attribute << "=" << value;
  for (size_t at = html.find("url("); at != std::string::npos; at = html.find("url(", at + 1))
    EXPECT_EQ(html.substr(at, 5), "url(#");
}

// A run on the window rule without the library pass and --dust, that found nothing: the
// page says how regions were called and that the pass was not run, shows no tile of low
// complexity, and stays well formed with its tables and plots empty.
TEST(HtmlReport, AWindowRunThatFoundNothingIsStillAWholePage) {
  SmallReport s;
  s.find_nothing();
  const std::string html = page(s);
  EXPECT_EQ(markup_faults(html), "");
  for (const std::string& figure : {std::string("<tr><td>window</td><td>80 positions</td>"),
                                    std::string("<tr><td>cut-off</td><td>45% flagged</td>"),
                                    std::string("(not run: --no-library-pass)"),
                                    tile("0.0%", "0 bases in repeats"), tile("0", "clouds")})
    EXPECT_NE(html.find(figure), std::string::npos) << figure;
  for (const char* gone :
       {"segmentation of the evidence", "low complexity outside repeats", "id=\"landscape\""})
    EXPECT_EQ(html.find(gone), std::string::npos) << gone;
  EXPECT_EQ(occurrences(plot(html, "stage-times"), "class=\"bar\""), 0u);
  EXPECT_EQ(occurrences(plot(html, "cloud-sizes"), "class=\"bar\""), 0u);
  EXPECT_EQ(occurrences(plot(html, "density-1"), "class=\"series density\""), 1u);
}

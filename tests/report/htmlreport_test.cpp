// The HTML report of `mask` on the small report: one well-formed page that holds every
// section and plot it promises, shows the report's own figures, keeps names and the
// command line as text, and fetches nothing.
#include "report/htmlreport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

// The value of `property` in the page's style rule for exactly `selector` (a rule a line);
// empty when the rule or the property is not there.
std::string css_value(const std::string& html, const std::string& selector,
                      const std::string& property) {
  const size_t rule = html.find("\n" + selector + "{");
  if (rule == std::string::npos) return "";
  const size_t open = rule + selector.size() + 2;
  const std::string body = ";" + html.substr(open, html.find('}', open) - open) + ";";
  const size_t at = body.find(";" + property + ":");
  if (at == std::string::npos) return "";
  const size_t from = at + property.size() + 2;
  return body.substr(from, body.find(';', from) - from);
}

// The relative luminance of a colour written #rrggbb or #rgb, as WCAG 2 defines it.
double luminance(std::string hex) {
  if (hex.size() == 4) hex = {'#', hex[1], hex[1], hex[2], hex[2], hex[3], hex[3]};
  EXPECT_EQ(hex.size(), 7u) << hex;
  if (hex.size() != 7) return 0;
  double l = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int c = 0; c < 3; ++c) {
    const double v = std::stoi(hex.substr(1 + 2 * c, 2), nullptr, 16) / 255.0;
    l += weights[c] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return l;
}

double contrast(const std::string& a, const std::string& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(HtmlReport, ThePageHoldsItsSectionsPlotsAndFigures) {
  const SmallReport s;
  const std::string html = page(s);
  EXPECT_EQ(markup_faults(html), "");

  for (const char* section :
       {"masked", "parameters", "records", "density", "families", "clouds", "stages"})
    EXPECT_EQ(occurrences(html, "<section id=\"" + std::string(section) + "\">"), 1u) << section;
  // Every link of the page leads to a part of it, and every section and the landscape
  // has a link.
  const std::vector<std::string> links = attribute_values(html, "href");
  for (const std::string& href : links) {
    ASSERT_EQ(href.substr(0, 1), "#") << href;
    EXPECT_EQ(occurrences(html, " id=\"" + href.substr(1) + "\""), 1u) << href;
  }
  for (const char* part : {"#masked", "#records", "#density", "#families", "#repeat-landscape",
                           "#parameters", "#clouds", "#stages"})
    EXPECT_EQ(std::count(links.begin(), links.end(), part), 1) << part;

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
      "<tr><td>fam_1</td><td>LINE/Unknown</td><td class=\"n\">23 letters</td><td "
      "class=\"n\">15.6%</td>"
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
  for (const char* gone : {"segmentation of the evidence", "low complexity outside repeats",
                           "id=\"landscape\"", "href=\"#repeat-landscape\""})
    EXPECT_EQ(html.find(gone), std::string::npos) << gone;
  EXPECT_EQ(occurrences(plot(html, "stage-times"), "class=\"bar\""), 0u);
  EXPECT_EQ(occurrences(plot(html, "cloud-sizes"), "class=\"bar\""), 0u);
  EXPECT_EQ(occurrences(plot(html, "density-1"), "class=\"series density\""), 1u);
  EXPECT_NE(html.find("<tr class=\"total\"><td>all classes</td><td class=\"n\">0</td>"
                      "<td class=\"n\">0.0%</td><td class=\"n\">0</td>"),
            std::string::npos);
}

// The first table a reader meets says what was masked: per class its bases, their share of
// the genome, the families that name them and their median divergence weighted by bases
// (the regions of unknown divergence left out), then the total; the thresholds and clouds
// come after the technical heading.
TEST(HtmlReport, TheFirstTableIsWhatWasMaskedByClass) {
  SmallReport s;
  // The LINE regions of fam_1 (50, 120 and 140 letters) and fam_3 (30 and 30). Weighted by
  // bases the median is 30%; unweighted it would be 20% or 25%, with the unknown 140
  // letters counted as lowest 10%.
  const struct {
    size_t region;
    float divergence;
  } divergences[] = {{0, 0.10f}, {3, 0.30f}, {5, -1}, {2, 0.20f}, {6, 0.40f}};
  for (const auto& d : divergences) s.report.regions[d.region].divergence = d.divergence;
  const std::string html = page(s);

  const size_t first_table = html.find("<table>");
  ASSERT_NE(first_table, std::string::npos);
  EXPECT_GT(first_table, html.find("<section id=\"masked\">"));
  EXPECT_LT(first_table, html.find("</section>"));
  const size_t technical = html.find("<h2 class=\"technical\">Technical details");
  ASSERT_NE(technical, std::string::npos);
  for (const char* later :
       {"<section id=\"parameters\">", "<section id=\"clouds\">", "<section id=\"stages\">"})
    EXPECT_GT(html.find(later), technical) << later;
  for (const char* earlier : {"<section id=\"records\">", "<section id=\"families\">"})
    EXPECT_LT(html.find(earlier), technical) << earlier;

  auto cells = [](const char* name, const char* bases, const char* share, const char* families,
                  const char* divergence, const char* regions) {
    return std::string(">") + name + "</td><td class=\"n\">" + bases + "</td><td class=\"n\">" +
           share + "</td><td class=\"n\">" + families + "</td><td class=\"n\">" + divergence +
           "</td><td class=\"n\">" + regions + "</td></tr>";
  };
  const std::string table = html.substr(first_table, html.find("</table>") - first_table);
  const std::string rows[] = {
      "<tr><td" + cells("LINE", "370", "40.7%", "2", "30.0%", "5"),
      "<tr><td" + cells("Simple_repeat", "60", "6.6%", "1", "", "1"),
      "<tr><td" + cells("Low_complexity", "30", "3.3%", "0", "", "1"),
      "<tr class=\"total\"><td" + cells("all classes", "460", "50.5%", "3", "", "7")};
  size_t at = 0;
  for (const std::string& r : rows) {
    const size_t found = table.find(r, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << r;
    if (found != std::string::npos) at = found;
  }
  // Classes of no region are left out.
  EXPECT_EQ(occurrences(table, "<tr"), 5u);
}

// The header's text (the title, the run, the command line and the input's MD5) and the
// links below it read on their background at the contrast WCAG asks of body text, 4.5, none
// of it faded, and no rule made for the body of the page (the grey of the notes) reaches
// the header.
TEST(HtmlReport, TheHeaderAndLinksStandOutFromTheirBackground) {
  const SmallReport s;
  const std::string html = page(s);
  // Each kind of text, the rules that may colour it from the most specific, and the rule of
  // its background.
  const struct {
    std::vector<std::string> rules;
    const char* background;
  } texts[] = {{{"header h1", "header"}, "header"},
               {{"header p", "header"}, "header"},
               {{"header p.run", "header p", "header"}, "header"},
               {{"nav a"}, "nav"},
               {{"nav span"}, "nav"}};
  for (const auto& t : texts) {
    std::string colour;
    for (const std::string& rule : t.rules) {
      EXPECT_EQ(css_value(html, rule, "opacity"), "") << rule;
      if (colour.empty()) colour = css_value(html, rule, "color");
    }
    const std::string background = css_value(html, t.background, "background");
    ASSERT_FALSE(colour.empty()) << t.rules[0];
    ASSERT_FALSE(background.empty()) << t.background;
    EXPECT_GE(contrast(colour, background), 4.5)
        << t.rules[0] << ": " << colour << " on " << background;
  }
  const size_t from = html.find("<header>");
  const std::string header = html.substr(from, html.find("</header>") - from);
  EXPECT_EQ(attribute_values(header, "class"), std::vector<std::string>{"run"});
  EXPECT_NE(header.find("MD5 "), std::string::npos);
}

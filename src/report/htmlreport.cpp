// Writing the HTML report of `mask`.
#include "report/htmlreport.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "core/decimal.h"
#include "core/oligocode.h"
#include "report/repeatmaskerout.h"
#include "report/svgplot.h"
#include "report/textformat.h"

namespace {

// The svg rules near the end are keyed on class names that the code below passes with its plots:
// "observed" and "random" for the spectrum, "density" for the record plots, "land-0" to "land-6"
// for the landscapes and "core" for a mark. Renaming one there, or adding a seventh colour to a
// landscape, needs a rule here too. The text goes as it stands into the page's style element.
constexpr char kStyle[] = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Helvetica,Arial,sans-serif;margin:0;color:#222;background:#f6f7f9}
header{background:#24415f;color:#fff;padding:18px 32px}
header h1{margin:0;font-size:22px;font-weight:600}
header p{margin:4px 0 0;color:#fff;font-size:14px;word-break:break-all}
header p.run{color:#dfe8f1;font-size:13px}
nav{background:#1b3249;padding:6px 32px;font-size:13px}
nav a{color:#dfe8f1;margin-right:18px;text-decoration:none}
nav a:hover{text-decoration:underline}
nav span{color:#b8c7d6;margin-right:10px}
h2.technical{font-size:15px;text-transform:uppercase;letter-spacing:.06em;color:#4a5a6a;margin:32px 0 0}
tr.total td{font-weight:600;border-top:1px solid #9aa3ad}
main{max-width:1040px;margin:0 auto;padding:8px 24px 32px}
section{background:#fff;border:1px solid #dde1e6;border-radius:6px;margin:18px 0;padding:8px 20px 16px}
h2{font-size:18px;margin:10px 0 8px;color:#24415f}
p.note{color:#555;font-size:13px;max-width:920px}
.tiles{display:flex;flex-wrap:wrap;gap:12px;margin:18px 0 0}
.tile{background:#fff;border:1px solid #dde1e6;border-radius:6px;padding:10px 16px;min-width:130px}
.tile b{display:block;font-size:20px;color:#24415f}
.tile span{font-size:12px;color:#666}
table{border-collapse:collapse;font-size:13px;margin:8px 0}
th,td{padding:3px 10px;border-bottom:1px solid #e6e8eb;text-align:left;vertical-align:top}
th{background:#f0f2f5;font-weight:600}
td.n{text-align:right;font-variant-numeric:tabular-nums}
td.oligo{font-family:ui-monospace,Menlo,Consolas,monospace}
.densities{display:grid;grid-template-columns:repeat(auto-fill,minmax(480px,1fr));gap:4px 16px}
svg.plot{display:block;max-width:100%;height:auto;font-size:11px}
svg .grid{stroke:#e8eaed;stroke-width:1}
svg .frame{fill:none;stroke:#9aa3ad}
svg .axis{stroke:#9aa3ad}
svg .tick,svg .label,svg .value,svg .legend{fill:#444}
svg .axis-label{fill:#333;font-size:12px}
svg .title{fill:#24415f;font-size:12px;font-weight:600}
svg .bar{fill:#4a7fb0}
svg .bar:hover{fill:#24415f}
svg path.series,svg line.key{fill:none;stroke-width:1.6}
svg .land-0{stroke:#8c8c8c}svg path.area.land-0{fill:#d9d9d9;stroke:none}
svg .land-1{stroke:#2f6e9e}svg path.area.land-1{fill:#6fa3cf;stroke:none}
svg .land-2{stroke:#c4622d}svg path.area.land-2{fill:#eda276;stroke:none}
svg .land-3{stroke:#3d8a4a}svg path.area.land-3{fill:#8cc796;stroke:none}
svg .land-4{stroke:#8a4f9e}svg path.area.land-4{fill:#c39ad3;stroke:none}
svg .land-5{stroke:#a88a1f}svg path.area.land-5{fill:#e3cd6f;stroke:none}
svg .land-6{stroke:#b3362f}svg path.area.land-6{fill:#e58b85;stroke:none}
svg .observed{stroke:#24415f}
svg .random{stroke:#d08a2e;stroke-dasharray:5 3}
svg .density{stroke:#2f6e9e;stroke-width:1}
svg path.area.density{fill:#9cc0df;stroke:none}
svg .mark{stroke:#b3362f;stroke-dasharray:3 3;stroke-width:1.2}
svg .mark.core{stroke:#3b8a3e}
svg .mark-label{fill:#b3362f;font-size:11px}
)";

// Both strings go into the markup unescaped; the callers pass formatted numbers and fixed words.
std::string tile(const std::string& value, const std::string& what) {
  return "<div class=\"tile\"><b>" + value + "</b><span>" + what + "</span></div>\n";
}

// Cells go in unescaped so that they may carry markup such as 4<sup>k</sup>; a cell with text from
// the input has to be passed through html_escaped by the caller. The flags in `numeric` go with
// the cells by position and right-align them; cells past the end of the flags are plain text, so a
// row without flags is all text.
std::string row(std::initializer_list<std::string> cells, std::initializer_list<bool> numeric = {}) {
  std::string r = "<tr>";
  auto n = numeric.begin();
  for (const std::string& cell : cells) {
    // The end is tested before the flag is read and before the iterator moves, so a short flag
    // list is allowed: {false, true} with three cells gives text, number, text.
    const bool right = n != numeric.end() && *n;
    if (n != numeric.end()) ++n;
    r += right ? "<td class=\"n\">" : "<td>";
    r += cell + "</td>";
  }
  return r + "</tr>\n";
}

// Why a class threshold has its value.
std::string class_reason(const ClassChoice& choice, int c, const std::string& from_data) {
  // A threshold the user gave shows just "given", without the reasoning or the note on raising.
  // Index `c` is 0 for class C, 1 for class B and 2 for class A, the order in which choice_rows
  // passes them.
  if (choice.given[c]) return "given";
  return from_data +
         (choice.raised[c] ? "; raised so that the presence table stays within --max-share" : "");
}

// The rows of the oligo length, the mean expected count and the three classes.
std::string choice_rows(const MaskReport& report) {
  // The reasons in these rows are fixed wording, while the values come from `choice`; nothing here
  // computes the rules they describe. A change to the way a length or threshold is chosen has to
  // be carried into these sentences by hand.
  const ClassChoice& choice = report.choice;
  // By the rule in this text a genome of 100 million letters gets k = 15: eight times its letters
  // is 800 million, 4^14 is about 268 million and 4^15 about 1074 million.
  std::string s = row(
      {"oligo length k", std::to_string(report.k),
       report.k_given ? "given"
                      : "from the genome's size: the shortest length from 11 to 16 whose 4<sup>k</sup> "
                        "possible oligos are at least eight times its letters, so that sequence "
                        "without repeats leaves most oligos unseen"});
  // Worked example of the quotient described here: at k = 11 there are 4194304 / 2 = 2097152 oligo
  // pairs, so 20 million windows give a mean of about 9.54.
  s += row({"mean expected count", decimal_text(choice.mean_expected, 4),
            grouped_number(report.windows) + " windows over 4<sup>" + std::to_string(report.k) +
                "</sup>/2 oligo pairs (an oligo and its reverse complement are counted together)"});
  // The share of G and C is the one figure inside the explanation; it is joined into the text
  // before class_reason adds its note on raising.
  s += row({"class C (member, widened by 1 substitution)", std::to_string(choice.classes.c),
            class_reason(choice, 0,
                         "the smallest count that an oligo of average composition reaches by chance "
                         "with a probability of at most 10<sup>&minus;4</sup> (Poisson), and at least 3. "
                         "Each oligo is judged against its own expected count from the genome's "
                         "trinucleotide composition (GC " + share_percent(choice.gc_share) + ")")});
  s += row({"class B (widened by 2)", std::to_string(choice.classes.b),
            class_reason(choice, 1, "twice class C")});
  // With class C at 3, the stated factors give class B = 6 and class A = 10.
  s += row({"class A (widened by 3)", std::to_string(choice.classes.a),
            class_reason(choice, 2, "10/3 times class C")});
  return s;
}

// The rows follow the order of the decisions: oligo length and classes, core, region calls, and
// last the presence table that the classes fill.
std::string parameters_table(const MaskReport& report) {
  const ClassChoice& choice = report.choice;
  std::string s = "<table>\n<tr><th>parameter</th><th>value</th><th>how it was chosen</th></tr>\n";
  s += choice_rows(report);
  s += row({"cloud core", std::to_string(choice.core_threshold),
            choice.core_given ? "given" : "class C at the mean expected count"});
  // Regions are called in one of two ways, and just the rows of the way in force are shown: the
  // background rates of the segmentation, or the window and its cut-off. The background rates are
  // read in the first branch alone.
  if (report.calls.segments()) {
    const EvidenceRates& background = report.model.background;
    s += row({"region calls", "segmentation of the evidence",
              "repeat against background, fitted to a sample of the genome: outside repeats " +
                  share_percent(background.table) + " of positions hit the table, " +
                  share_percent(background.member) + " a cloud member"});
  } else {
    s += row({"window", std::to_string(report.calls.window) + " positions", "given or the default"});
    s += row({"cut-off", std::to_string(report.calls.percent) + "% flagged",
              "given or the default"});
  }
  // The sentence on wide neighbours appears only when `wide_share` is above zero; otherwise an
  // empty string takes its place and the cell ends with the limit.
  s += row({"presence table", share_percent(choice.table_share) + " of all oligos",
            grouped_number(choice.members) + " member oligos, " +
                grouped_number(choice.widened_b) + " widened by two substitutions, " +
                grouped_number(choice.widened_a) + " by three; the limit (--max-share) is " +
                share_percent(choice.max_share) +
                ", the chance that an oligo of sequence without repeats is flagged" +
                (choice.wide_share > 0 ? "; neighbours two or three substitutions away go in only "
                                             "while it holds less than " +
                                             share_percent(choice.wide_share)
                                       : std::string())});
  return s + "</table>\n";
}

// A dashed line at each threshold, thresholds of one value sharing a line ("C = core").
std::vector<PlotMark> threshold_marks(const ClassChoice& choice) {
  // Keyed by value, so equal thresholds meet in one entry and the marks come out in rising order.
  // C = 3, B = 6, A = 10 and core = 3 give "C = core 3", "B 6" and "A 10".
  std::map<int, std::string> names;
  // The order of this list sets the order of the names on a shared line. The pairs must all have
  // the same type for the list to compile, so a further threshold has to be an int as well. Values
  // of zero or below get no line.
  for (const auto& [value, name] :
       {std::pair{choice.classes.c, "C"}, std::pair{choice.classes.b, "B"},
        std::pair{choice.classes.a, "A"}, std::pair{choice.core_threshold, "core"}})
    if (value > 0) names[value] += std::string(names[value].empty() ? "" : " = ") + name;
  std::vector<PlotMark> marks;
  // The core's own style is used only when it has a line to itself; a shared line such as "C =
  // core" keeps the style of the class thresholds.
  for (const auto& [value, name] : names)
    marks.push_back({static_cast<double>(value), name + " " + std::to_string(value),
                     name == "core" ? "core" : ""});
  return marks;
}

// The spectrum, with the thresholds where they apply to an oligo of average composition.
std::string spectrum_chart(const MaskReport& report, const ReportFacts& facts) {
  LineChart chart;
  chart.id = "spectrum";
  // The logarithmic count axis starts at 1, since zero has no logarithm; its upper end is set
  // further down, once the data are known.
  chart.x = {"count (times an oligo pair was seen)", true, 1, 0, false};
  chart.y = {"oligo pairs", true, 0, 0, false};
  PlotSeries observed{"observed", "observed", {}, false};
  for (const auto& [count, oligos] : report.spectrum)
    observed.points.push_back({static_cast<double>(count), static_cast<double>(oligos)});
  // The expected numbers of pairs are passed on as they are, without rounding, because the Poisson
  // values can be fractions.
  PlotSeries random{"expected without repeats", "random", {}, false};
  for (const auto& [count, oligos] : facts.random_spectrum)
    random.points.push_back({static_cast<double>(count), oligos});
  chart.series = {observed, random};
  chart.marks = threshold_marks(report.choice);
  // The end of the axis when the spectrum is empty; back() below may not be called on an empty
  // one.
  chart.x.high = 100;
  // The last entry is taken as the highest count, so the spectrum has to be in rising order of
  // count. The axis reaches at least 10 and at least twice class A, which keeps that line inside
  // the plot: a last count of 8 with class A at 10 gives max(10, 20) = 20.
  if (!report.spectrum.empty())
    chart.x.high = std::max(static_cast<double>(std::max<uint64_t>(report.spectrum.back().first, 10)),
                            static_cast<double>(report.choice.classes.a) * 2);
  return svg_line_chart(chart);
}

// Table and chart belong together: the dashed lines in the chart are the class and core values
// that the table explains.
std::string parameters_section(const MaskReport& report, const ReportFacts& facts) {
  return "<section id=\"parameters\">\n<h2>Parameters and why</h2>\n" + parameters_table(report) +
         "<h3>Count spectrum</h3>\n" + spectrum_chart(report, facts) +
         "<p class=\"note\">How many oligo pairs were seen each number of times (from 2), on "
         "logarithmic axes, beside what sequence of this size and no repeats would give "
         "(Poisson with the mean expected count). Repeats are the long tail to the right; the "
         "dashed lines are the class thresholds and the core threshold for an oligo of average "
         "composition.</p>\n</section>\n";
}

// `records_by_length` turns a rank by length into a record index, whereas `record_bases` and
// `record_regions` are indexed by record, in step with genome.records(). Using the rank directly
// on them would pair a name with another record's figures.
std::string records_section(const PackedGenome& genome, const ReportFacts& facts) {
  const std::vector<GenomeRecord>& records = genome.records();
  // The smaller of the two, so that a genome of few records lists them all and the ranks stay
  // inside the array.
  const size_t listed = std::min(kListedRecords, records.size());
  std::string s = "<section id=\"records\">\n<h2>Repeats by record</h2>\n";
  if (records.size() > listed)
    s += "<p class=\"note\">The " + std::to_string(listed) + " longest of " +
         grouped_number(records.size()) + " records; the others are summed in the last line.</p>\n";
  s += "<table>\n<tr><th>record</th><th>length</th><th>bases in repeats</th><th>share</th>"
       "<th>regions</th></tr>\n";
  BarChart chart;
  chart.id = "record-shares";
  chart.value_label = "share of the record in repeat regions (%)";
  for (size_t i = 0; i < listed; ++i) {
    const size_t r = facts.records_by_length[i];
    // A fraction from which two forms are made: the table prints it through share_percent, the bar
    // takes it times 100 because its axis is in per cent.
    const double share = share_of(facts.record_bases[r], records[r].length);
    s += row({html_escaped(records[r].name), grouped_number(records[r].length),
              grouped_number(facts.record_bases[r]), share_percent(share),
              grouped_number(facts.record_regions[r])},
             {false, true, true, true, true});
    chart.bars.push_back({records[r].name, 100.0 * share, share_percent(share), ""});
  }
  // The records past the listed ones get one row in the table and no bar in the chart.
  if (records.size() > listed) {
    uint64_t length = 0, bases = 0, regions = 0;
    for (size_t i = listed; i < records.size(); ++i) {
      const size_t r = facts.records_by_length[i];
      length += records[r].length;
      bases += facts.record_bases[r];
      regions += facts.record_regions[r];
    }
    // The share comes from the sums, not from an average of shares, so long records weigh more: 50
    // of 100 letters and 0 of 900 give 5 per cent, not 25.
    s += row({"the other " + grouped_number(records.size() - listed) + " records",
              grouped_number(length), grouped_number(bases), share_percent(share_of(bases, length)),
              grouped_number(regions)},
             {false, true, true, true, true});
  }
  s += "</table>\n" + svg_bar_chart(chart) + "</section>\n";
  return s;
}

// The density plot of one record, positions in kilobases or megabases (`unit` letters).
std::string density_chart(const GenomeRecord& record, const RecordDensity& d, size_t number,
                          uint64_t bin, double unit) {
  LineChart chart;
  // `number` counts from 1 and keeps the ids of the density plots on one page apart.
  chart.id = "density-" + std::to_string(number);
  chart.title = record.name + " (" + short_number(static_cast<double>(record.length)) + ")";
  // The axis ends at the record's own length: 3500000 letters in megabases end at 3.5. `unit` is
  // compared exactly with 1e6, which works because the caller passes the same constant.
  chart.x = {unit == 1e6 ? "position (Mb)" : "position (kb)", false, 0,
             static_cast<double>(record.length) / unit, false};
  // Fixed from 0 to 1 instead of fitted to the data, so that plots of different records can be
  // compared by eye.
  chart.y = {"in repeats", false, 0, 1, true};
  // A plot holds one series whose name is already in the title, so a legend would only repeat it.
  chart.legend = false;
  chart.width = 480;
  chart.height = 150;
  PlotSeries series{record.name, "density", {}, true};
  // Each bin drawn as a step, so a bin's share spans its letters.
  for (size_t b = 0; b < d.shares.size(); ++b) {
    // Two points of equal height per bin draw its flat top. The end is cut to the record's length
    // because the last bin may be partly filled: with bins of 1000 letters and a record of 2500,
    // the third step runs from 2.0 to 2.5 kb, not to 3.0.
    const double from = static_cast<double>(b * bin) / unit;
    const double to = static_cast<double>(std::min<uint64_t>((b + 1) * bin, record.length)) / unit;
    series.points.push_back({from, d.shares[b]});
    series.points.push_back({to, d.shares[b]});
  }
  chart.series = {series};
  return svg_line_chart(chart);
}

std::string density_section(const PackedGenome& genome, const ReportFacts& facts) {
  std::string s = "<section id=\"density\">\n<h2>Repeat density along the records</h2>\n";
  // Returns before front() is called below, which needs at least one density. This path closes the
  // section itself, so the page stays well formed.
  if (facts.densities.empty()) return s + "<p class=\"note\">No record holds letters.</p>\n</section>\n";
  // All plots in one unit, that of the longest record.
  const bool megabases = genome.records()[facts.densities.front().record].length >= 2000000;
  // The note says how many records are shown only when some were left out.
  s += "<p class=\"note\">Share of each bin of " + grouped_number(facts.density_bin) +
       " letters in repeat regions" +
       (genome.records().size() > facts.densities.size()
            ? ", for the " + std::to_string(facts.densities.size()) + " longest records"
            : std::string()) +
       ".</p>\n<div class=\"densities\">\n";
  // The unit is shared by all plots: with a longest record of 1999999 letters they are in
  // kilobases, with one of 2000000 they are all in megabases, the short records too.
  for (size_t i = 0; i < facts.densities.size(); ++i)
    s += density_chart(genome.records()[facts.densities[i].record], facts.densities[i], i + 1,
                       facts.density_bin, megabases ? 1e6 : 1e3);
  return s + "</div>\n</section>\n";
}

// The repeat landscape: bases by divergence from the consensus, stacked for the families
// of the most bases (the rest together at the bottom of the stack's top).
// One layer of a stacked landscape: its name and its bases by divergence bin.
struct LandscapeLayer {
  std::string name;
  // Must hold at least kLandscapeBins entries, since the loops of stacked_landscape read that many
  // without looking at the size. Entry b is drawn at b per cent.
  std::vector<uint64_t> bins;
};

// The `layers` (at most kStacked; what is past them summed as `rest_name`) stacked, the
// first at the bottom.
std::string stacked_landscape(std::vector<LandscapeLayer> layers, const std::string& id,
                              const std::string& rest_name) {
  // Tied to the style sheet, which has colours "land-1" to "land-6" for the layers and the grey
  // "land-0" for the rest.
  constexpr size_t kStacked = 6;
  if (layers.empty()) return "";
  // The order of `layers` decides which ones keep their own colour, so callers put the largest
  // first. With eight layers, the seventh and eighth are added into one and seven are drawn.
  if (layers.size() > kStacked) {
    LandscapeLayer rest{rest_name, std::vector<uint64_t>(kLandscapeBins, 0)};
    for (size_t l = kStacked; l < layers.size(); ++l)
      for (size_t b = 0; b < kLandscapeBins; ++b) rest.bins[b] += layers[l].bins[b];
    // Only after the summing above, because this drops the layers that were summed.
    layers.resize(kStacked);
    layers.push_back(std::move(rest));
  }
  LineChart chart;
  chart.id = id;
  chart.x = {"divergence from the family's consensus (per cent; the last bin: 50 or more)", false,
             0, 50, false};
  chart.y = {"bases", false, 0, 0, false};
  // Each series is the sum of those below it in the stack, drawn from the top down.
  std::vector<std::vector<uint64_t>> stack;
  // A running sum that is copied after each layer: layers of 5, 3 and 2 bases in a bin leave 5, 8
  // and 10 in the stack.
  std::vector<uint64_t> total(kLandscapeBins, 0);
  for (const LandscapeLayer& layer : layers) {
    for (size_t b = 0; b < kLandscapeBins; ++b) total[b] += layer.bins[b];
    stack.push_back(total);
  }
  // Each area is filled down to the axis, so the highest sum has to be drawn first and the lower
  // ones over it; in rising order the last area would cover the others. The test with the
  // decrement inside lets the unsigned index reach 0 without wrapping around.
  for (size_t level = stack.size(); level-- > 0;) {
    // Index 6 exists only when a rest layer was appended, because the layers were cut to six
    // before that. Indices 0 to 5 become "land-1" to "land-6".
    const bool rest_level = level == kStacked;
    PlotSeries series{layers[level].name, "land-" + std::to_string(rest_level ? 0 : level + 1), {}, true};
    for (size_t b = 0; b < kLandscapeBins; ++b)
      series.points.push_back({static_cast<double>(b), static_cast<double>(stack[level][b])});
    chart.series.push_back(std::move(series));
  }
  return svg_line_chart(chart);
}

// The landscape stacked by family (the largest six) and by class.
std::string landscape_chart(const MaskReport& report) {
  // Filled in the order of `report.families`, which is not sorted here: that the first six are the
  // largest rests on the report listing its families by falling bases.
  std::vector<LandscapeLayer> families;
  std::map<std::string, std::vector<uint64_t>> by_class;
  for (size_t i = 0; i < report.families.size(); ++i) {
    const RepeatFamily& f = report.families[i];
    // Families without a landscape are left out of both stacks; an empty vector would also be read
    // past its end in the loop below.
    if (f.landscape.empty()) continue;
    // Family numbers start at 1, the vector at 0.
    families.push_back({family_name(static_cast<int32_t>(i + 1), report.families), f.landscape});
    std::string c = family_class(f, report.library);
    // Only the part before the slash counts, so "LINE/L1" and "LINE/L2" are summed under "LINE".
    // Without a slash find() returns npos and substr() takes the whole name.
    std::vector<uint64_t>& bins = by_class[c.substr(0, c.find('/'))];
    // Gives a class its zeros when it is first met; for later families of the class the size is
    // already right and the sums are kept.
    bins.resize(kLandscapeBins, 0);
    for (size_t b = 0; b < kLandscapeBins; ++b) bins[b] += f.landscape[b];
  }
  // No heading and no anchor are written then. navigation() tests the same condition, so its link
  // and this anchor appear together or not at all.
  if (families.empty()) return "";
  std::vector<LandscapeLayer> classes;
  // The bins are moved out of the map, which is not read again after this.
  for (auto& [name, bins] : by_class) classes.push_back({name, std::move(bins)});
  // The start value is a uint64_t because std::accumulate adds up in the type of its start value;
  // a plain 0 would sum in int and could overflow.
  auto bases = [](const LandscapeLayer& l) { return std::accumulate(l.bins.begin(), l.bins.end(), uint64_t{0}); };
  // Largest first, as stacked_landscape keeps the first six. The sort is stable, so classes of
  // equal bases stay in the map's order by name and the report does not vary between runs.
  std::stable_sort(classes.begin(), classes.end(),
                   [&](const LandscapeLayer& a, const LandscapeLayer& b) { return bases(a) > bases(b); });
  return "<h3 id=\"repeat-landscape\">Repeat landscape</h3>\n"
         "<p class=\"note\">Bases of the regions named by a consensus, by their divergence from "
         "it, stacked by family, then by class: for a region the library search aligned, from "
         "that alignment; for the others, estimated from the share of its oligos that the "
         "consensus holds. Young copies sit at the left, old ones at the right.</p>\n" +
         stacked_landscape(std::move(families), "landscape", "other families") +
         stacked_landscape(std::move(classes), "landscape-classes", "other classes");
}

// The families, the most bases first, and a plain word when one of them covers most of
// the bases in regions: the reader should not take that for most of the genome's repeats
// being one repeat without looking at what it is.
std::string families_section(const MaskReport& report) {
  // The sum over all families, listed or not; it is the base of the leading family's share below.
  uint64_t named = 0;
  for (const RepeatFamily& f : report.families) named += f.bases;
  std::string s = "<section id=\"families\">\n<h2>Families</h2>\n<p class=\"note\">" +
                  grouped_number(report.library.size()) +
                  " families have a consensus, grown from the most frequent cloud cores and "
                  "then from the oligos of the regions those leave unnamed; a region is named "
                  "by the consensus that holds most of its member oligos, or else by the one "
                  "the library search aligned it to" +
                  (report.library_pass ? " (" + grouped_number(report.alignments.size()) +
                                             " copies aligned" +
                                             (report.sensitive_search
                                                  ? ", with the shorter seeds of --sensitive)"
                                                  : ")")
                                       : std::string(" (not run: --no-library-pass)")) +
                  ", then by an alignment inside the region, or by the entry its cloud names "
                  "elsewhere where it aligns to it; the regions of a cloud no entry names take an "
                  "entry of their own. The clouds of simple sequence (poly-A tails and their "
                  "junctions with a copy, microsatellites) make one family per repeat unit, which "
                  "names a region only when no other family has an oligo in it. Each entry's "
                  "class is read from its own structure and its copies' (terminal repeats, tail, "
                  "truncation, target-site duplications; no database), with the figures in the "
                  "library's headers.";
  // The test on `named` keeps the division below from dividing by zero when no family covers any
  // bases.
  if (!report.families.empty() && named > 0) {
    // The first family is taken as the one of the most bases, by the order of the report.
    const RepeatFamily& top = report.families[0];
    // With 600 of 1000 named bases the share is 0.6 and the sentence about one family covering
    // most of the repeats is added; at exactly one half the sentence just ends. The share is of
    // the named bases, not of the genome.
    const double share = static_cast<double>(top.bases) / static_cast<double>(named);
    s += " " + family_name(1, report.families) + (top.unit.empty() ? "" : " (" + top.unit + ")n") + " names " +
         share_percent(share) + " of the bases in regions" +
         (share > 0.5 ? ": one family covers most of the repeats found." : ".");
  }
  s += "</p>\n<table>\n<tr><th>family</th><th>class</th><th>consensus</th><th>divergence"
       "</th><th>clouds</th><th>core of its main cloud</th><th>regions</th><th>median length"
       "</th><th>bases covered</th></tr>\n";
  // The limit of the cloud table serves for this table too. The landscape below is built from the
  // whole list of families.
  const size_t listed = std::min(kListedClouds, report.families.size());
  for (size_t i = 0; i < listed; ++i) {
    const RepeatFamily& f = report.families[i];
    // A negative index means that the family has no consensus; the cells for its length and
    // divergence then stay empty.
    const FamilyConsensus* c =
        f.consensus >= 0 ? &report.library[static_cast<size_t>(f.consensus)] : nullptr;
    // The nine flags go with the nine cells, so a new column needs a flag at its place.
    // `main_cloud` counts from 1 with 0 for none, hence the test before the lookup and the 1 taken
    // off in it. A family with a repeat unit shows that unit in place of a class.
    s += row({family_name(static_cast<int32_t>(i + 1), report.families),
              f.unit.empty() ? family_class(f, report.library) : "Simple_repeat (" + f.unit + ")n",
              c != nullptr ? grouped_number(c->sequence.size()) + " letters" : "",
              c != nullptr ? share_percent(family_divergence(f, *c)) : "", grouped_number(f.clouds),
              f.main_cloud > 0
                  ? "<span class=\"oligo\">" +
                        decode_oligo(report.clouds[static_cast<size_t>(f.main_cloud) - 1].core,
                                     report.k) +
                        "</span>"
                  : "",
              grouped_number(f.regions), grouped_number(f.lengths[2]), grouped_number(f.bases)},
             {false, false, true, true, true, false, true, true, true});
  }
  return s + "</table>\n" + landscape_chart(report) + "</section>\n";
}

// Clouds are known by numbers from 1: `named_clouds` lists such numbers, `cloud_regions` and
// `cloud_bases` are indexed by them with slot 0 for regions without a cloud, and `report.clouds`
// starts at 0, so only that lookup takes 1 off.
std::string clouds_section(const MaskReport& report, const ReportFacts& facts) {
  std::string s = "<section id=\"clouds\">\n<h2>Clouds</h2>\n<p class=\"note\">" +
                  grouped_number(report.clouds.size()) + " clouds of similar oligos were grown; " +
                  grouped_number(facts.named_clouds.size()) +
                  " of them name at least one region (the cloud with the most oligos in it). "
                  "The largest by bases covered:</p>\n";
  s += "<table>\n<tr><th>cloud</th><th>core oligo</th><th>members</th><th>sum of counts</th>"
       "<th>regions</th><th>bases covered</th></tr>\n";
  const size_t listed = std::min(kListedClouds, facts.named_clouds.size());
  for (size_t i = 0; i < listed; ++i) {
    const size_t c = facts.named_clouds[i];
    const CloudSummary& cloud = report.clouds[c - 1];
    // Built by hand because row() can mark a cell as a number but cannot give it the "oligo"
    // class.
    s += "<tr><td>" + cloud_name(static_cast<int32_t>(c)) + "</td><td class=\"oligo\">" +
         decode_oligo(cloud.core, report.k) + "</td><td class=\"n\">" +
         grouped_number(cloud.members) + "</td><td class=\"n\">" + grouped_number(cloud.total) +
         "</td><td class=\"n\">" + grouped_number(facts.cloud_regions[c]) +
         "</td><td class=\"n\">" + grouped_number(facts.cloud_bases[c]) + "</td></tr>\n";
  }
  // Slot 0 gets a closing row only when it counts regions. Members and core stay empty, as there
  // is no cloud to take them from.
  if (facts.cloud_regions[0] != 0)
    s += row({cloud_name(0), "", "", "", grouped_number(facts.cloud_regions[0]),
              grouped_number(facts.cloud_bases[0])},
             {false, false, true, true, true, true});
  s += "</table>\n<h3>Cloud sizes</h3>\n";
  BarChart chart;
  chart.id = "cloud-sizes";
  chart.value_label = "clouds (logarithmic)";
  chart.log_scale = true;
  // A bin of a single size is labelled with that number, a wider one as a range, such as 3 to 4
  // joined by an en dash. The dash is outside ASCII and relies on the charset declared in the
  // page's head.
  for (const CloudSizeBin& bin : facts.cloud_sizes)
    chart.bars.push_back({bin.from == bin.to ? std::to_string(bin.from)
                                             : std::to_string(bin.from) + "\u2013" + std::to_string(bin.to),
                          static_cast<double>(bin.clouds), grouped_number(bin.clouds),
                          grouped_number(bin.clouds) + " clouds of " + std::to_string(bin.from) + " to " +
                              std::to_string(bin.to) + " oligos"});
  s += svg_bar_chart(chart);
  s += "<p class=\"note\">Clouds by their number of member oligos (core included).</p>\n</section>\n";
  return s;
}

std::string stages_section(const MaskReport& report) {
  std::string s = "<section id=\"stages\">\n<h2>Time and memory</h2>\n<table>\n"
                  "<tr><th>stage</th><th>seconds</th><th>peak memory (MiB)</th></tr>\n";
  BarChart chart;
  chart.id = "stage-times";
  chart.value_label = "seconds (wall clock)";
  for (const StageFigures& stage : report.stages) {
    s += row({html_escaped(stage.name), decimal_text(stage.seconds, 1), decimal_text(stage.peak_mib, 0)},
             {false, true, true});
    // The reading stage names the genome file; the bar's label keeps the verb.
    const std::string label = stage.name.substr(0, stage.name.find(' '));
    // The label is the stage name up to its first space, or all of it when there is none; the full
    // name goes along as the last field.
    chart.bars.push_back({label, stage.seconds, decimal_text(stage.seconds, 1) + " s", stage.name});
  }
  s += "</table>\n" + svg_bar_chart(chart) +
       "<p class=\"note\">Peak memory is that of the whole process up to the end of the "
       "stage.</p>\n</section>\n";
  return s;
}

// What was masked, by class: how much of the genome, by how many families, and how old the
// copies are (their divergence from their family's consensus), with the masked total.
std::string masked_section(const MaskReport& report, uint64_t letters) {
  std::string s =
      "<section id=\"masked\">\n<h2>What was masked</h2>\n<table>\n<tr><th>class</th>"
      "<th>bases</th><th>share of the genome</th><th>families</th><th>median divergence</th>"
      "<th>regions</th></tr>\n";
  // Summed from the rows that are printed, so the last line agrees with the column above it.
  uint64_t bases = 0, families = 0, regions = 0;
  for (const ClassTotal& c : class_totals(report)) {
    // A class without regions gets no row.
    if (c.regions == 0) continue;
    // A negative median stands for none and leaves its cell empty, so that it is not read as a
    // divergence of zero.
    s += row({c.name, grouped_number(c.bases), share_percent(share_of(c.bases, letters)),
              grouped_number(c.families),
              c.median_divergence >= 0 ? share_percent(c.median_divergence) : "",
              grouped_number(c.regions)},
             {false, true, true, true, true, true});
    bases += c.bases;
    families += c.families;
    regions += c.regions;
  }
  // Written out because row() cannot set a class on the row itself. The cell for the median stays
  // empty, since a median of all classes cannot be had from the medians of each.
  s += "<tr class=\"total\"><td>all classes</td><td class=\"n\">" + grouped_number(bases) +
       "</td><td class=\"n\">" + share_percent(share_of(bases, letters)) + "</td><td class=\"n\">" +
       grouped_number(families) + "</td><td class=\"n\"></td>" + "<td class=\"n\">" +
       grouped_number(regions) + "</td></tr>\n</table>\n";
  return s +
         "<p class=\"note\">The class is read from each family's structure and its "
         "copies' (see Families). The median divergence is that of the class's bases from "
         "their family's consensus: young copies are close to it, old ones far (the repeat "
         "landscape shows the whole spread). Low_complexity stretches and regions of no "
         "family have none.</p>\n</section>\n";
}

// The header: the genome, the version, when and how the run was made, and the input.
std::string page_header(const PackedGenome& genome, const MaskReport& report) {
  // The genome's name and the command line are free text, so they are escaped: a "<" or "&" in a
  // path or option would otherwise be read as markup.
  return "<header>\n<h1>oligocloud report</h1>\n<p>" + html_escaped(report.genome) +
         " &middot; oligocloud " + OLIGOCLOUD_VERSION + " &middot; started " +
         html_escaped(report.provenance.started) + " UTC on " +
         std::to_string(report.provenance.threads) +
         (report.provenance.threads == 1 ? " thread" : " threads") + "</p>\n<p class=\"run\">" +
         html_escaped(report.provenance.command_line) +
         "<br>input: " + grouped_number(genome.text_bytes()) + " bytes of FASTA, MD5 " +
         html_escaped(genome.text_md5()) + "</p>\n</header>\n";
}

// Links to the sections, what a reader looks for first, then the technical ones; the
// landscape only where there is one.
std::string navigation(const MaskReport& report) {
  // Must stay the same test as in landscape_chart; otherwise the link could point to an anchor
  // that the page does not have.
  const bool landscape = std::any_of(report.families.begin(), report.families.end(),
                                     [](const RepeatFamily& f) { return !f.landscape.empty(); });
  // The first literal is made a std::string because two character pointers cannot be added. Each
  // href has to match an id written by one of the section functions, or, for the landscape, by
  // landscape_chart.
  return std::string(
             "<nav><a href=\"#masked\">What was masked</a>"
             "<a href=\"#records\">Records</a><a href=\"#density\">Density</a>"
             "<a href=\"#families\">Families</a>") +
         (landscape ? "<a href=\"#repeat-landscape\">Landscape</a>" : "") +
         "<span>technical:</span><a href=\"#parameters\">Parameters</a>"
         "<a href=\"#clouds\">Clouds</a><a href=\"#stages\">Time and memory</a></nav>\n";
}

}  // namespace

// Returns the whole page as one string and writes no file itself. The sections are appended in
// reading order, results before technical details. `facts` must have been derived from the same
// `genome` and `report`, because its record and cloud numbers are used as indices into them.
std::string html_report(const PackedGenome& genome, const MaskReport& report,
                        const ReportFacts& facts) {
  // Times add up, but the peaks do not: each stage's figure is that of the whole process so far,
  // so the largest is the peak of the run. Peaks of 300, 800 and 800 MiB give 800, not 1900.
  double seconds = 0, peak = 0;
  for (const StageFigures& stage : report.stages) {
    seconds += stage.seconds;
    peak = std::max(peak, stage.peak_mib);
  }
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>oligocloud report: " +
      html_escaped(report.genome) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" +
      page_header(genome, report) + navigation(report) + "<main>\n<div class=\"tiles\">\n";
  s += tile(short_number(static_cast<double>(genome.letters())),
            "letters in " + grouped_number(genome.records().size()) + " records");
  // The total includes the low-complexity stretches when that pass ran, and the label then says
  // so; the next but one tile gives their part alone.
  s += tile(share_percent(share_of(report.totals.bases, genome.letters())),
            grouped_number(report.totals.bases) + " bases in repeats" +
                (report.low_complexity_pass ? " and low-complexity stretches" : ""));
  s += tile(grouped_number(report.regions.size()), "repeat regions");
  if (report.low_complexity_pass)
    s += tile(share_percent(share_of(report.totals.low_complexity_bases, genome.letters())),
              grouped_number(report.totals.low_complexity_bases) +
                  " bases of low complexity outside repeats (--dust)");
  s += tile(grouped_number(report.clouds.size()), "clouds");
  s += tile(std::to_string(report.k), "oligo length");
  s += tile(decimal_text(seconds, 1) + " s", "time of the stages");
  s += tile(decimal_text(peak, 0) + " MiB", "peak memory");
  s += "</div>\n";
  // The share of the genome in this section has the same denominator as the tiles above, the
  // letters of the genome.
  s += masked_section(report, genome.letters());
  s += records_section(genome, facts);
  s += density_section(genome, facts);
  s += families_section(report);
  // What a reader checks the run by rather than reads its genome by.
  s += "<h2 class=\"technical\">Technical details: how the regions were called</h2>\n";
  s += parameters_section(report, facts);
  s += clouds_section(report, facts);
  s += stages_section(report);
  s += "</main>\n</body>\n</html>\n";
  return s;
}

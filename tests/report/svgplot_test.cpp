// The plots of the page, drawn on the fewest points that still make a plot (two), on one
// and on none: the markup is well formed and holds only real numbers, every point lies in
// the frame, and the ticks of an axis from the data reach as far as the data at both ends,
// so that every value can be read off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "report/report_fixture.h"
#include "report/svgplot.h"

using reporttest::markup_faults;
using reporttest::occurrences;

namespace {

using Attributes = std::map<std::string, std::string>;

// The attributes name="value" of the text of a start tag, by name.
Attributes attributes_of(const std::string& tag_text) {
  Attributes a;
  for (size_t at = 0;;) {
    const size_t equals = tag_text.find("=\"", at);
    if (equals == std::string::npos) return a;
    size_t name = equals;
    while (name > 0 && (std::isalnum(static_cast<unsigned char>(tag_text[name - 1])) ||
                        tag_text[name - 1] == '-' || tag_text[name - 1] == '_'))
      --name;
    const size_t close = tag_text.find('"', equals + 2);
    if (close == std::string::npos) return a;
    a[tag_text.substr(name, equals - name)] = tag_text.substr(equals + 2, close - equals - 2);
    at = close + 1;
  }
}

// The start tags <tag ...> of `svg` whose class begins with `css_class`, by their attributes.
std::vector<Attributes> elements(const std::string& svg, const std::string& tag,
                                 const std::string& css_class) {
  std::vector<Attributes> out;
  const std::string open = "<" + tag;
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const char after = at + open.size() < svg.size() ? svg[at + open.size()] : '\0';
    if (after != ' ' && after != '>' && after != '/') continue;  // <textPath> is no <text>
    const size_t end = svg.find('>', at);
    if (end == std::string::npos) break;
    Attributes a = attributes_of(svg.substr(at + open.size(), end - at - open.size()));
    if (a["class"].compare(0, css_class.size(), css_class) == 0) out.push_back(a);
  }
  return out;
}

double number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  EXPECT_TRUE(!text.empty() && *end == '\0' && std::isfinite(v)) << "no finite number: " << text;
  return v;
}

struct Point {
  double x, y;
};

// The points of a path's "M x,y L x,y ..." (and the "Z" that closes an area); anything
// else in it fails.
std::vector<Point> path_points(const std::string& d) {
  std::vector<Point> points;
  for (size_t at = 0; at < d.size();) {
    if (d[at] == 'Z' && at + 1 == d.size()) break;
    const size_t comma = d.find(',', at);
    const size_t next = d.find_first_of("MLZ", at + 1);
    if ((d[at] != 'M' && d[at] != 'L') || comma == std::string::npos || comma > next) {
      ADD_FAILURE() << "not a point at " << at << " of " << d;
      break;
    }
    const size_t end = next == std::string::npos ? d.size() : next;
    points.push_back(
        {number(d.substr(at + 1, comma - at - 1)), number(d.substr(comma + 1, end - comma - 1))});
    at = end;
  }
  return points;
}

struct Frame {
  double left, right, top, bottom;
};

// The pixels of the grid lines across the x axis (vertical ones) or the y axis.
std::vector<double> grid(const std::string& svg, bool across_x) {
  std::vector<double> at;
  for (Attributes& line : elements(svg, "line", "grid")) {
    const bool vertical = line["x1"] == line["x2"];
    if (vertical == across_x) at.push_back(number(across_x ? line["x1"] : line["y1"]));
  }
  std::sort(at.begin(), at.end());
  return at;
}

// The ticks reach as far as the data at both ends: pixels of the ticks and of the values,
// with the tenth of a pixel that the coordinates are rounded to.
void expect_ticks_cover(const std::vector<double>& ticks, const std::vector<double>& values,
                        const char* axis) {
  ASSERT_FALSE(ticks.empty()) << axis;
  if (values.empty()) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  EXPECT_LE(ticks.front(), *low + 0.05)
      << axis << ": no tick at or beyond the data at pixel " << *low;
  EXPECT_GE(ticks.back(), *high - 0.05)
      << axis << ": no tick at or beyond the data at pixel " << *high;
}

LineChart line_chart(std::vector<std::pair<double, double>> points, bool log_x, bool log_y) {
  LineChart chart;
  chart.id = "test";
  chart.title = "a <title> & more";
  chart.x = {"x", log_x, 0, 0, false};
  chart.y = {"y", log_y, 0, 0, false};
  chart.series = {{"points", "observed", std::move(points), false}};
  return chart;
}

// A line chart's frame, series and ticks.
void expect_sound_line_chart(const LineChart& chart) {
  const std::string svg = svg_line_chart(chart);
  EXPECT_EQ(markup_faults(svg), "");
  EXPECT_EQ(occurrences(svg, "<svg "), 1u);
  EXPECT_NE(svg.find("class=\"plot lines\""), std::string::npos);
  const std::vector<Attributes> frames = elements(svg, "rect", "frame");
  ASSERT_EQ(frames.size(), 1u);
  Attributes f = frames[0];
  const Frame frame{number(f["x"]), number(f["x"]) + number(f["width"]), number(f["y"]),
                    number(f["y"]) + number(f["height"])};
  ASSERT_LT(frame.left, frame.right);
  ASSERT_LT(frame.top, frame.bottom);

  std::vector<double> xs, ys;
  const std::vector<Attributes> paths = elements(svg, "path", "series");
  EXPECT_EQ(paths.size(), chart.series.size());
  size_t drawn = 0;
  for (Attributes path : paths)
    for (const Point& p : path_points(path["d"])) {
      ++drawn;
      EXPECT_GE(p.x, frame.left - 0.05);
      EXPECT_LE(p.x, frame.right + 0.05);
      EXPECT_GE(p.y, frame.top - 0.05);
      EXPECT_LE(p.y, frame.bottom + 0.05);
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
  size_t points = 0;
  for (const PlotSeries& series : chart.series) points += series.points.size();
  // A pixel column keeps at most four of its points: these are a column apart or two in
  // one, so each of them is drawn.
  EXPECT_EQ(drawn, points);
  // An axis of a given range ends where the caller says; one from the data ends on ticks.
  if (chart.x.low == 0 && chart.x.high == 0) expect_ticks_cover(grid(svg, true), xs, "x");
  if (chart.y.low == 0 && chart.y.high == 0) expect_ticks_cover(grid(svg, false), ys, "y");
  for (Attributes& tick_line : elements(svg, "line", "grid")) {
    EXPECT_GE(number(tick_line["x1"]), frame.left - 0.05);
    EXPECT_LE(number(tick_line["x1"]), frame.right + 0.05);
    EXPECT_GE(number(tick_line["y1"]), frame.top - 0.05);
    EXPECT_LE(number(tick_line["y1"]), frame.bottom + 0.05);
  }
}

}  // namespace

TEST(SvgPlot, LineChartsOfTwoPointsOneAndNoneAreSound) {
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> points;
    bool log_x, log_y;
  } cases[] = {
      {"two points", {{3, 17}, {41, 230}}, false, false},
      {"two points falling", {{0.5, 0.9}, {2.25, 0.125}}, false, false},
      {"two points below zero", {{-3, -17}, {4, 2}}, false, false},
      // Widened to -3 and 3 on ticks 1 apart, a range whose own round step is 2.
      {"two points either side of zero", {{-2.5, -2.5}, {2.5, 2.5}}, false, false},
      {"two points on log axes", {{2, 5000}, {300, 3}}, true, true},
      {"two points seven decades apart", {{1, 3}, {50, 4e6}}, false, true},
      {"one point", {{5, 7}}, false, false},
      {"one point at zero", {{0, 0}}, false, false},
      {"one point on log axes", {{10, 10}}, true, true},
      {"no point", {}, false, false},
      {"no point on log axes", {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_sound_line_chart(line_chart(c.points, c.log_x, c.log_y));
  }
}

// The axes as the page gives them: a range that the data lies inside (a density plot, in
// per cent, shaded), and a log axis from a given low end with marks inside it (the
// spectrum with its thresholds), with a second series of its own range.
TEST(SvgPlot, LineChartsOnGivenAxesKeepTheirPointsAndMarksInside) {
  LineChart density = line_chart({{0, 0.25}, {0.1, 0.25}, {0.1, 1}, {0.23, 1}}, false, false);
  density.x = {"position (kb)", false, 0, 0.23, false};
  density.y = {"in repeats", false, 0, 1, true};
  density.series[0].filled = true;
  density.legend = false;
  expect_sound_line_chart(density);
  const std::string svg = svg_line_chart(density);
  EXPECT_EQ(elements(svg, "path", "area").size(), 1u);
  EXPECT_NE(svg.find(">100%</text>"), std::string::npos);
  EXPECT_NE(svg.find(">0%</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">-0"), std::string::npos);

  LineChart spectrum = line_chart({{2, 900}, {3, 120}, {40, 1}}, true, true);
  spectrum.x = {"count", true, 1, 100, false};
  spectrum.series.push_back({"random", "random", {{2, 272}, {5, 1.9}}, false});
  spectrum.marks = {{4, "C 4", ""}, {50, "core 50", "core"}};
  expect_sound_line_chart(spectrum);
  const std::string marked = svg_line_chart(spectrum);
  EXPECT_EQ(elements(marked, "line", "mark").size(), 2u);
  EXPECT_EQ(elements(marked, "line", "key").size(), 2u);
  const std::vector<Attributes> frames = elements(marked, "rect", "frame");
  ASSERT_EQ(frames.size(), 1u);
  Attributes f = frames[0];
  for (Attributes mark : elements(marked, "line", "mark")) {
    EXPECT_GT(number(mark["x1"]), number(f["x"]));
    EXPECT_LT(number(mark["x1"]), number(f["x"]) + number(f["width"]));
  }
}

// Bars start at the axis, their lengths in proportion to their values, and end inside the
// ticks; on a log scale a bar below 1 is drawn empty. A long label is cut to a whole
// character, however many bytes its letters take.
TEST(SvgPlot, BarChartsOfTwoBarsOneAndNoneAreSound) {
  const struct {
    const char* name;
    std::vector<PlotBar> bars;
    bool log_scale;
  } cases[] = {
      {"two bars", {{"chrA", 37.2, "37.2%", ""}, {"<b>&", 5, "5.0%", "a <tip>"}}, false},
      {"two bars on a log scale",
       {{"below one", 0.5, "0.5", ""}, {"many", 1500, "1500", ""}},
       true},
      {"one bar",
       {{"scaffold__\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 3, "3", ""}},
       false},
      {"one bar of nothing", {{"none", 0, "0", ""}}, false},
      {"no bar", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarChart chart;
    chart.id = "bars";
    chart.value_label = "value";
    chart.bars = c.bars;
    chart.log_scale = c.log_scale;
    const std::string svg = svg_bar_chart(chart);
    EXPECT_EQ(markup_faults(svg), "");
    EXPECT_NE(svg.find("class=\"plot bars\""), std::string::npos);
    const std::vector<Attributes> axes = elements(svg, "line", "axis");
    ASSERT_EQ(axes.size(), 1u);
    Attributes axis = axes[0];
    const double left = number(axis["x1"]);
    const std::vector<double> ticks = grid(svg, true);
    const std::vector<Attributes> rects = elements(svg, "rect", "bar");
    ASSERT_EQ(rects.size(), c.bars.size());
    std::vector<double> ends{left};
    for (size_t i = 0; i < rects.size(); ++i) {
      Attributes bar = rects[i];
      EXPECT_EQ(number(bar["x"]), left);
      const double width = number(bar["width"]);
      EXPECT_GE(width, 0);
      ends.push_back(left + width);
      if (c.log_scale && c.bars[i].value < 1) {
        EXPECT_EQ(width, 0);
      }
    }
    expect_ticks_cover(ticks, ends, "value");
    EXPECT_EQ(svg.find(">-0</text>"), std::string::npos) << "the axis's 0 reads -0";
    if (!c.log_scale && rects.size() == 2) {
      Attributes first = rects[0], second = rects[1];
      EXPECT_NEAR(number(first["width"]) / number(second["width"]), 37.2 / 5, 0.05);
    }
    // Each label whole: a UTF-8 letter is not split where a long label is cut.
    const std::string label = "<text class=\"label\"";
    for (size_t at = svg.find(label); at != std::string::npos; at = svg.find(label, at + 1)) {
      const size_t open_end = svg.find('>', at), close = svg.find("</text>", at);
      ASSERT_TRUE(open_end != std::string::npos && close != std::string::npos);
      const std::string text = svg.substr(open_end + 1, close - open_end - 1);
      EXPECT_EQ(text.find("&#x"), std::string::npos) << text;
      if (c.bars.size() == 1 && c.bars[0].label.size() > 24) {
        const std::string cut = text.substr(0, text.size() - std::string("\u2026").size());
        EXPECT_EQ(text.substr(cut.size()), "\u2026");
        EXPECT_EQ(c.bars[0].label.compare(0, cut.size(), cut), 0) << text;
        EXPECT_GE(cut.size(), 20u) << text;
      }
    }
  }
}

// A line goes through its points in their order: a step series (a density plot's bins)
// meets two points in one pixel column at every step, down as often as up. A dense series
// keeps at most four points of a pixel column (its first, its extremes and its last), so
// that the line still runs left to right through every extreme.
TEST(SvgPlot, ALineFollowsItsPointsInOrderAndADenseOneIsThinnedByColumn) {
  LineChart steps =
      line_chart({{0, 1}, {1, 1}, {1, 0.5}, {2, 0.5}, {2, 0.75}, {3, 0.75}}, false, false);
  steps.x = {"x", false, 0, 3, false};
  steps.y = {"y", false, 0, 1, false};
  std::vector<Attributes> paths = elements(svg_line_chart(steps), "path", "series");
  ASSERT_EQ(paths.size(), 1u);
  const std::vector<Point> p = path_points(paths[0]["d"]);
  ASSERT_EQ(p.size(), 6u) << paths[0]["d"];
  // Flat, down at x = 1 (pixels grow downward), flat, up at x = 2, flat.
  EXPECT_EQ(p[0].y, p[1].y);
  EXPECT_EQ(p[1].x, p[2].x);
  EXPECT_GT(p[2].y, p[1].y);
  EXPECT_EQ(p[2].y, p[3].y);
  EXPECT_EQ(p[3].x, p[4].x);
  EXPECT_LT(p[4].y, p[3].y);
  EXPECT_GT(p[4].y, p[0].y);
  EXPECT_EQ(p[4].y, p[5].y);

  std::vector<std::pair<double, double>> many;
  for (int i = 0; i <= 4000; ++i) many.push_back({i / 4000.0, 0.5 + 0.5 * std::sin(i * 0.37)});
  LineChart dense = line_chart(many, false, false);
  dense.x = {"x", false, 0, 1, false};
  dense.y = {"y", false, 0, 1, false};
  const std::string svg = svg_line_chart(dense);
  paths = elements(svg, "path", "series");
  ASSERT_EQ(paths.size(), 1u);
  const std::vector<Point> thinned = path_points(paths[0]["d"]);
  Attributes frame = elements(svg, "rect", "frame").at(0);
  const double left = number(frame["x"]), width = number(frame["width"]);
  const double top = number(frame["y"]), height = number(frame["height"]);
  ASSERT_FALSE(thinned.empty());
  EXPECT_LE(thinned.size(), 4 * (static_cast<size_t>(width) + 1));
  for (size_t i = 1; i < thinned.size(); ++i) EXPECT_LE(thinned[i - 1].x, thinned[i].x) << i;
  auto pixel_y = [&](double v) { return top + height - v * height; };
  EXPECT_NEAR(thinned.front().x, left, 0.05);
  EXPECT_NEAR(thinned.front().y, pixel_y(many.front().second), 0.05);
  EXPECT_NEAR(thinned.back().x, left + width, 0.05);
  EXPECT_NEAR(thinned.back().y, pixel_y(many.back().second), 0.05);
  double low = 1e300, high = -1e300;
  for (const Point& q : thinned) low = std::min(low, q.y), high = std::max(high, q.y);
  double data_low = 1e300, data_high = -1e300;
  for (const auto& [x, y] : many)
    data_low = std::min(data_low, pixel_y(y)), data_high = std::max(data_high, pixel_y(y));
  EXPECT_NEAR(low, data_low, 0.05);
  EXPECT_NEAR(high, data_high, 0.05);
}

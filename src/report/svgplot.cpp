// Hand-drawn SVG plots. A plot library would bring a script or a build step to the page;
// the report needs bars, lines, ticks and a legend, which take a few hundred lines here.
#include "report/svgplot.h"

#include <algorithm>
#include <cmath>

#include "core/decimal.h"
#include "report/textformat.h"

namespace {

// Pixels to a tenth: finer is invisible and only makes the page longer.
std::string coordinate(double v) { return decimal_text(v, 1); }

// Maps data values to pixels along one axis.
struct Scale {
  double low = 0, high = 1;  // data values, log10 of them on a log scale
  double from = 0, to = 1;   // pixels
  bool log = false;
  double step = 0;  // between the ticks of a linear axis; 0: about five over the range

  double operator()(double v) const {
    const double d = log ? std::log10(std::max(v, 1e-300)) : v;
    return from + (d - low) / (high - low) * (to - from);
  }
};

// The round step (1, 2 or 5 times a power of ten) of about five ticks from `low` to
// `high`; 0 when the range is empty.
double linear_step(double low, double high) {
  const double span = high - low;
  if (!(span > 0)) return 0;
  const double raw = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

// Ticks of a linear axis from `low` to `high`, `step` apart (0: the round step).
std::vector<double> linear_ticks(double low, double high, double step) {
  if (step == 0) step = linear_step(low, high);
  if (!(step > 0)) return {low};
  std::vector<double> ticks;
  // From a low end of 0 the first tick is ceil(-1e-9) * step, which is -0 and would read "-0".
  for (double t = std::ceil(low / step - 1e-9) * step; t <= high + step * 1e-9; t += step)
    ticks.push_back(t == 0 ? 0.0 : t);
  return ticks;
}

// Every how many powers of ten an axis of `decades` is ticked: every second or third one
// when there are many.
int log_tick_every(int decades) { return decades > 12 ? 3 : decades > 6 ? 2 : 1; }

// Powers of ten from `low` to `high` (log10 values), log_tick_every() apart.
std::vector<double> log_ticks(double low, double high) {
  const int first = static_cast<int>(std::ceil(low - 1e-9)), last = static_cast<int>(std::floor(high + 1e-9));
  const int every = log_tick_every(last - first);
  std::vector<double> ticks;
  for (int e = first; e <= last; e += every) ticks.push_back(std::pow(10.0, e));
  return ticks;
}

std::string tick_text(double v, bool percent) {
  if (percent) return short_number(v * 100) + "%";
  return short_number(v);
}

// The range of an axis: given, or from the data; log scales widen to powers of ten, and to
// a tick at both ends where only every second or third power has one; a linear scale from
// the data widens to take in 0 and to end on a tick at both ends, so that no value lies
// beyond the last one.
Scale axis_scale(const PlotAxis& axis, double data_low, double data_high, double from, double to) {
  Scale s;
  s.log = axis.log_scale;
  s.from = from;
  s.to = to;
  double low = axis.low, high = axis.high;
  if (low == 0 && high == 0) {
    low = data_low;
    high = data_high;
  }
  if (s.log) {
    low = std::floor(std::log10(std::max(low, 1e-12)));
    high = std::ceil(std::log10(std::max(high, 1e-12)));
    if (high <= low) high = low + 1;
    const int every = log_tick_every(static_cast<int>(high - low));
    high = low + std::ceil((high - low) / every) * every;
  } else if (axis.low == 0 && axis.high == 0) {
    low = std::min(low, 0.0);
    // The ticks keep this step: the round step of the wider range may be another one.
    s.step = linear_step(low, high);
    if (s.step > 0) {
      low = std::floor(low / s.step + 1e-9) * s.step;
      high = std::ceil(high / s.step - 1e-9) * s.step;
    }
    if (high <= low) high = low + 1;
  }
  s.low = low;
  s.high = high;
  return s;
}

std::vector<double> axis_ticks(const Scale& s) {
  return s.log ? log_ticks(s.low, s.high) : linear_ticks(s.low, s.high, s.step);
}

// A line of many points, thinned to the first, lowest, highest and last point of each
// pixel column, in the order they come, so that a spectrum of a million counts stays a
// small path with the same shape, and a step between two points of one column (the bins
// of a density plot) is drawn the way it goes.
std::string series_path(const std::vector<std::pair<double, double>>& points, const Scale& x,
                        const Scale& y) {
  std::string d;
  // Of the column being drawn: the pixel y of its first and last points and of its
  // extremes (the largest pixel y is the lowest value), and which extreme came first.
  double column = -1e300, first_x = 0, first = 0, last = 0, low = 0, high = 0;
  bool low_first = true, open = false;
  auto flush = [&] {
    if (!open) return;
    const double ys[4] = {first, low_first ? low : high, low_first ? high : low, last};
    for (size_t i = 0; i < 4; ++i) {
      if (i > 0 && ys[i] == ys[i - 1]) continue;
      d += d.empty() ? 'M' : 'L';
      d += coordinate(first_x);
      d += ',';
      d += coordinate(ys[i]);
    }
  };
  for (const auto& [vx, vy] : points) {
    if ((x.log && vx <= 0) || (y.log && vy <= 0)) continue;
    const double px = x(vx), py = y(vy);
    if (std::floor(px) != column) {
      flush();
      column = std::floor(px);
      first_x = px;
      first = last = low = high = py;
      open = true;
    } else {
      last = py;
      if (py > low) low = py, low_first = false;
      if (py < high) high = py, low_first = true;
    }
  }
  flush();
  return d;
}

// An attribute of an SVG element, its value written as given (numbers already spelled).
struct Attribute {
  std::string_view name;
  std::string value;
  Attribute(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
  Attribute(std::string_view n, const char* v) : name(n), value(v) {}
  Attribute(std::string_view n, int v) : name(n), value(std::to_string(v)) {}
  // Fractional pixels go through coordinate(), never silently to an integer.
  Attribute(std::string_view n, double v) = delete;
};

std::string start_tag(std::string_view name, std::initializer_list<Attribute> attributes) {
  std::string s = "<";
  s += name;
  for (const Attribute& a : attributes) {
    s += ' ';
    s += a.name;
    s += "=\"";
    s += a.value;
    s += '"';
  }
  return s;
}

// <name .../> on a line of its own.
std::string empty_element(std::string_view name, std::initializer_list<Attribute> attributes) {
  return start_tag(name, attributes) + "/>\n";
}

// <name ...>content</name> on a line of its own; the content is markup or escaped text.
std::string element(std::string_view name, std::initializer_list<Attribute> attributes,
                    const std::string& content) {
  std::string s = start_tag(name, attributes);
  s += '>';
  s += content;
  s += "</";
  s += name;
  return s + ">\n";
}

std::string tooltip(std::string_view text) { return "<title>" + html_escaped(text) + "</title>"; }

std::string svg_start(const std::string& kind, const std::string& id, int width, int height) {
  return start_tag("svg", {{"class", "plot " + kind},
                           {"id", html_escaped(id)},
                           {"xmlns", "http://www.w3.org/2000/svg"},
                           {"width", width},
                           {"height", height},
                           {"viewBox", "0 0 " + std::to_string(width) + " " +
                                           std::to_string(height)}}) +
         ">\n";
}

// A vertical grid line from `top` to `bottom` at each tick of `x`, its value underneath.
std::string vertical_grid(const Scale& x, int top, int bottom, bool percent) {
  std::string s;
  for (double t : axis_ticks(x)) {
    const std::string px = coordinate(x(t));
    s += empty_element("line", {{"class", "grid"}, {"x1", px}, {"y1", top}, {"x2", px}, {"y2", bottom}});
    s += element("text", {{"class", "tick"}, {"x", px}, {"y", bottom + 14}, {"text-anchor", "middle"}},
                 tick_text(t, percent));
  }
  return s;
}

// A horizontal grid line from `left` to `right` at each tick of `y`, its value at the left.
std::string horizontal_grid(const Scale& y, int left, int right, bool percent) {
  std::string s;
  for (double t : axis_ticks(y)) {
    const std::string py = coordinate(y(t));
    s += empty_element("line", {{"class", "grid"}, {"x1", left}, {"y1", py}, {"x2", right}, {"y2", py}});
    s += element("text",
                 {{"class", "tick"}, {"x", left - 5}, {"y", coordinate(y(t) + 4)}, {"text-anchor", "end"}},
                 tick_text(t, percent));
  }
  return s;
}

// The label under the horizontal axis, centred on it, at the foot of the plot.
std::string x_axis_label(const std::string& label, int left, int right, int height) {
  return element("text",
                 {{"class", "axis-label"},
                  {"x", coordinate((left + right) / 2.0)},
                  {"y", height - 6},
                  {"text-anchor", "middle"}},
                 html_escaped(label));
}

// The label of the vertical axis, turned to run along it.
std::string y_axis_label(const std::string& label, int top, int bottom) {
  return element("text",
                 {{"class", "axis-label"},
                  {"transform", "rotate(-90)"},
                  {"x", coordinate(-(top + bottom) / 2.0)},
                  {"y", 14},
                  {"text-anchor", "middle"}},
                 html_escaped(label));
}

// Where a plot's parts go, in pixels.
struct Frame {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The frame's rectangle, of a class or (as a clip path) of none.
std::string rect(std::string_view css_class, const Frame& f) {
  const int width = f.right - f.left, height = f.bottom - f.top;
  if (css_class.empty())
    return start_tag("rect", {{"x", f.left}, {"y", f.top}, {"width", width}, {"height", height}}) +
           "/>";
  return start_tag("rect", {{"class", std::string(css_class)}, {"x", f.left}, {"y", f.top},
                            {"width", width}, {"height", height}}) +
         "/>";
}

// --- bar charts

constexpr int kBarRow = 18;
constexpr size_t kBarLabelChars = 24;  // longer labels are cut, ending in an ellipsis

// One bar: its label at the left, the bar, its value at its end.
std::string bar_row(const BarChart& chart, const PlotBar& bar, const Scale& x, int left, int y) {
  const double end = chart.log_scale && bar.value < 1 ? left : std::max<double>(left, x(bar.value));
  std::string label = bar.label;
  if (label.size() > kBarLabelChars) {
    // Cut before a letter, never inside one: the continuation bytes of UTF-8 are 10xxxxxx.
    size_t cut = kBarLabelChars - 1;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xc0) == 0x80) --cut;
    label = label.substr(0, cut) + "\u2026";
  }
  return element("text", {{"class", "label"}, {"x", left - 6}, {"y", y + 13}, {"text-anchor", "end"}},
                 html_escaped(label)) +
         element("rect",
                 {{"class", "bar"},
                  {"x", left},
                  {"y", y + 2},
                  {"width", coordinate(end - left)},
                  {"height", kBarRow - 4}},
                 tooltip(bar.tip.empty() ? bar.label : bar.tip)) +
         element("text", {{"class", "value"}, {"x", coordinate(end + 4)}, {"y", y + 13}},
                 html_escaped(bar.value_text));
}

// The left edge makes room for the longest label, the right for the values.
Frame bar_frame(const BarChart& chart) {
  constexpr int kTop = 6, kValueText = 70;
  size_t label_chars = 4;
  for (const PlotBar& bar : chart.bars)
    label_chars = std::max(label_chars, std::min(bar.label.size(), kBarLabelChars));
  return {12 + static_cast<int>(label_chars) * 7, chart.width - kValueText, kTop,
          kTop + kBarRow * static_cast<int>(chart.bars.size())};
}

// --- line charts

// The range of the data on both axes, leaving out what a log axis cannot show, and taking
// in the marks.
std::pair<Scale, Scale> line_scales(const LineChart& chart, const Frame& f) {
  double x_low = 1e300, x_high = -1e300, y_low = 1e300, y_high = -1e300;
  for (const PlotSeries& series : chart.series)
    for (const auto& [vx, vy] : series.points) {
      if (!(chart.x.log_scale && vx <= 0)) x_low = std::min(x_low, vx), x_high = std::max(x_high, vx);
      if (!(chart.y.log_scale && vy <= 0)) y_low = std::min(y_low, vy), y_high = std::max(y_high, vy);
    }
  if (x_low > x_high) x_low = 0, x_high = 1;
  if (y_low > y_high) y_low = 0, y_high = 1;
  for (const PlotMark& mark : chart.marks) x_high = std::max(x_high, mark.x);
  return {axis_scale(chart.x, x_low, x_high, f.left, f.right),
          axis_scale(chart.y, y_low, y_high, f.bottom, f.top)};
}

std::string series_paths(const PlotSeries& series, const Scale& x, const Scale& y) {
  const std::string css = html_escaped(series.css_class);
  const std::string d = series_path(series.points, x, y);
  if (d.empty()) return empty_element("path", {{"class", "series " + css}, {"d", ""}});
  std::string s;
  if (series.filled && !series.points.empty()) {
    // Closed along the axis, so that the area under the line is shaded.
    const std::string base = coordinate(y(y.log ? 1 : 0));
    s += empty_element("path", {{"class", "area " + css},
                                {"d", d + "L" + coordinate(x(series.points.back().first)) + "," +
                                          base + "L" + coordinate(x(series.points.front().first)) +
                                          "," + base + "Z"}});
  }
  return s + element("path", {{"class", "series " + css}, {"d", d}}, tooltip(series.name));
}

std::string mark_lines(const std::vector<PlotMark>& marks, const Scale& x, const Frame& f) {
  std::string s;
  for (size_t i = 0; i < marks.size(); ++i) {
    const PlotMark& mark = marks[i];
    const std::string px = coordinate(x(mark.x));
    s += element("line",
                 {{"class", "mark " + html_escaped(mark.css_class)},
                  {"x1", px}, {"y1", f.top}, {"x2", px}, {"y2", f.bottom}},
                 tooltip(mark.label));
    // Labels of neighbouring marks step down so that they do not cover each other.
    s += element("text",
                 {{"class", "mark-label"},
                  {"x", coordinate(x(mark.x) + 3)},
                  {"y", f.top + 12 + 13 * static_cast<int>(i % 4)}},
                 html_escaped(mark.label));
  }
  return s;
}

// A key of each series, side by side in the row `y`.
std::string legend(const std::vector<PlotSeries>& series, int left, int y) {
  std::string s;
  int x = left;
  for (const PlotSeries& one : series) {
    s += empty_element("line", {{"class", "key " + html_escaped(one.css_class)},
                                {"x1", x}, {"y1", y - 4}, {"x2", x + 24}, {"y2", y - 4}});
    s += element("text", {{"class", "legend"}, {"x", x + 30}, {"y", y}}, html_escaped(one.name));
    x += 30 + 7 * static_cast<int>(one.name.size()) + 24;
  }
  return s;
}

// The series and the marks, clipped to the frame.
std::string plot_area(const LineChart& chart, const Scale& x, const Scale& y, const Frame& f) {
  const std::string clip = html_escaped(chart.id) + "-frame";
  std::string s = "<clipPath id=\"" + clip + "\">" + rect("", f) + "</clipPath>\n" +
                  "<g clip-path=\"url(#" + clip + ")\">\n";
  for (const PlotSeries& series : chart.series) s += series_paths(series, x, y);
  return s + mark_lines(chart.marks, x, f) + "</g>\n";
}

}  // namespace

std::string svg_bar_chart(const BarChart& chart) {
  const Frame f = bar_frame(chart);
  const int height = f.bottom + 40;
  double largest = 0;
  for (const PlotBar& bar : chart.bars) largest = std::max(largest, bar.value);
  PlotAxis axis;
  axis.log_scale = chart.log_scale;
  const Scale x = axis_scale(axis, chart.log_scale ? 1 : 0, std::max(largest, 1.0), f.left, f.right);
  std::string s = svg_start("bars", chart.id, chart.width, height);
  s += vertical_grid(x, f.top, f.bottom, false);
  for (size_t i = 0; i < chart.bars.size(); ++i)
    s += bar_row(chart, chart.bars[i], x, f.left, f.top + kBarRow * static_cast<int>(i));
  s += empty_element("line", {{"class", "axis"}, {"x1", f.left}, {"y1", f.top}, {"x2", f.left},
                              {"y2", f.bottom}});
  return s + x_axis_label(chart.value_label, f.left, f.right, height) + "</svg>\n";
}

std::string svg_line_chart(const LineChart& chart) {
  // The legend is one row above the frame, where no line of the plot can cover it.
  const int legend_row = chart.title.empty() ? 14 : 32;
  const Frame f{60, chart.width - 16, (chart.title.empty() ? 10 : 24) + (chart.legend ? 18 : 0),
                chart.height - 40};
  const auto [x, y] = line_scales(chart, f);
  std::string s = svg_start("lines", chart.id, chart.width, chart.height);
  if (!chart.title.empty())
    s += element("text", {{"class", "title"}, {"x", f.left}, {"y", 15}}, html_escaped(chart.title));
  s += vertical_grid(x, f.top, f.bottom, chart.x.percent);
  s += horizontal_grid(y, f.left, f.right, chart.y.percent);
  s += plot_area(chart, x, y, f);
  s += rect("frame", f) + "\n";
  if (chart.legend) s += legend(chart.series, f.left, legend_row);
  return s + x_axis_label(chart.x.label, f.left, f.right, chart.height) +
         y_axis_label(chart.y.label, f.top, f.bottom) + "</svg>\n";
}

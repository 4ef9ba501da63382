// Hand-drawn SVG plots. A plot library would bring a script or a build step to the page;
// the report needs bars, lines, ticks and a legend, which take a few hundred lines here.
#include "report/svgplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/decimal.h"

namespace {

// Pixels to a tenth: finer is invisible and only makes the page longer.
std::string coordinate(double v) { return decimal_text(v, 1); }

// Maps data values to pixels along one axis.
struct Scale {
  double low = 0, high = 1;  // data values, log10 of them on a log scale
  double from = 0, to = 1;   // pixels
  bool log = false;

  double operator()(double v) const {
    const double d = log ? std::log10(std::max(v, 1e-300)) : v;
    return from + (d - low) / (high - low) * (to - from);
  }
};

// Round steps for a linear axis from `low` to `high`: about five ticks.
std::vector<double> linear_ticks(double low, double high) {
  const double span = high - low;
  if (!(span > 0)) return {low};
  const double raw = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  std::vector<double> ticks;
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) ticks.push_back(t);
  return ticks;
}

// Powers of ten from `low` to `high` (log10 values); every second or third one when there
// are many.
std::vector<double> log_ticks(double low, double high) {
  const int first = static_cast<int>(std::ceil(low - 1e-9)), last = static_cast<int>(std::floor(high + 1e-9));
  const int every = last - first > 12 ? 3 : last - first > 6 ? 2 : 1;
  std::vector<double> ticks;
  for (int e = first; e <= last; e += every) ticks.push_back(std::pow(10.0, e));
  return ticks;
}

std::string tick_text(double v, bool percent) {
  if (percent) return short_number(v * 100) + "%";
  return short_number(v);
}

// The range of an axis: given, or from the data; log scales widen to powers of ten.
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
  } else if (axis.low == 0 && axis.high == 0) {
    const std::vector<double> ticks = linear_ticks(std::min(low, 0.0), high);
    low = std::min(low, 0.0);
    high = std::max(ticks.empty() ? high : ticks.back(), high);
    if (high <= low) high = low + 1;
  }
  s.low = low;
  s.high = high;
  return s;
}

std::vector<double> axis_ticks(const Scale& s) {
  return s.log ? log_ticks(s.low, s.high) : linear_ticks(s.low, s.high);
}

// A line of many points, thinned to the lowest and highest point of each pixel column so
// that a spectrum of a million counts stays a small path with the same shape.
std::string series_path(const std::vector<std::pair<double, double>>& points, const Scale& x,
                        const Scale& y) {
  std::string d;
  double column = -1e300, low = 0, high = 0, first_x = 0;
  bool open = false;
  auto flush = [&] {
    if (!open) return;
    d += d.empty() ? 'M' : 'L';
    d += coordinate(first_x);
    d += ',';
    d += coordinate(low);
    if (high != low) {
      d += 'L';
      d += coordinate(first_x);
      d += ',';
      d += coordinate(high);
    }
  };
  for (const auto& [vx, vy] : points) {
    if ((x.log && vx <= 0) || (y.log && vy <= 0)) continue;
    const double px = x(vx), py = y(vy);
    if (std::floor(px) != column) {
      flush();
      column = std::floor(px);
      first_x = px;
      low = high = py;
      open = true;
    } else {
      low = std::max(low, py);
      high = std::min(high, py);
    }
  }
  flush();
  return d;
}

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters have no place in a page; a header may hold any byte.
        if (static_cast<unsigned char>(c) < 0x20) out += ' ';
        else out += c;
    }
  }
  return out;
}

std::string short_number(double value) {
  char text[32];
  const double a = std::fabs(value);
  static constexpr struct {
    double size;
    const char* suffix;
  } kUnits[] = {{1e12, "T"}, {1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
  for (const auto& unit : kUnits)
    if (a >= unit.size) {
      const double v = value / unit.size;
      std::snprintf(text, sizeof text, std::fabs(v) < 10 && std::fabs(v - std::round(v)) > 0.05 ? "%.1f%s" : "%.0f%s",
                    v, unit.suffix);
      return text;
    }
  if (a == 0 || a >= 10 || std::fabs(value - std::round(value)) < 1e-9)
    std::snprintf(text, sizeof text, "%.0f", value);
  else if (a >= 1)
    std::snprintf(text, sizeof text, "%.1f", value);
  else
    std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

std::string svg_bar_chart(const BarChart& chart) {
  constexpr int kRow = 18, kTop = 6, kBottom = 40, kValueText = 70;
  constexpr size_t kLabelChars = 24;
  size_t label_chars = 4;
  double largest = 0;
  for (const PlotBar& bar : chart.bars) {
    label_chars = std::max(label_chars, std::min(bar.label.size(), kLabelChars));
    largest = std::max(largest, bar.value);
  }
  const int left = 12 + static_cast<int>(label_chars) * 7;
  const int height = kTop + kRow * static_cast<int>(chart.bars.size()) + kBottom;
  const int right = chart.width - kValueText;
  PlotAxis axis;
  axis.log_scale = chart.log_scale;
  const Scale x = axis_scale(axis, chart.log_scale ? 1 : 0, std::max(largest, 1.0), left, right);

  std::string s = "<svg class=\"plot bars\" id=\"" + html_escaped(chart.id) +
                  "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(chart.width) +
                  "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                  std::to_string(chart.width) + " " + std::to_string(height) + "\">\n";
  const int bottom = kTop + kRow * static_cast<int>(chart.bars.size());
  for (double t : axis_ticks(x)) {
    const std::string px = coordinate(x(t));
    s += "<line class=\"grid\" x1=\"" + px + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" + px +
         "\" y2=\"" + std::to_string(bottom) + "\"/>\n";
    s += "<text class=\"tick\" x=\"" + px + "\" y=\"" + std::to_string(bottom + 14) +
         "\" text-anchor=\"middle\">" + tick_text(t, false) + "</text>\n";
  }
  for (size_t i = 0; i < chart.bars.size(); ++i) {
    const PlotBar& bar = chart.bars[i];
    const int y = kTop + kRow * static_cast<int>(i);
    const double end = chart.log_scale && bar.value < 1 ? left : std::max<double>(left, x(bar.value));
    std::string label = bar.label;
    if (label.size() > kLabelChars) label = label.substr(0, kLabelChars - 1) + "\u2026";
    const std::string tip = html_escaped(bar.tip.empty() ? bar.label : bar.tip);
    s += "<text class=\"label\" x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(y + 13) +
         "\" text-anchor=\"end\">" + html_escaped(label) + "</text>\n";
    s += "<rect class=\"bar\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y + 2) +
         "\" width=\"" + coordinate(end - left) + "\" height=\"" + std::to_string(kRow - 4) +
         "\"><title>" + tip + "</title></rect>\n";
    s += "<text class=\"value\" x=\"" + coordinate(end + 4) + "\" y=\"" + std::to_string(y + 13) + "\">" +
         html_escaped(bar.value_text) + "</text>\n";
  }
  s += "<line class=\"axis\" x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(kTop) +
       "\" x2=\"" + std::to_string(left) + "\" y2=\"" + std::to_string(bottom) + "\"/>\n";
  s += "<text class=\"axis-label\" x=\"" + coordinate((left + right) / 2.0) + "\" y=\"" +
       std::to_string(height - 6) + "\" text-anchor=\"middle\">" + html_escaped(chart.value_label) +
       "</text>\n</svg>\n";
  return s;
}

std::string svg_line_chart(const LineChart& chart) {
  // The legend is one row above the frame, where no line of the plot can cover it.
  const int legend_row = chart.title.empty() ? 14 : 32;
  const int top = (chart.title.empty() ? 10 : 24) + (chart.legend ? 18 : 0), bottom = chart.height - 40;
  const int left = 60, right = chart.width - 16;
  double x_low = 1e300, x_high = -1e300, y_low = 1e300, y_high = -1e300;
  for (const PlotSeries& series : chart.series)
    for (const auto& [vx, vy] : series.points) {
      if (!(chart.x.log_scale && vx <= 0)) x_low = std::min(x_low, vx), x_high = std::max(x_high, vx);
      if (!(chart.y.log_scale && vy <= 0)) y_low = std::min(y_low, vy), y_high = std::max(y_high, vy);
    }
  if (x_low > x_high) x_low = 0, x_high = 1;
  if (y_low > y_high) y_low = 0, y_high = 1;
  for (const PlotMark& mark : chart.marks) x_high = std::max(x_high, mark.x);
  const Scale x = axis_scale(chart.x, x_low, x_high, left, right);
  const Scale y = axis_scale(chart.y, y_low, y_high, bottom, top);

  std::string s = "<svg class=\"plot lines\" id=\"" + html_escaped(chart.id) +
                  "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(chart.width) +
                  "\" height=\"" + std::to_string(chart.height) + "\" viewBox=\"0 0 " +
                  std::to_string(chart.width) + " " + std::to_string(chart.height) + "\">\n";
  if (!chart.title.empty())
    s += "<text class=\"title\" x=\"" + std::to_string(left) + "\" y=\"15\">" +
         html_escaped(chart.title) + "</text>\n";
  for (double t : axis_ticks(x)) {
    const std::string px = coordinate(x(t));
    s += "<line class=\"grid\" x1=\"" + px + "\" y1=\"" + std::to_string(top) + "\" x2=\"" + px +
         "\" y2=\"" + std::to_string(bottom) + "\"/>\n<text class=\"tick\" x=\"" + px + "\" y=\"" +
         std::to_string(bottom + 14) + "\" text-anchor=\"middle\">" + tick_text(t, chart.x.percent) +
         "</text>\n";
  }
  for (double t : axis_ticks(y)) {
    const std::string py = coordinate(y(t));
    s += "<line class=\"grid\" x1=\"" + std::to_string(left) + "\" y1=\"" + py + "\" x2=\"" +
         std::to_string(right) + "\" y2=\"" + py + "\"/>\n<text class=\"tick\" x=\"" +
         std::to_string(left - 5) + "\" y=\"" + coordinate(y(t) + 4) + "\" text-anchor=\"end\">" +
         tick_text(t, chart.y.percent) + "</text>\n";
  }
  // Everything drawn inside the frame is clipped to it.
  const std::string clip = html_escaped(chart.id) + "-frame";
  s += "<clipPath id=\"" + clip + "\"><rect x=\"" + std::to_string(left) + "\" y=\"" +
       std::to_string(top) + "\" width=\"" + std::to_string(right - left) + "\" height=\"" +
       std::to_string(bottom - top) + "\"/></clipPath>\n<g clip-path=\"url(#" + clip + ")\">\n";
  for (const PlotSeries& series : chart.series) {
    const std::string d = series_path(series.points, x, y);
    if (d.empty()) {
      s += "<path class=\"series " + html_escaped(series.css_class) + "\" d=\"\"/>\n";
      continue;
    }
    if (series.filled && !series.points.empty())
      s += "<path class=\"area " + html_escaped(series.css_class) + "\" d=\"" + d + "L" +
           coordinate(x(series.points.back().first)) + "," + coordinate(y(y.log ? 1 : 0)) + "L" +
           coordinate(x(series.points.front().first)) + "," + coordinate(y(y.log ? 1 : 0)) + "Z\"/>\n";
    s += "<path class=\"series " + html_escaped(series.css_class) + "\" d=\"" + d + "\"><title>" +
         html_escaped(series.name) + "</title></path>\n";
  }
  for (size_t i = 0; i < chart.marks.size(); ++i) {
    const PlotMark& mark = chart.marks[i];
    const std::string px = coordinate(x(mark.x));
    s += "<line class=\"mark " + html_escaped(mark.css_class) + "\" x1=\"" + px + "\" y1=\"" +
         std::to_string(top) + "\" x2=\"" + px + "\" y2=\"" + std::to_string(bottom) + "\"><title>" +
         html_escaped(mark.label) + "</title></line>\n";
    // Labels of neighbouring marks step down so that they do not cover each other.
    s += "<text class=\"mark-label\" x=\"" + coordinate(x(mark.x) + 3) + "\" y=\"" +
         std::to_string(top + 12 + 13 * static_cast<int>(i % 4)) + "\">" + html_escaped(mark.label) +
         "</text>\n";
  }
  s += "</g>\n<rect class=\"frame\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) +
       "\" width=\"" + std::to_string(right - left) + "\" height=\"" + std::to_string(bottom - top) +
       "\"/>\n";
  if (chart.legend) {
    int x = left;
    for (const PlotSeries& series : chart.series) {
      s += "<line class=\"key " + html_escaped(series.css_class) + "\" x1=\"" + std::to_string(x) +
           "\" y1=\"" + std::to_string(legend_row - 4) + "\" x2=\"" + std::to_string(x + 24) +
           "\" y2=\"" + std::to_string(legend_row - 4) + "\"/>\n<text class=\"legend\" x=\"" +
           std::to_string(x + 30) + "\" y=\"" + std::to_string(legend_row) + "\">" +
           html_escaped(series.name) + "</text>\n";
      x += 30 + 7 * static_cast<int>(series.name.size()) + 24;
    }
  }
  s += "<text class=\"axis-label\" x=\"" + coordinate((left + right) / 2.0) + "\" y=\"" +
       std::to_string(chart.height - 6) + "\" text-anchor=\"middle\">" + html_escaped(chart.x.label) +
       "</text>\n<text class=\"axis-label\" transform=\"rotate(-90)\" x=\"" +
       coordinate(-(top + bottom) / 2.0) + "\" y=\"14\" text-anchor=\"middle\">" +
       html_escaped(chart.y.label) + "</text>\n</svg>\n";
  return s;
}

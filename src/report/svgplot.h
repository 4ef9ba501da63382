// Plots drawn as inline SVG, for the HTML report: horizontal bar charts and line charts
// on linear or logarithmic axes. Everything is in the returned text (no script, no font
// or style sheet from elsewhere); the page's style sheet colours the classes used here.
//
// The elements carry classes a reader of the page can count: every plot is an <svg> of
// class "plot", every bar a <rect> of class "bar", every line a <path> of class "series" (its legend key a <line> of class "key"),
// every marked value a <line> of class "mark".
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PlotBar {
  std::string label;  // left of the bar
  double value = 0;
  std::string value_text;  // right of the bar
  std::string tip;         // shown on hovering; the label when empty
};

struct BarChart {
  std::string id;
  std::string value_label;  // under the value axis
  std::vector<PlotBar> bars;
  bool log_scale = false;  // a bar of value below 1 is then drawn empty
  int width = 720;
};

struct PlotSeries {
  std::string name;
  std::string css_class;  // colours it
  std::vector<std::pair<double, double>> points;  // in x order
  bool filled = false;    // shade the area under it (linear axes)
};

struct PlotMark {
  double x = 0;
  std::string label;
  std::string css_class;
};

struct PlotAxis {
  std::string label;
  bool log_scale = false;
  double low = 0, high = 0;  // both 0: from the data
  bool percent = false;      // tick labels of a 0-to-1 axis in per cent
};

struct LineChart {
  std::string id;
  std::string title;  // above the plot, left; may be empty
  PlotAxis x, y;
  std::vector<PlotSeries> series;
  std::vector<PlotMark> marks;
  bool legend = true;
  int width = 720, height = 320;
};

std::string svg_bar_chart(const BarChart& chart);
std::string svg_line_chart(const LineChart& chart);

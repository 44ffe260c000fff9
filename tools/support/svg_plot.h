// Line plots as inline SVG for the tools' HTML reports (the match report, the tuning report):
// axes from 0 to the largest x and over a given y range with a few ticks, the axes' labels, a
// dashed reference level, the series as lines, dots or filled areas, and a legend. Colours are
// presentation attributes and the rest is styled by class (svg.plot, .title, .axis, .tick,
// .label, .reference, .legend), so that a page whose policy allows only its own stylesheet
// draws them.
#pragma once
#include <cmath>
#include <string>
#include <utility>
#include <vector>

struct PlotSeries {
  enum class Style {
    kLine,  // through the points in order; a y that is not finite lifts the pen
    kDots,  // a dot at each point with a finite y
    kArea,  // the outline through the points, filled
  };
  PlotSeries(std::string legend, std::string paint,
             std::vector<std::pair<double, double>> values = {}, Style drawn = Style::kLine,
             std::string className = "")
      : name(std::move(legend)),
        colour(std::move(paint)),
        points(std::move(values)),
        style(drawn),
        cls(std::move(className)) {}

  std::string name;                               // in the legend; "" keeps it out
  std::string colour;                             // an SVG colour, "#1f6fb4"
  std::vector<std::pair<double, double>> points;  // x, y
  Style style;
  std::string cls;  // the class of the element that draws it, "" for none
};

struct Plot {
  std::string id;     // of the svg element
  std::string title;  // drawn above the plot, and its accessible name
  std::string xLabel, yLabel;
  double yLow = 0, yHigh = 1;  // the y axis; a yHigh not above yLow becomes yLow + 1
  double reference = NAN;      // a dashed level line, drawn when strictly inside the y axis
  std::vector<PlotSeries> series;
};

// The plot as one svg element and a newline; every text in it escaped (html_escape).
std::string svg_plot(const Plot& plot);

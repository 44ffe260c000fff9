// The SVG line plots of the tools' reports.
#include "tools/support/svg_plot.h"

#include <algorithm>
#include <cstdio>

#include "tools/support/output.h"

namespace {

// Builds one SVG element as a string, from the back to the front: title, axes, areas, reference
// level, then lines and dots with the legend. svg_plot first settles the ranges in a Frame, and
// the helpers turn values into page coordinates through it, so the ranges must be final before
// anything is drawn. Text from the caller passes through html_escape, and numbers through fixed.
std::string fixed(double value, int decimals) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Where the plot's values land on the page.
struct Frame {
  static constexpr double kWidth = 560, kHeight = 260;
  static constexpr double kLeft = 64, kRight = 16, kTop = 28, kBottom = 44;
  // The plot area is 560 - 64 - 16 = 480 wide and 260 - 28 - 44 = 188 high.
  static constexpr double kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
  double xHigh, yLow, yHigh;

  // Values from 0 to xHigh land on 64 to 544. xHigh must not be 0, which svg_plot ensures by
  // starting it at 1.
  double x(double v) const { return kLeft + kPlotW * v / xHigh; }
  // SVG's y grows downwards, so the scale is turned over: yLow lands on 216 and yHigh on 28. The
  // two must differ.
  double y(double v) const { return kTop + kPlotH * (1 - (v - yLow) / (yHigh - yLow)); }
};

// Decimals enough for five ticks over span to differ: 0 from 20 up, 1 from 2, 2 from 0.2, ...
int tick_decimals(double span) {
  int decimals = 0;
  // A span of 1 goes to 10 and then 100, giving 2 decimals for ticks 0.25 apart. The cap of 12
  // ends the loop for a span of 0.
  for (double shown = span; shown < 20 && decimals < 12; shown *= 10) decimals++;
  return decimals;
}

std::string axes(const Frame& f, const Plot& plot) {
  const double bottom = Frame::kTop + Frame::kPlotH, right = Frame::kLeft + Frame::kPlotW;
  std::string s = "<line class=\"axis\" x1=\"" + fixed(Frame::kLeft, 1) + "\" y1=\"" +
                  fixed(bottom, 1) + "\" x2=\"" + fixed(right, 1) + "\" y2=\"" + fixed(bottom, 1) +
                  "\"/>";
  s += "<line class=\"axis\" x1=\"" + fixed(Frame::kLeft, 1) + "\" y1=\"" + fixed(Frame::kTop, 1) +
       "\" x2=\"" + fixed(Frame::kLeft, 1) + "\" y2=\"" + fixed(bottom, 1) + "\"/>";
  const int decimals = tick_decimals(f.yHigh - f.yLow);
  for (int k = 0; k <= 4; k++) {
    const double y = f.yLow + (f.yHigh - f.yLow) * k / 4;
    // From 4 up the ticks are at least 1 apart, so rounding cannot merge two: 10 gives 0, 3, 5, 8
    // and 10. Below 4 they stay as they are, and an axis to 1 shows only 0 and 1.
    const double x = f.xHigh >= 4 ? std::round(f.xHigh * k / 4) : f.xHigh * k / 4;
    s += "<text class=\"tick\" x=\"" + fixed(Frame::kLeft - 6, 1) + "\" y=\"" +
         fixed(f.y(y) + 4, 1) + "\" text-anchor=\"end\">" + fixed(y, decimals) + "</text>";
    // Games, plies and steps are whole numbers: a short axis gets fewer ticks, not fractions.
    if (x == std::floor(x)) {
      s += "<text class=\"tick\" x=\"" + fixed(f.x(x), 1) + "\" y=\"" + fixed(bottom + 16, 1) +
           "\" text-anchor=\"middle\">" + fixed(x, 0) + "</text>";
    }
  }
  const double middle = Frame::kTop + Frame::kPlotH / 2;
  s += "<text class=\"label\" x=\"" + fixed(Frame::kLeft + Frame::kPlotW / 2, 1) + "\" y=\"" +
       fixed(Frame::kHeight - 6, 1) + "\" text-anchor=\"middle\">" + html_escape(plot.xLabel) +
       "</text>";
  s += "<text class=\"label\" x=\"12\" y=\"" + fixed(middle, 1) +
       "\" text-anchor=\"middle\" transform=\"rotate(-90 12 " + fixed(middle, 1) + ")\">" +
       html_escape(plot.yLabel) + "</text>";
  return s;
}

// The dashed level, when it lies strictly inside the y axis.
std::string reference(const Frame& f, double level) {
  // NaN, the default of Plot, fails the first test and so means no level.
  if (!std::isfinite(level) || level <= f.yLow || level >= f.yHigh) return "";
  return "<line class=\"reference\" x1=\"" + fixed(Frame::kLeft, 1) + "\" y1=\"" +
         fixed(f.y(level), 1) + "\" x2=\"" + fixed(Frame::kLeft + Frame::kPlotW, 1) + "\" y2=\"" +
         fixed(f.y(level), 1) + "\"/>";
}

std::string class_attribute(const PlotSeries& series) {
  return series.cls.empty() ? std::string() : "class=\"" + html_escape(series.cls) + "\" ";
}

// " M x y L x y ...", the pen lifted at each y that is not finite.
std::string path_of(const Frame& f, const PlotSeries& series) {
  std::string path;
  bool pen = false;
  for (const auto& p : series.points) {
    if (!std::isfinite(p.second)) {
      pen = false;
      continue;
    }
    // Each piece starts with a space, so a path that is not empty has one in front, which draw
    // removes with substr(1).
    path += (pen ? " L" : " M") + fixed(f.x(p.first), 1) + " " + fixed(f.y(p.second), 1);
    pen = true;
  }
  return path;
}

std::string draw(const Frame& f, const PlotSeries& series) {
  std::string s;
  if (series.style == PlotSeries::Style::kDots) {
    for (const auto& p : series.points) {
      if (!std::isfinite(p.second)) continue;
      s += "<circle " + class_attribute(series) + "cx=\"" + fixed(f.x(p.first), 1) + "\" cy=\"" +
           fixed(f.y(p.second), 1) + "\" r=\"2.5\" fill=\"" + html_escape(series.colour) + "\"/>";
    }
    return s;
  }
  const std::string path = path_of(f, series);
  // Without a finite y there is no path, and substr(1) of an empty string would throw.
  if (path.empty()) return s;
  if (series.style == PlotSeries::Style::kArea) {
    // Z joins the last point to the start of its subpath, so the points must run round the area,
    // not just along one edge.
    return "<path " + class_attribute(series) + "d=\"" + path.substr(1) + " Z\" fill=\"" +
           html_escape(series.colour) + "\" stroke=\"none\"/>";
  }
  return "<path " + class_attribute(series) + "d=\"" + path.substr(1) +
         "\" fill=\"none\" stroke=\"" + html_escape(series.colour) + "\" stroke-width=\"1.6\"/>";
}

}  // namespace

std::string svg_plot(const Plot& plot) {
  Frame f{1, plot.yLow, plot.yHigh};
  for (const PlotSeries& series : plot.series) {
    // Starting from 1 keeps the axis at least 1 long, even without points. A NaN x leaves xHigh
    // alone, because std::max then returns its first argument.
    for (const auto& p : series.points) f.xHigh = std::max(f.xHigh, p.first);
  }
  // Written as a negation so that a NaN yHigh is replaced too; Frame::y divides by this
  // difference.
  if (!(f.yHigh > f.yLow)) f.yHigh = f.yLow + 1;
  const std::string width = fixed(Frame::kWidth, 0), height = fixed(Frame::kHeight, 0);
  std::string s = "<svg id=\"" + html_escape(plot.id) + "\" class=\"plot\" viewBox=\"0 0 " + width +
                  " " + height + "\" width=\"" + width + "\" height=\"" + height +
                  "\" role=\"img\" aria-label=\"" + html_escape(plot.title) + "\">";
  s += "<text x=\"" + fixed(Frame::kLeft, 0) + "\" y=\"16\" class=\"title\">" +
       html_escape(plot.title) + "</text>";
  s += axes(f, plot);
  // Areas lie under the reference level, lines and dots over it.
  for (const PlotSeries& series : plot.series) {
    if (series.style == PlotSeries::Style::kArea) s += draw(f, series);
  }
  s += reference(f, plot.reference);
  double legendX = Frame::kLeft + 8;
  for (const PlotSeries& series : plot.series) {
    if (series.style != PlotSeries::Style::kArea) s += draw(f, series);
    // Tested after the drawing, so a series without a name is still drawn but takes no room in the
    // legend. Areas reach this point too and get their entry here.
    if (series.name.empty()) continue;
    s += "<rect x=\"" + fixed(legendX, 1) + "\" y=\"" + fixed(Frame::kTop + 4, 1) +
         "\" width=\"10\" height=\"10\" fill=\"" + html_escape(series.colour) + "\"/>";
    s += "<text class=\"legend\" x=\"" + fixed(legendX + 14, 1) + "\" y=\"" +
         fixed(Frame::kTop + 13, 1) + "\">" + html_escape(series.name) + "</text>";
    // 24 covers the box and the gaps, and 7 is allowed per byte of the name: a name of 3 bytes
    // moves the next entry from 72 to 117.
    legendX += 24 + 7.0 * static_cast<double>(series.name.size());
  }
  s += "</svg>\n";
  return s;
}

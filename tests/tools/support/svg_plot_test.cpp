// The reports' line plots: where values land (the frame is 560 x 260 with the plot area from
// x 64 to 544 and from y 28 to 216, worked out by hand below), how each style draws a
// series and breaks it, the ticks, the reference level, the legend and escaped text.
#include "tools/support/svg_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace {

// Every match of the first group of pattern in text.
std::vector<std::string> all(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

Plot plotOf(std::vector<PlotSeries> series, double yLow = 0, double yHigh = 1,
            double reference = NAN) {
  return {"p", "title", "x", "y", yLow, yHigh, reference, std::move(series)};
}

TEST(SvgPlot, SeriesLandWhereTheirValuesSay) {
  struct Case {
    const char* what;
    PlotSeries series;
    std::string drawn;  // the one element that draws the series
  };
  // x runs over 0..4 (the largest x): 120 a unit; y over 0..1: 188 a unit, downwards.
  const Case cases[] = {
      {"a line through the corners and the middle",
       PlotSeries("", "#123456", {{0, 0}, {2, 0.5}, {4, 1}}),
       "<path d=\"M64.0 216.0 L304.0 122.0 L544.0 28.0\" fill=\"none\" stroke=\"#123456\" "
       "stroke-width=\"1.6\"/>"},
      {"a y that is not finite lifts the pen",
       PlotSeries("", "#123456", {{0, 0}, {1, NAN}, {2, 1}, {3, INFINITY}, {4, 0.5}, {4, 0}}),
       "<path d=\"M64.0 216.0 M304.0 28.0 M544.0 122.0 L544.0 216.0\" fill=\"none\" "
       "stroke=\"#123456\" stroke-width=\"1.6\"/>"},
      {"an area is closed and filled, with its class",
       PlotSeries("", "#abcdef", {{0, 1}, {4, 1}, {4, 0.5}, {0, 0.5}}, PlotSeries::Style::kArea,
                  "band"),
       "<path class=\"band\" d=\"M64.0 28.0 L544.0 28.0 L544.0 122.0 L64.0 122.0 Z\" "
       "fill=\"#abcdef\" stroke=\"none\"/>"},
      {"dots only where y is finite",
       PlotSeries("", "#123456", {{1, 0.25}, {2, NAN}, {4, 0.75}}, PlotSeries::Style::kDots),
       "<circle cx=\"184.0\" cy=\"169.0\" r=\"2.5\" fill=\"#123456\"/><circle cx=\"544.0\" "
       "cy=\"75.0\" r=\"2.5\" fill=\"#123456\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg = svg_plot(plotOf({c.series}));
    const size_t start = svg.find(c.drawn.substr(0, 7));
    ASSERT_NE(start, std::string::npos) << svg;
    EXPECT_EQ(svg.substr(start, c.drawn.size()), c.drawn) << svg;
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  }
  // A series with nothing finite draws nothing.
  const std::string none = svg_plot(plotOf({PlotSeries("", "#000000", {{1, NAN}})}));
  EXPECT_EQ(none.find("<path"), std::string::npos) << none;
}

TEST(SvgPlot, TicksFitTheAxes) {
  struct Case {
    double yLow, yHigh, xHigh;
    std::vector<std::string> yTicks, xTicks;
  };
  const Case cases[] = {
      {0, 1, 4, {"0.00", "0.25", "0.50", "0.75", "1.00"}, {"0", "1", "2", "3", "4"}},
      {-800, 800, 10, {"-800", "-400", "0", "400", "800"}, {"0", "3", "5", "8", "10"}},
      {0, 10, 1000, {"0.0", "2.5", "5.0", "7.5", "10.0"}, {"0", "250", "500", "750", "1000"}},
      // Narrow ranges get the decimals that tell their ticks apart.
      {0.3, 0.4, 2, {"0.300", "0.325", "0.350", "0.375", "0.400"}, {"0", "1", "2"}},
      // Steps and games are whole: a short axis shows only whole ticks.
      {0, 1, 3, {"0.00", "0.25", "0.50", "0.75", "1.00"}, {"0", "3"}},
      // A range that is no range becomes one unit wide.
      {5, 5, 1, {"5.00", "5.25", "5.50", "5.75", "6.00"}, {"0", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.yLow) + ".." + std::to_string(c.yHigh));
    const std::string svg =
        svg_plot(plotOf({PlotSeries("", "#000000", {{c.xHigh, c.yLow}})}, c.yLow, c.yHigh));
    EXPECT_EQ(all(svg, "text-anchor=\"end\">([^<]*)<"), c.yTicks);
    EXPECT_EQ(all(svg, "class=\"tick\" x=\"[^\"]*\" y=\"232.0\" text-anchor=\"middle\">([^<]*)<"),
              c.xTicks);
  }
}

TEST(SvgPlot, ReferenceOnlyInsideTheAxisAndBetweenAreasAndLines) {
  const struct {
    double reference;
    std::vector<std::string> y;  // of the dashed line
  } cases[] = {{0.5, {"122.0"}}, {0.25, {"169.0"}}, {0, {}}, {1, {}}, {2, {}}, {NAN, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    const std::string svg =
        svg_plot(plotOf({PlotSeries("", "#000000", {{1, 0}})}, 0, 1, c.reference));
    EXPECT_EQ(all(svg, "<line class=\"reference\" x1=\"64.0\" y1=\"([^\"]*)\" x2=\"544.0\""), c.y)
        << svg;
  }
  // Areas go under the level, lines over it, whatever the order of the series.
  const std::string layered = svg_plot(plotOf(
      {PlotSeries("", "#000000", {{0, 0}, {1, 1}}),
       PlotSeries("", "#ffffff", {{0, 0}, {1, 1}, {1, 0}}, PlotSeries::Style::kArea, "band")},
      0, 1, 0.5));
  const size_t area = layered.find("<path class=\"band\"");
  const size_t level = layered.find("<line class=\"reference\"");
  const size_t line = layered.find("<path d=");
  ASSERT_NE(area, std::string::npos);
  ASSERT_NE(level, std::string::npos);
  ASSERT_NE(line, std::string::npos);
  EXPECT_LT(area, level);
  EXPECT_LT(level, line);
}

TEST(SvgPlot, LegendNamesOnlyNamedSeriesAndTextIsEscaped) {
  const std::string svg =
      svg_plot({"plot-<1>",
                "a <b> & \"c\"",
                "x & y",
                "<ms>",
                0,
                1,
                NAN,
                {PlotSeries("first", "#111111", {{1, 0}}), PlotSeries("", "#222222", {{1, 0}}),
                 PlotSeries("<script>", "#333333", {{1, 0}}, PlotSeries::Style::kDots)}});
  EXPECT_EQ(svg.find("<script>"), std::string::npos) << svg;
  EXPECT_EQ(svg.rfind("<svg id=\"plot-&lt;1&gt;\" class=\"plot\" viewBox=\"0 0 560 260\" "
                      "width=\"560\" height=\"260\" role=\"img\" "
                      "aria-label=\"a &lt;b&gt; &amp; &quot;c&quot;\">",
                      0),
            0u)
      << svg;
  EXPECT_NE(svg.find("class=\"title\">a &lt;b&gt; &amp; &quot;c&quot;</text>"), std::string::npos);
  EXPECT_EQ(all(svg, "class=\"label\"[^>]*>([^<]*)<"),
            (std::vector<std::string>{"x &amp; y", "&lt;ms&gt;"}));
  // Each named series a swatch of its colour, the next one further right by its name's length.
  EXPECT_EQ(all(svg, "<rect x=\"([^\"]*)\""), (std::vector<std::string>{"72.0", "131.0"}));
  EXPECT_EQ(all(svg, "<rect [^>]*fill=\"([^\"]*)\""),
            (std::vector<std::string>{"#111111", "#333333"}));
  EXPECT_EQ(all(svg, "class=\"legend\"[^>]*>([^<]*)<"),
            (std::vector<std::string>{"first", "&lt;script&gt;"}));
}

}  // namespace

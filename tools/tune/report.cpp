// The tuning run's HTML report.
#include "tools/tune/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/support/output.h"
#include "tools/support/svg_plot.h"

// The stylesheet, tools/tune/report/report.css, with its hash (cmake/embed.cmake).
namespace tune_report_assets {
// Builds one HTML page in a string from the options and the saved state, and changes neither.
// tune_report appends the parts in page order: the head, a table of the values now, one plot per
// parameter and a row per step. Each plot takes its line from trajectory and its band from the
// batches. The vectors in the state are read by the parameter's index in the options, so the two
// must hold the same parameters in the same order.
extern const char kStyle[], kStyleHash[];
}  // namespace tune_report_assets

namespace {

// Six significant digits by default: 0.1234567 gives 0.123457 and 1234567 gives 1.23457e+06, well
// within the buffer.
std::string number(double x, const char* format = "%.6g") {
  char buffer[40];
  snprintf(buffer, sizeof buffer, format, x);
  return buffer;
}

// Theta of parameter i after each step, from the start.
std::vector<double> trajectory(const TuneOptions& o, const TuneState& s, size_t i) {
  // With n batches this holds n + 1 values: index 0 is the start and index k is theta after step
  // k.
  std::vector<double> values = {o.params[i].start};
  for (const BatchResult& b : s.batches) values.push_back(b.theta[i]);
  return values;
}

// Theta over the steps, the band of the values the two engines played with at each step
// around it, and the start as the reference level.
std::string plot(const TuneOptions& o, const TuneState& s, size_t i) {
  const TuneParam& p = o.params[i];
  PlotSeries band{"played", "#cfe0f5", {}, PlotSeries::Style::kArea, "band"};
  PlotSeries theta{"theta", "#1f5fa8", {}, PlotSeries::Style::kLine, "theta"};
  const std::vector<double> values = trajectory(o, s, i);
  for (size_t k = 0; k < values.size(); k++) theta.points.emplace_back(k, values[k]);
  double low = p.start, high = p.start;
  // Batch k was played around the theta at x = k, before its own update, so the band ends one step
  // short of the line. A sign of -1 puts plus below minus, hence the max here and the min below.
  for (size_t k = 0; k < s.batches.size(); k++) {
    const BatchResult& b = s.batches[k];
    band.points.emplace_back(k, std::max(b.plus[i], b.minus[i]));
    low = std::min({low, b.plus[i], b.minus[i], b.theta[i]});
    high = std::max({high, b.plus[i], b.minus[i], b.theta[i]});
  }
  // The lower edge is added from right to left, so that the points go round the band as one
  // outline. The test comes before the decrement because k is unsigned: the body sees size - 1
  // down to 0, and nothing when there are no batches.
  for (size_t k = s.batches.size(); k-- > 0;) {
    const BatchResult& b = s.batches[k];
    band.points.emplace_back(k, std::min(b.plus[i], b.minus[i]));
  }
  // Before the first step low and high both equal the start, which would leave the axis without
  // height. With start 10 and c 2 the range becomes 8 to 12, and the padding makes it 7.68 to
  // 12.32.
  if (high - low < 1e-12) {
    low -= p.c;
    high += p.c;
  }
  const double pad = (high - low) * 0.08;
  std::vector<PlotSeries> series;
  if (!band.points.empty()) series.push_back(band);
  series.push_back(theta);
  return svg_plot({"plot-" + std::to_string(i), p.name + " over the steps", "step", "value",
                   low - pad, high + pad, p.start, series});
}

}  // namespace

std::string tune_report(const TuneOptions& o, const TuneState& s) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // Nothing may load from elsewhere and only the page's own style applies: the file works
  // offline, leaks nothing, and no text of the run can restyle it.
  h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '" +
       std::string(tune_report_assets::kStyleHash) + "'\">\n";
  // The policy above admits this block by a hash of its exact bytes, so nothing, not even a
  // newline, may be added between the style tags and kStyle.
  h += "<title>Tuning report</title>\n<style>" + std::string(tune_report_assets::kStyle) +
       "</style></head>\n<body>\n";
  h += "<h1>Tuning report</h1>\n";
  h += "<p id=\"overview\">Step " + std::to_string(s.step) + " of " +
       std::to_string(o.spsa.iterations) + ", " + std::to_string(s.games()) + " games played (" +
       std::to_string(2 * o.pairsPerStep) + " a step).</p>\n";
  h += "<p>Engine: <code>" + html_escape(escape_bytes(o.engine)) + "</code></p>\n";
  h += "<h2>Values</h2>\n<table id=\"values\"><tr><th class=\"name\">parameter</th><th>start</th>"
       "<th>theta</th><th>engine gets</th><th>min</th><th>max</th><th>c</th><th>c now</th></tr>\n";
  for (size_t i = 0; i < o.params.size(); i++) {
    const TuneParam& p = o.params[i];
    // Theta is shown unrounded beside what the engine gets: 16.4 and 16 for an integer parameter.
    // Steps count from 0 in perturbation, so s.step gives the c of the next step to play.
    h += "<tr><td class=\"name\">" + html_escape(p.name) + "</td><td>" + number(p.start) +
         "</td><td>" + number(s.theta[i]) + "</td><td>" + format_value(p, s.theta[i]) +
         "</td><td>" + number(p.min) + "</td><td>" + number(p.max) + "</td><td>" + number(p.c) +
         "</td><td>" + number(perturbation(o.spsa, p, s.step)) + "</td></tr>\n";
  }
  h += "</table>\n<h2>Trajectories</h2>\n<p>Theta after each step (line), the values the two "
       "engines played at each step (band) and the start (dashed).</p>\n";
  for (size_t i = 0; i < o.params.size(); i++) {
    h += "<h3>" + html_escape(o.params[i].name) + "</h3>\n" + plot(o, s, i);
  }
  h += "<h2>Steps</h2>\n<table id=\"steps\"><tr><th>step</th><th>plus - minus</th>";
  // The row loop below must keep this column order: the played pairs of all the parameters, then
  // their thetas.
  for (const TuneParam& p : o.params) h += "<th>" + html_escape(p.name) + " +/-</th>";
  for (const TuneParam& p : o.params) h += "<th>" + html_escape(p.name) + " after</th>";
  h += "</tr>\n";
  for (const BatchResult& b : s.batches) {
    // Games without a result appear only when there are some: "3 - 1", but "2 - 1 (1 *)".
    h += "<tr><td>" + std::to_string(b.step) + "</td><td>" + std::to_string(b.plusWins) + " - " +
         std::to_string(b.minusWins) +
         (b.noResult > 0 ? " (" + std::to_string(b.noResult) + " *)" : "") + "</td>";
    for (size_t i = 0; i < o.params.size(); i++) {
      h += "<td>" + format_value(o.params[i], b.plus[i]) + " / " +
           format_value(o.params[i], b.minus[i]) + "</td>";
    }
    for (size_t i = 0; i < o.params.size(); i++) h += "<td>" + number(b.theta[i]) + "</td>";
    h += "</tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}

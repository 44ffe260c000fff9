// The tuning run's HTML report.
#include "tools/tune/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/support/output.h"

// The stylesheet, tools/tune/report/report.css, with its hash (cmake/embed.cmake).
namespace tune_report_assets {
extern const char kStyle[], kStyleHash[];
}  // namespace tune_report_assets

namespace {

std::string number(double x, const char* format = "%.6g") {
  char buffer[40];
  snprintf(buffer, sizeof buffer, format, x);
  return buffer;
}

// Theta of parameter i after each step, from the start.
std::vector<double> trajectory(const TuneOptions& o, const TuneState& s, size_t i) {
  std::vector<double> values = {o.params[i].start};
  for (const BatchResult& b : s.batches) values.push_back(b.theta[i]);
  return values;
}

std::string plot(const TuneOptions& o, const TuneState& s, size_t i) {
  const TuneParam& p = o.params[i];
  const std::vector<double> theta = trajectory(o, s, i);
  // The band: the values the two engines played with at each step.
  double low = p.start, high = p.start;
  for (const BatchResult& b : s.batches) {
    low = std::min({low, b.plus[i], b.minus[i], b.theta[i]});
    high = std::max({high, b.plus[i], b.minus[i], b.theta[i]});
  }
  if (high - low < 1e-12) {
    low -= p.c;
    high += p.c;
  }
  const double pad = (high - low) * 0.08;
  low -= pad;
  high += pad;
  const double width = 640, height = 220, left = 60, right = 15, top = 12, bottom = 28;
  const int steps = std::max(1, static_cast<int>(s.batches.size()));
  auto x = [&](int k) { return left + (width - left - right) * k / steps; };
  auto y = [&](double v) { return top + (height - top - bottom) * (high - v) / (high - low); };
  std::string svg = "<svg width=\"" + number(width) + "\" height=\"" + number(height) +
                    "\" role=\"img\" aria-label=\"" + html_escape(p.name) + " over the steps\">";
  if (!s.batches.empty()) {
    std::string band;
    for (size_t k = 0; k < s.batches.size(); k++) {
      const BatchResult& b = s.batches[k];
      band += number(x(static_cast<int>(k)), "%.1f") + "," +
              number(y(std::max(b.plus[i], b.minus[i])), "%.1f") + " ";
    }
    for (size_t k = s.batches.size(); k-- > 0;) {
      const BatchResult& b = s.batches[k];
      band += number(x(static_cast<int>(k)), "%.1f") + "," +
              number(y(std::min(b.plus[i], b.minus[i])), "%.1f") + " ";
    }
    svg += "<polygon class=\"band\" points=\"" + band + "\"/>";
  }
  svg += "<line class=\"start\" x1=\"" + number(left) + "\" x2=\"" + number(width - right) +
         "\" y1=\"" + number(y(p.start), "%.1f") + "\" y2=\"" + number(y(p.start), "%.1f") + "\"/>";
  std::string line;
  for (size_t k = 0; k < theta.size(); k++) {
    line += number(x(static_cast<int>(k)), "%.1f") + "," + number(y(theta[k]), "%.1f") + " ";
  }
  svg += "<polyline class=\"theta\" points=\"" + line + "\"/>";
  svg += "<line class=\"axis\" x1=\"" + number(left) + "\" y1=\"" + number(top) + "\" x2=\"" +
         number(left) + "\" y2=\"" + number(height - bottom) + "\"/>";
  svg += "<line class=\"axis\" x1=\"" + number(left) + "\" y1=\"" + number(height - bottom) +
         "\" x2=\"" + number(width - right) + "\" y2=\"" + number(height - bottom) + "\"/>";
  auto label = [&](double lx, double ly, const std::string& text, const char* anchor) {
    svg += "<text class=\"label\" x=\"" + number(lx, "%.1f") + "\" y=\"" + number(ly, "%.1f") +
           "\" text-anchor=\"" + anchor + "\">" + html_escape(text) + "</text>";
  };
  label(left - 4, y(high - pad) + 4, number(high - pad, "%.4g"), "end");
  label(left - 4, y(low + pad) + 4, number(low + pad, "%.4g"), "end");
  label(left, height - 10, "0", "middle");
  label(width - right, height - 10, std::to_string(s.batches.size()), "middle");
  label((left + width) / 2, height - 10, "step", "middle");
  svg += "</svg>";
  return svg;
}

}  // namespace

std::string tune_report(const TuneOptions& o, const TuneState& s) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // Nothing may load from elsewhere and only the page's own style applies: the file works
  // offline, leaks nothing, and no text of the run can restyle it.
  h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '" +
       std::string(tune_report_assets::kStyleHash) + "'\">\n";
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
    h += "<tr><td class=\"name\">" + html_escape(p.name) + "</td><td>" + number(p.start) +
         "</td><td>" + number(s.theta[i]) + "</td><td>" + format_value(p, s.theta[i]) +
         "</td><td>" + number(p.min) + "</td><td>" + number(p.max) + "</td><td>" + number(p.c) +
         "</td><td>" + number(perturbation(o.spsa, p, s.step)) + "</td></tr>\n";
  }
  h += "</table>\n<h2>Trajectories</h2>\n<p>Theta after each step (line), the values the two "
       "engines played at each step (band) and the start (dashed).</p>\n";
  for (size_t i = 0; i < o.params.size(); i++) {
    h += "<h3>" + html_escape(o.params[i].name) + "</h3>\n" + plot(o, s, i) + "\n";
  }
  h += "<h2>Steps</h2>\n<table id=\"steps\"><tr><th>step</th><th>plus - minus</th>";
  for (const TuneParam& p : o.params) h += "<th>" + html_escape(p.name) + " +/-</th>";
  for (const TuneParam& p : o.params) h += "<th>" + html_escape(p.name) + " after</th>";
  h += "</tr>\n";
  for (const BatchResult& b : s.batches) {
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

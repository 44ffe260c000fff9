// The HTML match report.
#include "tools/referee/html_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tools/output.h"
#include "tools/referee/adjudicator.h"
#include "tools/referee/protocol.h"

// The stylesheet and the script, tools/referee/report/, with their hashes (cmake/embed.cmake).
namespace report_assets {
extern const char kStyle[], kStyleHash[], kScript[], kScriptHash[];
}  // namespace report_assets

namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// ---- plots ----

struct Series {
  std::string name, colour;
  std::vector<std::pair<double, double>> points;  // x, y; a NaN y breaks the line
  bool dots = false;                              // points instead of a line
};

// A line plot as inline SVG, with axes from 0 (or yLow) to the largest value, a few ticks,
// and a legend. reference draws a dashed level line when finite.
std::string svg_plot(const std::string& id, const std::string& title, const std::string& xLabel,
                     const std::string& yLabel, const std::vector<Series>& series, double yLow,
                     double yHigh, double reference = NAN) {
  const double width = 560, height = 260, left = 64, right = 16, top = 28, bottom = 44;
  double xHigh = 1;
  for (const Series& s : series) {
    for (const auto& p : s.points) xHigh = std::max(xHigh, p.first);
  }
  if (!(yHigh > yLow)) yHigh = yLow + 1;
  const double plotW = width - left - right, plotH = height - top - bottom;
  auto X = [&](double x) { return left + plotW * x / xHigh; };
  auto Y = [&](double y) { return top + plotH * (1 - (y - yLow) / (yHigh - yLow)); };
  std::string s = "<svg id=\"" + id + "\" class=\"plot\" viewBox=\"0 0 " + fixed(width, 0) + " " +
                  fixed(height, 0) + "\" width=\"" + fixed(width, 0) + "\" height=\"" +
                  fixed(height, 0) + "\" role=\"img\" aria-label=\"" + html_escape(title) + "\">";
  s += "<text x=\"" + fixed(left, 0) + "\" y=\"16\" class=\"title\">" + html_escape(title) +
       "</text>";
  // Axes and ticks.
  s += "<line class=\"axis\" x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(top + plotH, 1) +
       "\" x2=\"" + fixed(left + plotW, 1) + "\" y2=\"" + fixed(top + plotH, 1) + "\"/>";
  s += "<line class=\"axis\" x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(top, 1) + "\" x2=\"" +
       fixed(left, 1) + "\" y2=\"" + fixed(top + plotH, 1) + "\"/>";
  for (int k = 0; k <= 4; k++) {
    const double y = yLow + (yHigh - yLow) * k / 4;
    const double x = xHigh >= 4 ? std::round(xHigh * k / 4) : xHigh * k / 4;
    const double digits = (yHigh - yLow) >= 20 ? 0 : (yHigh - yLow) >= 2 ? 1 : 2;
    s += "<text class=\"tick\" x=\"" + fixed(left - 6, 1) + "\" y=\"" + fixed(Y(y) + 4, 1) +
         "\" text-anchor=\"end\">" + fixed(y, static_cast<int>(digits)) + "</text>";
    // Games and plies are whole numbers: a short axis gets fewer ticks instead of fractions.
    if (x == std::floor(x)) {
      s += "<text class=\"tick\" x=\"" + fixed(X(x), 1) + "\" y=\"" + fixed(top + plotH + 16, 1) +
           "\" text-anchor=\"middle\">" + fixed(x, 0) + "</text>";
    }
  }
  s += "<text class=\"label\" x=\"" + fixed(left + plotW / 2, 1) + "\" y=\"" +
       fixed(height - 6, 1) + "\" text-anchor=\"middle\">" + html_escape(xLabel) + "</text>";
  s += "<text class=\"label\" x=\"12\" y=\"" + fixed(top + plotH / 2, 1) +
       "\" text-anchor=\"middle\" transform=\"rotate(-90 12 " + fixed(top + plotH / 2, 1) + ")\">" +
       html_escape(yLabel) + "</text>";
  if (std::isfinite(reference) && reference > yLow && reference < yHigh) {
    s += "<line class=\"reference\" x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(Y(reference), 1) +
         "\" x2=\"" + fixed(left + plotW, 1) + "\" y2=\"" + fixed(Y(reference), 1) + "\"/>";
  }
  double legendX = left + 8;
  for (const Series& line : series) {
    if (line.dots) {
      for (const auto& p : line.points) {
        if (std::isnan(p.second)) continue;
        s += "<circle cx=\"" + fixed(X(p.first), 1) + "\" cy=\"" + fixed(Y(p.second), 1) +
             "\" r=\"2.5\" fill=\"" + line.colour + "\"/>";
      }
    } else {
      std::string path;
      bool pen = false;
      for (const auto& p : line.points) {
        if (std::isnan(p.second)) {
          pen = false;
          continue;
        }
        path += (pen ? " L" : " M") + fixed(X(p.first), 1) + " " + fixed(Y(p.second), 1);
        pen = true;
      }
      if (!path.empty()) {
        s += "<path d=\"" + path.substr(1) + "\" fill=\"none\" stroke=\"" + line.colour +
             "\" stroke-width=\"1.6\"/>";
      }
    }
    if (line.name.empty()) continue;
    s += "<rect x=\"" + fixed(legendX, 1) + "\" y=\"" + fixed(top + 4, 1) +
         "\" width=\"10\" height=\"10\" fill=\"" + line.colour + "\"/>";
    s += "<text class=\"legend\" x=\"" + fixed(legendX + 14, 1) + "\" y=\"" + fixed(top + 13, 1) +
         "\">" + html_escape(line.name) + "</text>";
    legendX += 24 + 7.0 * static_cast<double>(line.name.size());
  }
  s += "</svg>\n";
  return s;
}

// Elo values beyond this are drawn at the edge: an estimate with no loss is infinite.
constexpr double kEloClamp = 800;

double clamp_elo(double elo) { return std::max(-kEloClamp, std::min(kEloClamp, elo)); }

std::string score_and_elo_plots(const MatchResults& results) {
  Series score{"score of " + results.names[0], "#1f6fb4", {}, false};
  Series elo{"Elo", "#1f6fb4", {}, false};
  Series low{"95% interval", "#9bbad8", {}, false};
  Series high{"", "#9bbad8", {}, false};
  int wins = 0, losses = 0;
  for (size_t k = 0; k < results.games.size(); k++) {
    const GameRecord& r = results.games[k];
    if (r.winner >= 0) {
      (r.names[r.winner] == results.names[0] ? wins : losses)++;
    }
    const double x = static_cast<double>(k + 1);
    if (wins + losses == 0) continue;
    const EloEstimate e = estimate_elo(wins, losses);
    score.points.emplace_back(x, e.score);
    elo.points.emplace_back(x, clamp_elo(e.elo));
    low.points.emplace_back(x, clamp_elo(e.low));
    high.points.emplace_back(x, clamp_elo(e.high));
  }
  return svg_plot("plot-score", "Score over the games", "games", "score", {score}, 0, 1, 0.5) +
         svg_plot("plot-elo", "Elo estimate over the games (drawn within +-800)", "games",
                  "Elo difference", {elo, low, high}, -kEloClamp, kEloClamp, 0);
}

// Per engine: the mean and the largest time of its moves at each ply of a game, and its peak
// memory in each game.
std::string engine_plots(const MatchResults& results) {
  std::string out;
  const char* colours[2] = {"#2a8a3a", "#c0392b"};
  for (int e = 0; e < 2; e++) {
    const std::string& name = results.names[e];
    std::vector<double> sum, most;
    std::vector<int> count;
    Series memory{name + " peak memory", colours[e], {}, true};
    double memoryHigh = 1;
    for (const GameRecord& r : results.games) {
      const int seat = r.names[0] == name ? 0 : 1;
      for (size_t ply = 0; ply < r.moveMs.size(); ply++) {
        if (static_cast<int>(ply % 2) != seat) continue;
        if (sum.size() <= ply) {
          sum.resize(ply + 1, 0);
          most.resize(ply + 1, NAN);
          count.resize(ply + 1, 0);
        }
        const double ms = static_cast<double>(r.moveMs[ply]);
        sum[ply] += ms;
        most[ply] = std::isnan(most[ply]) ? ms : std::max(most[ply], ms);
        count[ply]++;
      }
      if (r.peakRssKb[seat] >= 0) {
        const double mb = static_cast<double>(r.peakRssKb[seat]) / 1024.0;
        memory.points.emplace_back(r.game, mb);
        memoryHigh = std::max(memoryHigh, mb);
      }
    }
    Series mean{"mean", colours[e], {}, false};
    Series largest{"largest", "#999999", {}, false};
    double timeHigh = 1;
    for (size_t ply = 0; ply < sum.size(); ply++) {
      if (count[ply] == 0) continue;
      mean.points.emplace_back(ply + 1, sum[ply] / count[ply]);
      largest.points.emplace_back(ply + 1, most[ply]);
      timeHigh = std::max(timeHigh, most[ply]);
    }
    out += "<div class=\"engine\"><h3>" + html_escape(name) + "</h3>\n";
    out += svg_plot("plot-time-" + std::to_string(e), "Time per move of " + name, "ply of the game",
                    "ms", {largest, mean}, 0, timeHigh * 1.05);
    out += svg_plot("plot-memory-" + std::to_string(e), "Peak memory of " + name + " per game",
                    "game", "MB", {memory}, 0, memoryHigh * 1.1);
    out += "</div>\n";
  }
  return out;
}

// ---- summary and table ----

std::string summary_section(const MatchResults& results, const MatchTally& tally,
                            const SprtSettings& sprt) {
  std::string s = "<section id=\"summary-section\"><h2>Summary</h2>\n<table id=\"summary-table\">";
  auto row = [&s](const std::string& key, const std::string& label, const std::string& value) {
    s += "<tr data-key=\"" + key + "\"><th>" + html_escape(label) + "</th><td>" +
         html_escape(value) + "</td></tr>";
  };
  const int n = tally.decided();
  row("score", "Score of " + results.names[0] + " vs " + results.names[1],
      std::to_string(tally.wins()) + " - " + std::to_string(tally.losses()) + " [" +
          fixed(n > 0 ? static_cast<double>(tally.wins()) / n : 0.5, 3) + "] " + std::to_string(n));
  if (n > 0) {
    const EloEstimate e = estimate_elo(tally.wins(), tally.losses());
    row("elo", "Elo difference", format_elo(e.elo) + " +/- " + format_elo(e.margin));
    row("interval", "Elo 95% interval", "[" + format_elo(e.low) + ", " + format_elo(e.high) + "]");
    row("los", "LOS", fixed(100.0 * e.los, 1) + " %");
  }
  row("ptnml", "Pair scores (Ptnml(0-2))", pentanomial_line(tally.pentanomial()).substr(12));
  if (tally.pairs() > 0) {
    const PairEstimate p = estimate_pairs(tally.pentanomial());
    row("pair-elo", "Elo (pairs)",
        format_elo(p.elo) + " +/- " + format_elo(p.margin) + ", 95% interval [" +
            format_elo(p.low) + ", " + format_elo(p.high) + "]");
  }
  if (sprt.enabled) {
    const SprtDecision d = tally.sprtDecision(sprt);
    char buffer[200];
    snprintf(buffer, sizeof buffer,
             "%s: LLR %.3f, bounds [%.3f, %.3f] (elo0=%g elo1=%g alpha=%g beta=%g model=%s)",
             d == SprtDecision::kAcceptH1   ? "H1 accepted"
             : d == SprtDecision::kAcceptH0 ? "H0 accepted"
                                            : "no decision",
             tally.sprtLlr(sprt), sprt_lower_bound(sprt), sprt_upper_bound(sprt), sprt.elo0,
             sprt.elo1, sprt.alpha, sprt.beta, sprt_model_name(sprt.model));
    row("sprt", "SPRT", buffer);
  } else {
    row("sprt", "SPRT", "not run");
  }
  for (int e = 0; e < 2; e++) {
    std::string forfeits;
    for (const auto& f : tally.forfeits(e)) {
      forfeits += (forfeits.empty() ? "" : ", ") + std::string(termination_code(f.first)) + " " +
                  std::to_string(f.second);
    }
    row("engine-" + std::to_string(e), tally.name(e),
        std::to_string(tally.seatWins(e, 0) + tally.seatWins(e, 1)) + " wins; moving first " +
            std::to_string(tally.seatWins(e, 0)) + " - " + std::to_string(tally.seatLosses(e, 0)) +
            ", moving second " + std::to_string(tally.seatWins(e, 1)) + " - " +
            std::to_string(tally.seatLosses(e, 1)));
    row("forfeits-" + std::to_string(e), "Losses of " + tally.name(e) + " by forfeit",
        forfeits.empty() ? "none" : forfeits);
  }
  row("finished", "Games finished", std::to_string(tally.finished()));
  row("aborted", "Games without result", std::to_string(tally.aborted()));
  row("duplicates", "Duplicate games", std::to_string(tally.duplicates()));
  s += "</table>\n<pre id=\"summary\">";
  for (const std::string& line : tally.summary(sprt)) s += html_escape(line) + "\n";
  s += "</pre></section>\n";
  return s;
}

long long total_ms(const GameRecord& r, int seat) {
  long long total = 0;
  for (size_t ply = static_cast<size_t>(seat); ply < r.moveMs.size(); ply += 2) {
    total += r.moveMs[ply];
  }
  return total;
}

// "f2e3 c7d6", as the openings file writes it; "" without an opening.
std::string opening_text(const Opening& opening) {
  std::string text;
  for (const std::string& move : opening) text += (text.empty() ? "" : " ") + move;
  return text;
}

std::string games_table(const MatchResults& results) {
  std::string s =
      "<section id=\"games-section\"><h2>Games</h2>\n<table id=\"games\"><thead><tr>"
      "<th>game</th><th>first</th><th>second</th><th>result</th><th>termination</th>"
      "<th>plies</th><th>reason</th><th>time first / second (ms)</th>"
      "<th>peak memory first / second (KB)</th><th>opening</th></tr></thead><tbody>\n";
  for (size_t k = 0; k < results.games.size(); k++) {
    const GameRecord& r = results.games[k];
    s += "<tr data-index=\"" + std::to_string(k) + "\"><td>" + std::to_string(r.game) +
         "</td><td>" + html_escape(r.names[0]) + "</td><td>" + html_escape(r.names[1]) +
         "</td><td>" + r.result() + "</td><td>" + termination_code(r.termination) + "</td><td>" +
         std::to_string(r.moves.size()) + "</td><td>" + html_escape(r.reason()) + "</td><td>" +
         std::to_string(total_ms(r, 0)) + " / " + std::to_string(total_ms(r, 1)) + "</td><td>" +
         std::to_string(r.peakRssKb[0]) + " / " + std::to_string(r.peakRssKb[1]) + "</td><td>" +
         html_escape(opening_text(r.opening)) + "</td></tr>\n";
  }
  s += "</tbody></table></section>\n";
  return s;
}

// JSON fit for a script element.
template <class Json>
std::string script_text(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Inside a script element "</script>" would end it: no '<', '>' or '&' stays literal (they can
  // only sit inside strings, where the escapes mean the same).
  std::string safe;
  for (char c : text) {
    if (c == '<') {
      safe += "\\u003c";
    } else if (c == '>') {
      safe += "\\u003e";
    } else if (c == '&') {
      safe += "\\u0026";
    } else {
      safe += c;
    }
  }
  return safe;
}

// A position as the page draws it: 64 characters, square a1 first, then b1 and on to h8;
// '.' for an empty square, 'w' for a piece of the first mover, 'b' for one of the second.
std::string position_text(const BreakthroughGameState& state) {
  std::string text(64, '.');
  for (int sq = 0; sq < 64; sq++) {
    if (state.board[sq] == 1) text[sq] = 'w';
    if (state.board[sq] == 2) text[sq] = 'b';
  }
  return text;
}

// The games for the replay: moves as "a2a3", the opening position, and per ply the squares
// whose contents it changed with their new contents ("a2.a3w", squares in board order), so
// that the page draws every position without knowing the rules. A move the rules refuse
// changes nothing.
std::string games_data(const MatchResults& results) {
  nlohmann::json games = nlohmann::json::array();
  for (const GameRecord& r : results.games) {
    nlohmann::json moves = nlohmann::json::array(), changes = nlohmann::json::array();
    Adjudicator board;
    const std::string start = position_text(board.position());
    std::string before = start;
    for (const std::string& line : r.moves) {
      int from = -1, to = -1;
      parse_move_line(line, from, to);  // a line that is no move shows as a1a1
      moves.push_back(move_text(std::max(from, 0), std::max(to, 0)));
      std::string normal;
      board.submit(board.toMove(), line, normal);
      const std::string after = position_text(board.position());
      std::string changed;
      for (int sq = 0; sq < 64; sq++) {
        if (after[sq] != before[sq]) changed += square_text(sq) + after[sq];
      }
      changes.push_back(changed);
      before = after;
    }
    games.push_back({{"game", r.game},
                     {"names", {r.names[0], r.names[1]}},
                     {"result", r.result()},
                     {"reason", r.reason()},
                     {"moves", moves},
                     {"ms", r.moveMs},
                     {"start", start},
                     {"changes", changes}});
  }
  return script_text(games);
}

// The pair statistics for the report's script, as one object:
//   ptnml     the first engine's pair scores 0, 0.5, 1, 1.5, 2: five counts over complete pairs
//   pairs     the number of complete pairs; unpaired: the games outside them
//   pair_elo  {score, elo, low, high, margin} of the pair model; score is the mean per game,
//             low and high the 95% interval; null stands for an infinite value (low: -inf,
//             high and margin: +inf, elo: the sign of score - 0.5)
//   llr       the SPRT's log-likelihood ratio once each complete pair is counted, in pair
//             order (one number per pair, under the test's model)
//   sprt      {set, elo0, elo1, alpha, beta, model, lower, upper}: the match's SPRT, or when
//             set is false the test llr is computed with, elo0=0 elo1=10 alpha=beta=0.05 over
//             pairs
std::string pairs_data(const MatchResults& results, const SprtSettings& sprt) {
  SprtSettings test = sprt;
  if (!test.enabled) test = SprtSettings();
  MatchTally tally(results.names[0], results.names[1]);
  std::vector<double> llr;
  long long pairs = 0;
  for (const GameRecord& r : results.games) {
    tally.add(r);
    if (tally.pairs() == pairs) continue;
    pairs = tally.pairs();
    llr.push_back(tally.sprtLlr(test));
  }
  using Json = nlohmann::ordered_json;  // the fields in the order described
  const auto finite = [](double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); };
  const PairEstimate e = estimate_pairs(tally.pentanomial());
  const Json data = {{"ptnml", tally.pentanomial()},
                     {"pairs", tally.pairs()},
                     {"unpaired", tally.unpaired()},
                     {"pair_elo",
                      {{"score", e.score},
                       {"elo", finite(e.elo)},
                       {"low", finite(e.low)},
                       {"high", finite(e.high)},
                       {"margin", finite(e.margin)}}},
                     {"llr", llr},
                     {"sprt",
                      {{"set", sprt.enabled},
                       {"elo0", test.elo0},
                       {"elo1", test.elo1},
                       {"alpha", test.alpha},
                       {"beta", test.beta},
                       {"model", sprt_model_name(test.model)},
                       {"lower", sprt_lower_bound(test)},
                       {"upper", sprt_upper_bound(test)}}}};
  return script_text(data);
}

}  // namespace

std::string html_report(const MatchResults& results, const SprtSettings& sprt) {
  const MatchTally tally = tally_results(results);
  const std::string title = "Match report: " + results.names[0] + " vs " + results.names[1];
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // Nothing may load from elsewhere, and only the page's own style and script run: the file
  // works offline, leaks nothing, and text from an engine can never become code.
  s += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '" +
       std::string(report_assets::kStyleHash) + "'; script-src '" + report_assets::kScriptHash +
       "'\">\n";
  s += "<title>" + html_escape(title) + "</title>\n<style>" + report_assets::kStyle +
       "</style></head>\n<body>\n";
  s += "<h1>" + html_escape(title) + "</h1>\n<p id=\"overview\">" +
       std::to_string(results.games.size()) + " games recorded; " + html_escape(results.names[0]) +
       " moves first in odd games.</p>\n";
  s += summary_section(results, tally, sprt);
  s += "<section id=\"plots-section\"><h2>Score and Elo</h2>\n<div class=\"plots\">" +
       score_and_elo_plots(results) + "</div></section>\n";
  // The pair statistics are drawn by the script from the page's data, where it has them.
  s += "<section id=\"pairs-section\" hidden><h2>Pairs</h2>\n<div class=\"plots\" "
       "id=\"pair-plots\"></div></section>\n";
  s += "<section id=\"engines-section\"><h2>Time and memory</h2>\n<div class=\"engines\">" +
       engine_plots(results) + "</div></section>\n";
  s += "<section id=\"replay-section\"><h2>Replay</h2>\n<p><select id=\"game-select\"></select>"
       "</p>\n<div id=\"replay\"><svg id=\"board\" role=\"img\" aria-label=\"the "
       "board\"></svg><div>\n"
       "<p id=\"sides\"><span class=\"w\"></span><span id=\"side-w\"></span> moves first, "
       "from ranks 1 and 2 toward rank 8, its goal (marked white)<br><span class=\"b\"></span>"
       "<span id=\"side-b\"></span> moves second, from ranks 8 and 7 toward rank 1, its goal "
       "(marked black)</p>\n<div id=\"controls\">"
       "<button id=\"first\" title=\"first (Home, up arrow)\">|&lt;</button>"
       "<button id=\"back\" title=\"back (left arrow)\">&lt;</button>"
       "<button id=\"forward\" title=\"forward (right arrow)\">&gt;</button>"
       "<button id=\"last\" title=\"last (End, down arrow)\">&gt;|</button></div>\n"
       "<div id=\"ply\"></div><div id=\"last-move\"></div><div id=\"game-result\"></div>\n"
       "<p class=\"help\">Arrow keys step through the game; a click on a row of the table "
       "below opens that game.</p></div></div></section>\n";
  s += games_table(results);
  s += "<script type=\"application/json\" id=\"match-data\">" + games_data(results) +
       "</script>\n<script type=\"application/json\" id=\"pairs-data\">" +
       pairs_data(results, sprt) + "</script>\n<script>" + report_assets::kScript +
       "</script>\n</body></html>\n";
  return s;
}

bool check_report_path(const std::string& path, const std::vector<std::string>& inputs,
                       std::string& error) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0) return true;  // nothing there yet
  for (const std::string& input : inputs) {
    struct stat st;
    if (!input.empty() && stat(input.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
        st.st_ino == target.st_ino) {
      error = "the report '" + path + "' is the file '" + input +
              "' that it is made from: give the report another name";
      return false;
    }
  }
  if (!S_ISREG(target.st_mode) && !S_ISCHR(target.st_mode) && !S_ISFIFO(target.st_mode)) {
    error = "the report '" + path + "' is neither a regular file, a FIFO nor a character device";
    return false;
  }
  return true;
}

bool write_html_report(const std::string& path, const MatchResults& results,
                       const SprtSettings& sprt, std::string& error) {
  return write_output(path, html_report(results, sprt), error, "the report");
}

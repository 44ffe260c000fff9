// The HTML match report, built game by game.
#include "tools/referee/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/referee/adjudicator.h"
#include "tools/referee/protocol.h"
#include "tools/support/output.h"
#include "tools/support/svg_plot.h"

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

// Elo values beyond this are drawn at the edge: an estimate with no loss is infinite.
constexpr double kEloClamp = 800;

double clamp_elo(double elo) { return std::max(-kEloClamp, std::min(kEloClamp, elo)); }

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
std::string position_text(const BreakthroughPosition& state) { return board_text(state); }

// The game for the replay: moves as "a2a3", the opening position, and per ply the squares
// whose contents it changed with their new contents ("a2.a3w", squares in board order), so
// that the page draws every position without knowing the rules. A move the rules refuse
// changes nothing.
std::string replay_data(const GameRecord& r) {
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
  const nlohmann::json game = {{"game", r.game},       {"names", {r.names[0], r.names[1]}},
                               {"result", r.result()}, {"reason", r.reason()},
                               {"moves", moves},       {"ms", r.moveMs},
                               {"start", start},       {"changes", changes}};
  return script_text(game);
}

// The cells of the game's row in the games table.
std::string table_cells(const GameRecord& r) {
  return "<td>" + std::to_string(r.game) + "</td><td>" + html_escape(r.names[0]) + "</td><td>" +
         html_escape(r.names[1]) + "</td><td>" + r.result() + "</td><td>" +
         termination_code(r.termination) + "</td><td>" + std::to_string(r.moves.size()) +
         "</td><td>" + html_escape(r.reason()) + "</td><td>" + std::to_string(total_ms(r, 0)) +
         " / " + std::to_string(total_ms(r, 1)) + "</td><td>" + std::to_string(r.peakRssKb[0]) +
         " / " + std::to_string(r.peakRssKb[1]) + "</td><td>" +
         html_escape(opening_text(r.opening)) + "</td>";
}

// "(elo0=0 elo1=10 alpha=0.05 beta=0.05 model=pentanomial)"
std::string sprt_settings_text(const SprtSettings& sprt) {
  char buffer[160];
  snprintf(buffer, sizeof buffer, "(elo0=%g elo1=%g alpha=%g beta=%g model=%s)", sprt.elo0,
           sprt.elo1, sprt.alpha, sprt.beta, sprt_model_name(sprt.model));
  return buffer;
}

std::string plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// ---- sampled series ----

void SampledSeries::push(double x, double y) {
  if (open_ == 0 || !largest_ || y > filling_.second) filling_ = {x, y};
  if (++open_ < step_) return;
  points_.push_back(filling_);
  open_ = 0;
  if (points_.size() < 2 * kPoints) return;
  // Two points become one, standing for twice as many values.
  for (size_t k = 0; k < kPoints; k++) {
    const std::pair<double, double> a = points_[2 * k], b = points_[2 * k + 1];
    points_[k] = largest_ && a.second >= b.second ? a : b;
  }
  points_.resize(kPoints);
  step_ *= 2;
}

std::vector<std::pair<double, double>> SampledSeries::points() const {
  std::vector<std::pair<double, double>> all = points_;
  if (open_ > 0) all.push_back(filling_);
  return all;
}

// ---- the report ----

MatchReport::MatchReport(const std::vector<std::string>& names, const SprtSettings& sprt,
                         size_t recent)
    : names_(names),
      sprt_(sprt),
      test_(sprt.enabled ? sprt : SprtSettings()),
      recent_(recent),
      tally_(names, sprt),
      times_(names.size()),
      memory_(names.size(), SampledSeries(true)) {}

void MatchReport::add(const GameRecord& r) {
  const long long pairsBefore = tally_.pairs();
  const bool decidedBefore = tally_.sprtDecided();
  if (!tally_.add(r)) return;
  const double counted = tally_.finished();
  if (tally_.decided() > 0) {
    const EloEstimate e = estimate_elo(tally_.wins(), tally_.losses());
    score_.push(counted, e.score);
    elo_.push(counted, clamp_elo(e.elo));
    low_.push(counted, clamp_elo(e.low));
    high_.push(counted, clamp_elo(e.high));
  }
  for (size_t e = 0; e < names_.size(); e++) {
    if (r.names[0] != names_[e] && r.names[1] != names_[e]) continue;
    const int seat = r.names[0] == names_[e] ? 0 : 1;
    PlyTimes& t = times_[e];
    for (size_t ply = static_cast<size_t>(seat); ply < r.moveMs.size(); ply += 2) {
      if (t.sum.size() <= ply) {
        t.sum.resize(ply + 1, 0);
        t.most.resize(ply + 1, 0);
        t.count.resize(ply + 1, 0);
      }
      t.sum[ply] += r.moveMs[ply];
      t.most[ply] = t.count[ply] == 0 ? r.moveMs[ply] : std::max(t.most[ply], r.moveMs[ply]);
      t.count[ply]++;
    }
    if (r.peakRssKb[seat] >= 0) {
      memory_[e].push(r.game, static_cast<double>(r.peakRssKb[seat]) / 1024.0);
    }
  }
  // The LLR's line ends where the SPRT decided: the pairs after it are not in the test.
  if (!llrClosed_ && tally_.pairs() != pairsBefore) {
    llr_.push(static_cast<double>(tally_.pairs()), tally_.sprtLlr(test_));
  }
  if (!decidedBefore && tally_.sprtDecided()) llrClosed_ = true;
  shown_.push_back(r);
  if (shown_.size() > recent_) shown_.pop_front();
}

std::string MatchReport::scoreAndEloPlots() const {
  const PlotSeries score{"score of " + names_[0], "#1f6fb4", score_.points()};
  const PlotSeries elo{"Elo", "#1f6fb4", elo_.points()};
  const PlotSeries low{"95% interval", "#9bbad8", low_.points()};
  const PlotSeries high{"", "#9bbad8", high_.points()};
  return svg_plot({"plot-score",
                   "Score over the games",
                   "games",
                   "score",
                   0,
                   1,
                   /*reference=*/0.5,
                   {score}}) +
         svg_plot({"plot-elo",
                   "Elo estimate over the games (drawn within +-800)",
                   "games",
                   "Elo difference",
                   -kEloClamp,
                   kEloClamp,
                   /*reference=*/0,
                   {elo, low, high}});
}

// Per engine: the mean and the largest time of its moves at each ply of a game, and its peak
// memory in the games (the largest of each run of games once there are many).
std::string MatchReport::enginePlots() const {
  std::string out;
  const char* colours[] = {"#2a8a3a", "#c0392b", "#8e44ad", "#d35400", "#16a085", "#2c3e50"};
  for (size_t e = 0; e < names_.size(); e++) {
    const char* colour = colours[e % (sizeof colours / sizeof colours[0])];
    const std::string& name = names_[e];
    const PlyTimes& t = times_[e];
    PlotSeries mean{"mean", colour, {}};
    PlotSeries largest{"largest", "#999999", {}};
    double timeHigh = 1;
    for (size_t ply = 0; ply < t.sum.size(); ply++) {
      if (t.count[ply] == 0) continue;
      const double most = static_cast<double>(t.most[ply]);
      mean.points.emplace_back(ply + 1,
                               static_cast<double>(t.sum[ply]) / static_cast<double>(t.count[ply]));
      largest.points.emplace_back(ply + 1, most);
      timeHigh = std::max(timeHigh, most);
    }
    const PlotSeries memory{name + " peak memory", colour, memory_[e].points(),
                            PlotSeries::Style::kDots};
    double memoryHigh = 1;
    for (const auto& p : memory.points) memoryHigh = std::max(memoryHigh, p.second);
    std::string memoryTitle = "Peak memory of " + name + " per game";
    if (memory_[e].step() > 1) {
      memoryTitle += " (the largest of each " + std::to_string(memory_[e].step()) + " games)";
    }
    out += "<div class=\"engine\"><h3>" + html_escape(name) + "</h3>\n";
    out += svg_plot({"plot-time-" + std::to_string(e),
                     "Time per move of " + name,
                     "ply of the game",
                     "ms",
                     0,
                     timeHigh * 1.05,
                     /*reference=*/NAN,
                     {largest, mean}});
    out += svg_plot({"plot-memory-" + std::to_string(e),
                     memoryTitle,
                     "game",
                     "MB",
                     0,
                     memoryHigh * 1.1,
                     /*reference=*/NAN,
                     {memory}});
    out += "</div>\n";
  }
  return out;
}

std::string MatchReport::summarySection() const {
  const MatchTally& tally = tally_;
  std::string s = "<section id=\"summary-section\"><h2>Summary</h2>\n<table id=\"summary-table\">";
  auto row = [&s](const std::string& key, const std::string& label, const std::string& value) {
    s += "<tr data-key=\"" + key + "\"><th>" + html_escape(label) + "</th><td>" +
         html_escape(value) + "</td></tr>";
  };
  const int n = tally.decided();
  row("score", "Score of " + names_[0] + " vs " + names_[1],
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
  if (!sprt_.enabled) {
    row("sprt", "SPRT", "not run");
  } else if (!tally.sprtDecided()) {
    char buffer[200];
    snprintf(buffer, sizeof buffer, "no decision: LLR %.3f, bounds [%.3f, %.3f] ",
             tally.sprtLlr(sprt_), sprt_lower_bound(sprt_), sprt_upper_bound(sprt_));
    row("sprt", "SPRT", buffer + sprt_settings_text(sprt_));
  } else {
    // The decision stands: the games counted after it are in the other rows only.
    const SprtVerdict& v = tally.sprtVerdict();
    char buffer[200];
    snprintf(buffer, sizeof buffer, "%s at game %d: LLR %.3f, bounds [%.3f, %.3f] ",
             sprt_decision_name(v.decision), v.game, v.llr, sprt_lower_bound(sprt_),
             sprt_upper_bound(sprt_));
    std::string value = buffer + sprt_settings_text(sprt_) + "; the match stopped there, " +
                        plural(v.counted, "game", "games") + " counted";
    if (tally.afterDecision() > 0) {
      value += "; " + plural(tally.afterDecision(), "game", "games") +
               " counted after it are in the other rows, not in the test";
    }
    row("sprt", "SPRT", value);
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
  for (const std::string& line : tally.summary()) s += html_escape(line) + "\n";
  s += "</pre></section>\n";
  return s;
}

std::string MatchReport::gamesSection(const std::vector<const GameRecord*>& shown) const {
  std::string s =
      "<section id=\"games-section\"><h2>Games</h2>\n<table id=\"games\"><thead><tr>"
      "<th>game</th><th>first</th><th>second</th><th>result</th><th>termination</th>"
      "<th>plies</th><th>reason</th><th>time first / second (ms)</th>"
      "<th>peak memory first / second (KB)</th><th>opening</th></tr></thead><tbody>\n";
  for (size_t k = 0; k < shown.size(); k++) {
    s += "<tr data-index=\"" + std::to_string(k) + "\">" + table_cells(*shown[k]) + "</tr>\n";
  }
  s += "</tbody></table></section>\n";
  return s;
}

// The pair statistics for the report's script, as one object:
//   ptnml     the first engine's pair scores 0, 0.5, 1, 1.5, 2: five counts over complete pairs
//   pairs     the number of complete pairs; unpaired: the games outside them
//   pair_elo  {score, elo, low, high, margin} of the pair model; score is the mean per game,
//             low and high the 95% interval; null stands for an infinite value (low: -inf,
//             high and margin: +inf, elo: the sign of score - 0.5)
//   llr       [pairs, LLR] once each complete pair is counted, in the order counted, under the
//             test's model, up to the SPRT's decision; past 1000 pairs one point for each
//             llr_step pairs in a row (the last of them), and the last pair counted
//   llr_step  1, or the pairs a point of llr stands for
//   decision  null, or the SPRT's decision {result ("H0 accepted" or "H1 accepted"), llr,
//             game (the game it was taken at), counted (games counted then), pairs (complete
//             pairs then), after (games counted after it)}
//   sprt      {set, elo0, elo1, alpha, beta, model, lower, upper}: the match's SPRT, or when
//             set is false the test llr is computed with, elo0=0 elo1=10 alpha=beta=0.05 over
//             pairs
std::string MatchReport::pairsData() const {
  using Json = nlohmann::ordered_json;  // the fields in the order described
  const auto finite = [](double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); };
  const PairEstimate e = estimate_pairs(tally_.pentanomial());
  Json llr = Json::array();
  for (const auto& p : llr_.points()) llr.push_back({static_cast<long long>(p.first), p.second});
  Json decision = nullptr;
  if (tally_.sprtDecided()) {
    const SprtVerdict& v = tally_.sprtVerdict();
    decision = {{"result", sprt_decision_name(v.decision)},
                {"llr", v.llr},
                {"game", v.game},
                {"counted", v.counted},
                {"pairs", v.pairs},
                {"after", tally_.afterDecision()}};
  }
  const Json data = {{"ptnml", tally_.pentanomial()},
                     {"pairs", tally_.pairs()},
                     {"unpaired", tally_.unpaired()},
                     {"pair_elo",
                      {{"score", e.score},
                       {"elo", finite(e.elo)},
                       {"low", finite(e.low)},
                       {"high", finite(e.high)},
                       {"margin", finite(e.margin)}}},
                     {"llr", llr},
                     {"llr_step", llr_.step()},
                     {"decision", decision},
                     {"sprt",
                      {{"set", sprt_.enabled},
                       {"elo0", test_.elo0},
                       {"elo1", test_.elo1},
                       {"alpha", test_.alpha},
                       {"beta", test_.beta},
                       {"model", sprt_model_name(test_.model)},
                       {"lower", sprt_lower_bound(test_)},
                       {"upper", sprt_upper_bound(test_)}}}};
  return script_text(data);
}

std::string MatchReport::html() const {
  // The games shown, in game-number order.
  std::vector<const GameRecord*> shown;
  for (const GameRecord& r : shown_) shown.push_back(&r);
  std::stable_sort(shown.begin(), shown.end(),
                   [](const GameRecord* a, const GameRecord* b) { return a->game < b->game; });
  const std::string title = "Match report: " + names_[0] + " vs " + names_[1];
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // Nothing may load from elsewhere, and only the page's own style and script run: the file
  // works offline, leaks nothing, and text from an engine can never become code.
  s += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '" +
       std::string(report_assets::kStyleHash) + "'; script-src '" + report_assets::kScriptHash +
       "'\">\n";
  s += "<title>" + html_escape(title) + "</title>\n<style>" + report_assets::kStyle +
       "</style></head>\n<body>\n";
  const long long games = tally_.finished();
  s += "<h1>" + html_escape(title) + "</h1>\n<p id=\"overview\">" + std::to_string(games) +
       " games recorded; " + html_escape(names_[0]) + " moves first in odd games.</p>\n";
  s += "<p id=\"shown\">The summary and the plots cover every game; the table of games and the "
       "replay hold the last " +
       std::to_string(recent_) + " counted" +
       (shown.size() < static_cast<size_t>(games)
            ? ": " + std::to_string(shown.size()) + " of the " + std::to_string(games) + "."
            : std::string(", here every game.")) +
       "</p>\n";
  s += summarySection();
  s += "<section id=\"plots-section\"><h2>Score and Elo</h2>\n<div class=\"plots\">" +
       scoreAndEloPlots() + "</div></section>\n";
  // The pair statistics are drawn by the script from the page's data, where it has them.
  s += "<section id=\"pairs-section\" hidden><h2>Pairs</h2>\n<div class=\"plots\" "
       "id=\"pair-plots\"></div></section>\n";
  s += "<section id=\"engines-section\"><h2>Time and memory</h2>\n<div class=\"engines\">" +
       enginePlots() + "</div></section>\n";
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
  s += gamesSection(shown);
  s += "<script type=\"application/json\" id=\"match-data\">[";
  for (size_t k = 0; k < shown.size(); k++) s += (k > 0 ? "," : "") + replay_data(*shown[k]);
  s += "]</script>\n<script type=\"application/json\" id=\"pairs-data\">" + pairsData() +
       "</script>\n<script>" + report_assets::kScript + "</script>\n</body></html>\n";
  return s;
}

std::string html_report(const MatchResults& results, const SprtSettings& sprt) {
  MatchReport report(results.names, sprt);
  for (const GameRecord* r : counting_order(results.games)) report.add(*r);
  return report.html();
}

bool write_report_text(const std::string& path, const std::string& text, std::string& error) {
  return write_output(path, text, error, "the report");
}

// The HTML match report, built game by game.
#include "tools/referee/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "tools/referee/adjudicator.h"
#include "tools/referee/clock.h"
#include "tools/referee/protocol.h"
#include "tools/referee/ratings.h"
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
// changes nothing. book: the plies of the game's opening, its book moves (the game's first).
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
  const nlohmann::json game = {{"game", r.game},
                               {"names", {r.names[0], r.names[1]}},
                               {"result", r.result()},
                               {"reason", r.reason()},
                               {"moves", moves},
                               {"ms", r.moveMs},
                               {"start", start},
                               {"changes", changes},
                               {"book", std::min(r.opening.size(), r.moves.size())}};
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

// "2027-01-03 06:30:00 UTC" of the records' "2027-01-03T06:30:00Z".
std::string when_text(const std::string& started) {
  return started.substr(0, 10) + " " + started.substr(11, 8) + " UTC";
}

// One row of a table of the page: its key for scripts and tests, a label and a value, both
// text.
std::string table_row(const std::string& key, const std::string& label, const std::string& value) {
  return "<tr data-key=\"" + key + "\"><th>" + html_escape(label) + "</th><td>" +
         html_escape(value) + "</td></tr>";
}

// "+45.3", "0.0", "-inf".
std::string signed_elo(double elo) {
  if (std::isinf(elo)) return elo > 0 ? "+inf" : "-inf";
  // The anchor's 0 may come back from the fit a rounding error off it.
  if (std::fabs(elo) < 0.05) return "0.0";
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%+.1f", elo);
  return buffer;
}

// "6.5/10": points over games, as the crosstable counts them.
std::string points_text(double points, int games) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%g/%d", points, games);
  return buffer;
}

}  // namespace

void MatchReport::Distinct::add(const std::string& value) {
  if (std::find(values.begin(), values.end(), value) != values.end()) return;
  if (values.size() < kMost) {
    values.push_back(value);
  } else {
    more = true;
  }
}

std::string MatchReport::Distinct::text() const {
  std::string text;
  for (size_t k = 0; k < values.size(); k++) {
    text += (k == 0 ? "" : k + 1 < values.size() || more ? ", " : " and ") + values[k];
  }
  return more ? text + " and others" : text;
}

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

void MatchReport::describe(const MatchIdentity& match, int games) {
  match_ = match;
  described_ = true;
  matchGames_ = std::max(matchGames_, games);
}

void MatchReport::add(const GameRecord& r) {
  const long long pairsBefore = tally_.pairs();
  const bool decidedBefore = tally_.sprtDecided();
  if (!tally_.add(r)) return;
  if (!described_ && match_.names.empty()) match_ = r.match;
  matchGames_ = std::max(matchGames_, r.matchGames);
  if (r.run.known) {
    withRun_++;
    // The timestamps' one form sorts as the times do.
    if (firstStarted_.empty() || r.run.started < firstStarted_) firstStarted_ = r.run.started;
    if (r.run.started > lastStarted_) lastStarted_ = r.run.started;
    referees_.add(escape_bytes(r.run.referee));  // read from a file: shown escaped
    concurrencies_.add(std::to_string(r.run.concurrency));
    if (!r.run.openingsFile.empty()) openingsFiles_.add(escape_bytes(r.run.openingsFile));
  }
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

// The rows of a match of two engines: the first engine's score and Elo, the pairs, the SPRT.
std::string MatchReport::matchRows() const {
  const MatchTally& tally = tally_;
  std::string s;
  auto row = [&s](const std::string& key, const std::string& label, const std::string& value) {
    s += table_row(key, label, value);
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
    std::string value =
        buffer + sprt_settings_text(sprt_) +
        (tally.sharded() ? "; the shards played on past it, " : "; the match stopped there, ") +
        plural(v.counted, "game", "games") + " counted";
    if (tally.afterDecision() > 0) {
      value += "; " + plural(tally.afterDecision(), "game", "games") +
               " counted after it are in the other rows, not in the test";
    }
    row("sprt", "SPRT", value);
  }
  return s;
}

// A tournament's ratings, best first, and its crosstable: what each engine (a row) scored
// against each other (a column).
std::string MatchReport::ratingTables() const {
  // The anchor is the run's (the referee's or bt-report's --anchor), not the records'.
  const Crosstable table = tally_.crosstable();
  const Ratings ratings = tally_.ratings();
  const std::string zero = ratings.anchor >= 0
                               ? html_escape(names_[static_cast<size_t>(ratings.anchor)]) + " at 0"
                               : std::string("the engines' average at 0");
  bool infinite = false;
  for (const EngineRating& r : ratings.engines) infinite = infinite || std::isinf(r.elo);
  std::string s =
      "<h3>Ratings</h3>\n<table id=\"ratings\"><thead><tr><th>rank</th><th>engine</th>"
      "<th>Elo</th><th>95% interval</th><th>games</th><th>score</th></tr></thead><tbody>\n";
  for (size_t k = 0; k < ratings.order.size(); k++) {
    const int e = ratings.order[k];
    const EngineRating& r = ratings.engines[static_cast<size_t>(e)];
    const std::string interval =
        std::isinf(r.error) || std::isinf(r.elo)
            ? "[-inf, +inf]"
            : "[" + signed_elo(r.elo - r.error) + ", " + signed_elo(r.elo + r.error) + "]";
    s += "<tr data-engine=\"" + std::to_string(e) + "\"><td>" + std::to_string(k + 1) +
         "</td><td>" + html_escape(r.name) + "</td><td>" + signed_elo(r.elo) + "</td><td>" +
         interval + "</td><td>" + std::to_string(r.games) + "</td><td>" +
         points_text(r.points, r.games) +
         (r.games > 0 ? " (" + fixed(100.0 * r.points / r.games, 1) + "%)" : std::string()) +
         "</td></tr>\n";
  }
  s += "</tbody></table>\n<p class=\"help\">Maximum-likelihood Elo of the logistic model over "
       "every game, " +
       zero + "; a game without result counts half a point to each." +
       std::string(infinite ? " +inf or -inf: every point, or none, against the engines rated "
                              "below or above; no finite Elo fits."
                            : "") +
       std::string(ratings.connected ? ""
                                     : " The engines fall into groups that never met or whose "
                                       "games decide no finite rating: the ratings of different "
                                       "groups are not comparable.") +
       "</p>\n<h3>Crosstable</h3>\n<table id=\"crosstable\"><thead><tr><th>wins - losses "
       "(points/games) of the row against the column</th>";
  for (const std::string& name : names_) s += "<th>" + html_escape(name) + "</th>";
  s += "</tr></thead><tbody>\n";
  for (size_t a = 0; a < names_.size(); a++) {
    s += "<tr data-engine=\"" + std::to_string(a) + "\"><th>" + html_escape(names_[a]) + "</th>";
    for (size_t b = 0; b < names_.size(); b++) {
      const PairResult& c = table.at(static_cast<int>(a), static_cast<int>(b));
      if (a == b || c.games() == 0) {
        s += a == b ? "<td class=\"self\"></td>" : "<td class=\"none\"></td>";
        continue;
      }
      s += "<td>" + std::to_string(c.wins) + " - " + std::to_string(c.losses) +
           (c.no_result > 0 ? ", " + std::to_string(c.no_result) + " without result"
                            : std::string()) +
           " (" + points_text(c.points(), c.games()) + ")</td>";
    }
    s += "</tr>\n";
  }
  return s + "</tbody></table>\n";
}

std::string MatchReport::summarySection() const {
  const MatchTally& tally = tally_;
  std::string s = "<section id=\"summary-section\"><h2>Summary</h2>\n";
  if (names_.size() > 2) s += ratingTables();
  s += "<table id=\"summary-table\">";
  if (names_.size() == 2) s += matchRows();
  for (int e = 0; e < static_cast<int>(names_.size()); e++) {
    std::string forfeits;
    for (const auto& f : tally.forfeits(e)) {
      forfeits += (forfeits.empty() ? "" : ", ") + std::string(termination_code(f.first)) + " " +
                  std::to_string(f.second);
    }
    s += table_row("engine-" + std::to_string(e), tally.name(e),
                   std::to_string(tally.seatWins(e, 0) + tally.seatWins(e, 1)) +
                       " wins; moving first " + std::to_string(tally.seatWins(e, 0)) + " - " +
                       std::to_string(tally.seatLosses(e, 0)) + ", moving second " +
                       std::to_string(tally.seatWins(e, 1)) + " - " +
                       std::to_string(tally.seatLosses(e, 1)));
    s += table_row("forfeits-" + std::to_string(e), "Losses of " + tally.name(e) + " by forfeit",
                   forfeits.empty() ? "none" : forfeits);
  }
  s += table_row("finished", "Games finished", std::to_string(tally.finished()));
  s += table_row("aborted", "Games without result", std::to_string(tally.aborted()));
  s += table_row("duplicates", "Duplicate games", std::to_string(tally.duplicates()));
  s += "</table>\n<pre id=\"summary\">";
  for (const std::string& line : tally.summary()) s += html_escape(line) + "\n";
  s += "</pre></section>\n";
  return s;
}

// What was tested: the engines and their commands, how they met, the time control and the
// other settings of every game, the openings and the seed, then the runs that played them.
std::string MatchReport::testedSection() const {
  const MatchIdentity& m = match_;
  const bool known = !m.names.empty();  // records made by hand may carry no match
  const std::string unknown = "unknown";
  std::string s = "<section id=\"tested-section\"><h2>What was tested</h2>\n<table id=\"tested\">";
  for (size_t e = 0; e < names_.size(); e++) {
    s += table_row("command-" + std::to_string(e), names_[e],
                   e < m.commands.size() ? escape_bytes(m.commands[e]) : unknown);
  }
  const size_t pairings = tournament_pairings(static_cast<int>(names_.size()), m.tournament).size();
  if (names_.size() > 2) {
    s += table_row("tournament", "Tournament",
                   !known ? unknown
                   : m.tournament == Tournament::kGauntlet
                       ? "gauntlet: " + names_[0] + " against each of the others, " +
                             plural(static_cast<long long>(pairings), "pairing", "pairings")
                       : "round robin: every pairing of the " + std::to_string(names_.size()) +
                             " engines, " +
                             plural(static_cast<long long>(pairings), "pairing", "pairings"));
  }
  std::string games = matchGames_ > 0 ? std::to_string(matchGames_) : unknown;
  if (matchGames_ > 0 && names_.size() > 2) {
    games += " in " +
             plural(matchGames_ / static_cast<long long>(2 * pairings), "round", "rounds") +
             ": a pair of games of each pairing a round, colours swapped";
  } else if (matchGames_ > 0) {
    games += ", in pairs with colours swapped";
  }
  s += table_row("games", "Games", games);
  s += table_row("time-control", "Time control",
                 !known ? unknown
                 : m.clock.enabled
                     ? time_control_text(m.clock) + " (a game clock: base+increment in seconds" +
                           (m.clock.moves > 0 ? ", the base again after each " +
                                                    std::to_string(m.clock.moves) + " moves"
                                              : std::string()) +
                           ")" +
                           (m.moveTime > 0 ? ", at most " + seconds_text(m.moveTime) + " s a move"
                                           : std::string())
                     : seconds_text(m.moveTime) + " s a move");
  s += table_row("handshake", "Handshake time",
                 known ? seconds_text(m.handshakeTime) + " s for each engine's name" : unknown);
  s += table_row(
      "max-plies", "Ply cap",
      known ? std::to_string(m.maxPlies) + " plies: a game still going then ends without result"
            : unknown);
  std::string openings = unknown;
  if (known && m.openingCount == 0) {
    openings = "none: every game starts from the usual position";
  } else if (known) {
    openings = plural(static_cast<long long>(m.openingCount), "opening", "openings") + " from " +
               (!openingsFiles_.values.empty() ? openingsFiles_.text()
                : tally_.finished() == 0       ? std::string("a file named once a game is recorded")
                                               : std::string("a file the records do not name")) +
               ", digest " + escape_bytes(m.openingDigest) + ", " +
               opening_order_word(m.openingOrder) + " order; both games of a pair play one";
  }
  s += table_row("openings", "Openings", openings);
  std::string seed = known ? "none: no seed decides anything" : unknown;
  if (known && m.seeded) {
    const bool order = m.openingCount > 0 && m.openingOrder == OpeningOrder::kRandom;
    bool tag = false;
    for (const std::string& c : m.commands) tag = tag || c.find(kSeedTag) != std::string::npos;
    seed = std::to_string(m.seed) + (order || tag ? ", which decides " : "") +
           (order ? std::string("the order of the openings") : std::string()) +
           (order && tag ? " and " : "") + (tag ? "{seed} in the engines' commands" : "");
  }
  s += table_row("seed", "Seed", seed);
  return s + runRows() + "</table></section>\n";
}

// The facts of the runs that played the games: they may differ between runs and shards.
std::string MatchReport::runRows() const {
  const long long games = tally_.finished();
  std::string none = games == 0 ? "not known yet: no game is recorded"
                                : "unknown: the records do not say (a referee before it kept "
                                  "them)";
  std::string part;
  if (withRun_ > 0 && withRun_ < games) {
    part = " (from " + std::to_string(withRun_) + " of the " + std::to_string(games) +
           " games; the records of the others do not say)";
  }
  std::string dates = none;
  if (withRun_ > 0) {
    dates = firstStarted_ == lastStarted_
                ? when_text(firstStarted_)
                : "the first game started " + when_text(firstStarted_) +
                      ", the last game started " + when_text(lastStarted_);
  }
  std::string s = table_row("dates", "Played", dates + part);
  s +=
      table_row("concurrency", "Games at once", withRun_ > 0 ? concurrencies_.text() + part : none);
  s += table_row("referee", "Referee",
                 withRun_ > 0 ? "bt-referee " + referees_.text() + part : none);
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
                {"after", tally_.afterDecision()},
                {"sharded", tally_.sharded()}};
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

// The page's head: the policy, and a reload while the match runs (a meta refresh needs no
// script, so the policy stays as strict).
std::string MatchReport::head(Page page) const {
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // Nothing may load from elsewhere, and only the page's own style and script run: the file
  // works offline, leaks nothing, and text from an engine can never become code.
  s += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '" +
       std::string(report_assets::kStyleHash) + "'; script-src '" + report_assets::kScriptHash +
       "'\">\n";
  if (page == Page::kRunning) {
    s += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kRefreshSeconds) + "\">\n";
  }
  return s;
}

// Whether the match still runs. The last page says nothing that the records do not, so that
// the referee's last report and bt-report's are the same file.
std::string MatchReport::statusLine(Page page) const {
  const long long games = tally_.finished();
  std::string recorded = plural(games, "game", "games") + " recorded";
  if (matchGames_ > 0) {
    recorded = std::to_string(games) + " of the " + plural(matchGames_, "game", "games") +
               " of the match recorded";
  }
  if (page == Page::kLast) {
    return "<p id=\"status\" data-running=\"false\">The match is not running: " + recorded +
           "; this page is final and does not reload.</p>\n";
  }
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  char made[32];
  gmtime_r(&now, &utc);
  strftime(made, sizeof made, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return "<p id=\"status\" data-running=\"true\">The match is running: " + recorded +
         " when this page was made, " + made + "; it reloads itself every " +
         std::to_string(kRefreshSeconds) + " s.</p>\n";
}

std::string MatchReport::html(Page page) const {
  // The games shown, in game-number order.
  std::vector<const GameRecord*> shown;
  for (const GameRecord& r : shown_) shown.push_back(&r);
  std::stable_sort(shown.begin(), shown.end(),
                   [](const GameRecord* a, const GameRecord* b) { return a->game < b->game; });
  const bool twoEngines = names_.size() == 2;
  std::string title = "Match report: " + names_[0] + " vs " + names_[1];
  if (!twoEngines) {
    title = "Tournament report: ";
    for (size_t k = 0; k < names_.size(); k++) title += (k > 0 ? ", " : "") + names_[k];
  }
  std::string s = head(page);
  s += "<title>" + html_escape(title) + "</title>\n<style>" + report_assets::kStyle +
       "</style></head>\n<body>\n";
  const long long games = tally_.finished();
  s += "<h1>" + html_escape(title) + "</h1>\n" + statusLine(page) + "<p id=\"overview\">" +
       std::to_string(games) + " games recorded; " +
       (twoEngines ? html_escape(names_[0]) + " moves first in odd games."
                   : std::string("in each pairing the engine given first moves first in odd "
                                 "games.")) +
       "</p>\n";
  s += "<p id=\"shown\">The summary and the plots cover every game; the table of games and the "
       "replay hold the last " +
       std::to_string(recent_) + " counted" +
       (shown.size() < static_cast<size_t>(games)
            ? ": " + std::to_string(shown.size()) + " of the " + std::to_string(games) + "."
            : std::string(", here every game.")) +
       "</p>\n";
  s += testedSection() + summarySection();
  // The score, the Elo and the pairs are the first engine's against the second: a
  // tournament's are in its ratings and crosstable.
  if (twoEngines) {
    s += "<section id=\"plots-section\"><h2>Score and Elo</h2>\n<div class=\"plots\">" +
         scoreAndEloPlots() + "</div></section>\n";
    // The pair statistics are drawn by the script from the page's data, where it has them.
    s += "<section id=\"pairs-section\" hidden><h2>Pairs</h2>\n<div class=\"plots\" "
         "id=\"pair-plots\"></div></section>\n";
  }
  s += "<section id=\"engines-section\"><h2>Time and memory</h2>\n<div class=\"engines\">" +
       enginePlots() + "</div></section>\n";
  s += replaySection() + gamesSection(shown);
  s += "<script type=\"application/json\" id=\"match-data\">[";
  for (size_t k = 0; k < shown.size(); k++) s += (k > 0 ? "," : "") + replay_data(*shown[k]);
  s += "]</script>\n";
  if (twoEngines) {
    s += "<script type=\"application/json\" id=\"pairs-data\">" + pairsData() + "</script>\n";
  }
  s += "<script>" + std::string(report_assets::kScript) + "</script>\n</body></html>\n";
  return s;
}

// The board and its controls, which the script fills in.
std::string MatchReport::replaySection() const {
  return "<section id=\"replay-section\"><h2>Replay</h2>\n<p><select id=\"game-select\"></select>"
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
         "<p id=\"book\"></p>\n"
         "<p class=\"help\">Arrow keys step through the game; a click on a row of the table "
         "below opens that game. Book moves, the game's opening, are marked (book).</p>"
         "</div></div></section>\n";
}

std::string html_report(const MatchResults& results, const SprtSettings& sprt) {
  MatchReport report(results.names, sprt);
  if (!results.match.names.empty()) report.describe(results.match, results.matchGames);
  for (const GameRecord* r : counting_order(results.games)) report.add(*r);
  return report.html();
}

bool write_report_text(const std::string& path, const std::string& text, std::string& error) {
  return write_output(path, text, error, "the report");
}

// The HTML report: text from engines cannot break out of it, it is written whole or not at
// all, never over the records it is made from, into a FIFO rather than over it, and never
// through a link planted beside it; the referee writes it before the first game, beside the
// games and at the end, from the records files, and bt-report -o writes the same report from
// them. Its use in a browser is tested by tests/browser.
#include "tools/referee/html_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/referee_fixtures.h"
#include "tools/referee/report_writer.h"

namespace {

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The names in a directory.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

GameRecord hostileGame(int g) {
  GameRecord r;
  r.game = g;
  r.names[0] = g % 2 == 1 ? "</script><b>x" : "A&amp;\"B'";
  r.names[1] = g % 2 == 1 ? "A&amp;\"B'" : "</script><b>x";
  r.winner = 1;
  r.termination = Termination::kMalformedMove;
  r.detail = "<img src=x onerror=alert(1)>";
  r.moves = {"MOVE a 2 TO a 3"};
  r.moveMs = {12};
  return r;
}

TEST(RefereeHtmlReport, EngineTextStaysText) {
  MatchResults results;
  results.names = {"</script><b>x", "A&amp;\"B'"};
  results.games = {hostileGame(1), hostileGame(2)};
  const std::string html = html_report(results, SprtSettings());
  // The page's own three script elements (the games, the pair statistics, the code) close
  // once each; no name or line opens an element.
  EXPECT_EQ(countOf(html, "</script>"), 3);
  EXPECT_EQ(countOf(html, "<b>"), 0);
  EXPECT_EQ(countOf(html, "<img"), 0);
  EXPECT_NE(html.find("&lt;/script&gt;&lt;b&gt;x"), std::string::npos);
  EXPECT_NE(html.find("A&amp;amp;&quot;B&#39;"), std::string::npos);
  // In the data for the replay the same text is escaped the JSON way.
  EXPECT_NE(html.find("\\u003c/script\\u003e\\u003cb\\u003ex"), std::string::npos);
  // One table row per game, and nothing loaded from elsewhere.
  EXPECT_EQ(countOf(html, "<tr data-index="), 2);
  EXPECT_EQ(html.find("http:"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("<script src"), std::string::npos);
  // Only the page's own script and style may run: the policy names them by hash.
  EXPECT_EQ(html.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(countOf(html, "'sha256-"), 2);
}

// The page draws the positions it is given: the opening, then per ply the squares that
// changed with their new contents, worked out here by hand. A capture leaves the taken
// square the mover's; a move the rules refuse changes nothing.
TEST(RefereeHtmlReport, ReplayDataHoldsEveryPosition) {
  GameRecord r;
  r.game = 1;
  r.names[0] = "A";
  r.names[1] = "B";
  r.winner = 1;
  r.termination = Termination::kIllegalMove;
  r.moves = {"MOVE b 2 TO b 3", "MOVE c 7 TO c 6", "MOVE b 3 TO b 4", "MOVE c 6 TO c 5",
             "MOVE b 4 TO c 5", "MOVE h 7 TO h 5", "MOVE h 8 TO g 7"};
  r.moveMs = {1, 2, 3, 4, 5, 6, 7};
  MatchResults results;
  results.names = {"A", "B"};
  results.games = {r};
  const std::string html = html_report(results, SprtSettings());
  const std::string opening = std::string(16, 'w') + std::string(32, '.') + std::string(16, 'b');
  EXPECT_TRUE(contains(html, "\"start\":\"" + opening + "\"")) << html;
  // h7h5 is no move: the position stays, and h8g7 onto black's own piece neither.
  EXPECT_TRUE(contains(html,
                       "\"changes\":[\"b2.b3w\",\"c6bc7.\",\"b3.b4w\",\"c5bc6.\","
                       "\"b4.c5w\",\"\",\"\"]"))
      << html;
  EXPECT_TRUE(contains(html,
                       "\"moves\":[\"b2b3\",\"c7c6\",\"b3b4\",\"c6c5\",\"b4c5\","
                       "\"h7h5\",\"h8g7\"]"))
      << html;
}

GameRecord pairGame(int g, int winnerEngine) {
  GameRecord r;
  r.game = g;
  r.names[0] = g % 2 == 1 ? "A" : "B";
  r.names[1] = g % 2 == 1 ? "B" : "A";
  r.winner = winnerEngine < 0 ? -1 : (winnerEngine == 0) == (g % 2 == 1) ? 0 : 1;
  r.termination = winnerEngine < 0 ? Termination::kPlyLimit : Termination::kFarRow;
  return r;
}

// The pair statistics the page's script draws from. A wins games 1 and 2 (pair score 2), B
// wins game 3, game 4 has no result (0.5); game 5 has no partner. LLR after each pair, elo0 = 0
// and elo1 = 10 (mu1 = 0.514387): binomial 2 ln(mu1 / mu0) = 0.056734, then with a loss more
// 0.027538; pentanomial (the default test when none is set) ln(mu1 / mu0) = 0.028367 for the
// lone 2-0 pair, then 2 (mu1 - mu0) (1.25 - mu0 - mu1) / (2 0.140625) = 0.024105.
TEST(RefereeHtmlReport, PairDataForTheScript) {
  MatchResults results;
  results.names = {"A", "B"};
  results.games = {pairGame(1, 0), pairGame(2, 0), pairGame(3, 1), pairGame(4, -1), pairGame(5, 0)};
  const struct {
    SprtSettings sprt;
    bool set;
    const char* model;
    double llr[2];
  } cases[] = {
      {SprtSettings(), false, "pentanomial", {0.028367, 0.024105}},
      {{true, 0, 10, 0.05, 0.05, SprtModel::kBinomial}, true, "binomial", {0.056734, 0.027538}},
      {{true, 0, 10, 0.05, 0.05, SprtModel::kPentanomial},
       true,
       "pentanomial",
       {0.028367, 0.024105}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.set ? " set" : ""));
    const std::string html = html_report(results, c.sprt);
    const std::string open = "<script type=\"application/json\" id=\"pairs-data\">";
    const size_t from = html.find(open);
    ASSERT_NE(from, std::string::npos);
    const size_t to = html.find("</script>", from);
    const nlohmann::json data =
        nlohmann::json::parse(html.substr(from + open.size(), to - from - open.size()));
    EXPECT_EQ(data["ptnml"], nlohmann::json({0, 1, 0, 0, 1}));
    EXPECT_EQ(data["pairs"], 2);
    EXPECT_EQ(data["unpaired"], 1);
    // x = 0.625, Elo 88.74, interval [-371.74, inf].
    const nlohmann::json& elo = data["pair_elo"];
    EXPECT_DOUBLE_EQ(elo["score"].get<double>(), 0.625);
    EXPECT_NEAR(elo["elo"].get<double>(), 88.7395, 1e-3);
    EXPECT_NEAR(elo["low"].get<double>(), -371.7429, 1e-3);
    EXPECT_TRUE(elo["high"].is_null());
    EXPECT_TRUE(elo["margin"].is_null());
    // A point after each complete pair, with the pairs counted then.
    ASSERT_EQ(data["llr"].size(), 2u);
    for (size_t k = 0; k < 2; k++) {
      EXPECT_EQ(data["llr"][k][0], k + 1);
      EXPECT_NEAR(data["llr"][k][1].get<double>(), c.llr[k], 1e-5);
    }
    EXPECT_EQ(data["llr_step"], 1);
    EXPECT_TRUE(data["decision"].is_null());
    const nlohmann::json& sprt = data["sprt"];
    EXPECT_EQ(sprt["set"], c.set);
    EXPECT_EQ(sprt["model"], c.model);
    EXPECT_EQ(sprt["elo0"], 0.0);
    EXPECT_EQ(sprt["elo1"], 10.0);
    EXPECT_NEAR(sprt["lower"].get<double>(), -2.944439, 1e-6);
    EXPECT_NEAR(sprt["upper"].get<double>(), 2.944439, 1e-6);
    // The summary table says the same as the data.
    EXPECT_TRUE(contains(html,
                         "<tr data-key=\"ptnml\"><th>Pair scores (Ptnml(0-2))</th><td>0, 1, 0, "
                         "0, 1</td></tr>"));
    EXPECT_TRUE(contains(html,
                         "<tr data-key=\"pair-elo\"><th>Elo (pairs)</th><td>88.7 +/- inf, 95% "
                         "interval [-371.7, inf]</td></tr>"));
  }
  // No pair at all: the counts are zeros, the interval unbounded, no LLR yet, and no pair Elo
  // in the table.
  results.games = {pairGame(1, 0)};
  const std::string html = html_report(results, SprtSettings());
  EXPECT_FALSE(contains(html, "data-key=\"pair-elo\""));
  EXPECT_NE(html.find("{\"ptnml\":[0,0,0,0,0],\"pairs\":0,\"unpaired\":1,\"pair_elo\":{"
                      "\"score\":0.5,\"elo\":0.0,\"low\":null,\"high\":null,\"margin\":null},"
                      "\"llr\":[]"),
            std::string::npos)
      << html.substr(html.find("pairs-data"), 400);
}

// The page's data for its script: the games of the replay, the pair statistics.
nlohmann::json pageData(const std::string& html, const std::string& id) {
  const std::string open = "<script type=\"application/json\" id=\"" + id + "\">";
  const size_t from = html.find(open);
  if (from == std::string::npos) return nullptr;
  const size_t to = html.find("</script>", from);
  return nlohmann::json::parse(html.substr(from + open.size(), to - from - open.size()));
}

// The points of the first path drawn in the plot with the given id.
size_t pathPoints(const std::string& html, const std::string& id) {
  const size_t plot = html.find("<svg id=\"" + id + "\"");
  const size_t from = html.find("<path d=\"", plot);
  const size_t to = html.find('"', from + 9);
  if (plot == std::string::npos || from == std::string::npos) return 0;
  const std::string d = html.substr(from + 9, to - from - 9);
  return static_cast<size_t>(std::count(d.begin(), d.end(), 'M') +
                             std::count(d.begin(), d.end(), 'L'));
}

// A series of any length keeps at most 2 * kPoints points, each standing for `step` values in
// a row: the last of them, or the largest. Expected points by brute force over the values:
// step is the least power of two that leaves fewer than 2 * kPoints whole runs.
TEST(RefereeHtmlReport, SampledSeriesKeepsFewPoints) {
  constexpr size_t kMost = 2 * SampledSeries::kPoints;
  for (const bool largest : {false, true}) {
    for (const size_t n : {size_t(1), kMost - 1, kMost, kMost + 1, 5 * kMost / 2, 4 * kMost + 3}) {
      SCOPED_TRACE(std::to_string(n) + (largest ? " largest" : " last"));
      std::vector<double> values;
      SampledSeries series(largest);
      for (size_t k = 0; k < n; k++) {
        values.push_back(static_cast<double>((k * 7919) % 1009));  // ups and downs
        series.push(static_cast<double>(k + 1), values.back());
      }
      size_t step = 1;
      while (n / step >= kMost) step *= 2;
      EXPECT_EQ(series.step(), step);
      const std::vector<std::pair<double, double>> points = series.points();
      ASSERT_EQ(points.size(), (n + step - 1) / step);
      for (size_t p = 0; p < points.size(); p++) {
        const size_t from = p * step, to = std::min(n, from + step);
        size_t at = to - 1;
        if (largest) {
          for (size_t k = from; k < to; k++) {
            if (values[k] > values[at] || (values[k] == values[at] && k < at)) at = k;
          }
        }
        EXPECT_EQ(points[p].first, static_cast<double>(at + 1)) << p;
        EXPECT_EQ(points[p].second, values[at]) << p;
      }
    }
  }
}

// Only the games counted last are held whole, for the table and the replay, in game order;
// the summary counts every game, and the page says how many it shows of how many.
TEST(RefereeHtmlReport, TableAndReplayHoldTheGamesCountedLast) {
  MatchReport report("A", "B", SprtSettings(), /*recent=*/3);
  for (const int g : {2, 1, 4, 5, 3}) report.add(pairGame(g, 0));
  const std::string html = report.html();
  EXPECT_EQ(countOf(html, "<tr data-index="), 3);
  EXPECT_TRUE(contains(html, "<tr data-index=\"0\"><td>3</td>"));
  EXPECT_TRUE(contains(html, "<tr data-index=\"1\"><td>4</td>"));
  EXPECT_TRUE(contains(html, "<tr data-index=\"2\"><td>5</td>"));
  const nlohmann::json games = pageData(html, "match-data");
  ASSERT_EQ(games.size(), 3u);
  for (size_t k = 0; k < 3; k++) EXPECT_EQ(games[k]["game"], k + 3);
  EXPECT_TRUE(contains(html, "<p id=\"overview\">5 games recorded;"));
  EXPECT_TRUE(contains(html, "hold the last 3 counted: 3 of the 5."));
  EXPECT_TRUE(contains(html, "<th>Games finished</th><td>5</td>"));
  EXPECT_EQ(pageData(html, "pairs-data")["ptnml"], nlohmann::json({0, 0, 0, 0, 2}));

  MatchReport all("A", "B", SprtSettings(), /*recent=*/3);
  for (const int g : {1, 2}) all.add(pairGame(g, 0));
  EXPECT_TRUE(contains(all.html(), "hold the last 3 counted, here every game."));
}

// However long the match, the page holds the same few things: the plots sampled, the LLR over
// pairs sampled too and ending with the last pair, the table and replay of the last games.
// 2500 games won by A, every game decided: the score and Elo lines have a point per 4 games
// (625), the LLR one per 2 of the 1250 pairs (625), the peak memory the largest of each 4.
TEST(RefereeHtmlReport, LongMatchPageStaysSmall) {
  const auto page = [](int games) {
    MatchReport report("A", "B", SprtSettings());
    for (int g = 1; g <= games; g++) {
      GameRecord r = pairGame(g, 0);
      r.peakRssKb[0] = r.peakRssKb[1] = 1024L * (g % 37);
      report.add(r);
    }
    return report.html();
  };
  const std::string html = page(2500);
  EXPECT_EQ(countOf(html, "<tr data-index="), static_cast<int>(MatchReport::kRecentGames));
  EXPECT_EQ(pageData(html, "match-data").size(), MatchReport::kRecentGames);
  EXPECT_EQ(pathPoints(html, "plot-score"), 625u);
  EXPECT_EQ(pathPoints(html, "plot-elo"), 625u);
  const nlohmann::json pairs = pageData(html, "pairs-data");
  EXPECT_EQ(pairs["llr_step"], 2);
  ASSERT_EQ(pairs["llr"].size(), 625u);
  EXPECT_EQ(pairs["llr"].back()[0], 1250);
  // 1250 pairs all 2-0 under the default test: 1250 ln(0.5143872 / 0.5) = 1250 (0.0283682).
  EXPECT_NEAR(pairs["llr"].back()[1].get<double>(), 35.4602, 1e-3);
  EXPECT_TRUE(contains(html, "Peak memory of A per game (the largest of each 4 games)"));
  // Twice the games: the points stand for twice as many, and the page is no larger.
  const std::string twice = page(5000);
  EXPECT_EQ(pathPoints(twice, "plot-score"), 625u);
  EXPECT_TRUE(contains(twice, "(the largest of each 8 games)"));
  EXPECT_LT(twice.size(), html.size() + html.size() / 50);
}

// The games table names each game's opening as the openings file writes it, and nothing for a
// game without one.
TEST(RefereeHtmlReport, GamesTableShowsTheOpening) {
  MatchResults results;
  results.names = {"A", "B"};
  results.games = {pairGame(1, 0), pairGame(2, 1)};
  results.games[0].opening = {"f2e3", "c7d6"};
  const std::string html = html_report(results, SprtSettings());
  EXPECT_TRUE(contains(html, "<th>opening</th></tr></thead>"));
  EXPECT_TRUE(contains(html, "</td><td>f2e3 c7d6</td></tr>\n<tr data-index=\"1\">")) << html;
  EXPECT_TRUE(contains(html, "</td><td></td></tr>\n</tbody>"));
}

// The value of the row with that key in the table with that id; "(no row)" without one.
std::string rowValue(const std::string& html, const std::string& table, const std::string& key) {
  const size_t at = html.find("<table id=\"" + table + "\"");
  const size_t end = html.find("</table>", at);
  const size_t row = html.find("<tr data-key=\"" + key + "\">", at);
  if (at == std::string::npos || row == std::string::npos || row > end) return "(no row)";
  const size_t from = html.find("<td>", row) + 4;
  return html.substr(from, html.find("</td>", from) - from);
}

// A match of A and B with openings in random order and {seed}, 0.1 s a move.
MatchIdentity testedMatch() {
  MatchIdentity m;
  m.names = {"A", "B"};
  m.commands = {"./a {opening} --seed {seed}", "./b <x> \xff {opening}"};
  m.moveTime = 0.1;
  m.handshakeTime = 10;
  m.maxPlies = 1000;
  m.openingCount = 40;
  m.openingDigest = "0123456789abcdef";
  m.openingOrder = OpeningOrder::kRandom;
  m.seeded = true;
  m.seed = 5;
  return m;
}

RunFacts runOf(const char* started, int concurrency, const char* referee,
               const char* file = "o.txt") {
  return {true, started, referee, concurrency, file};
}

// What was tested, from the match the records name and the runs that played them: the time
// of the first and last start whatever order they come in, each run's concurrency and referee
// once, and unknown where the records (of older referees) do not say.
TEST(RefereeHtmlReport, WhatWasTestedFromTheRecords) {
  const std::string unknown = "unknown: the records do not say (a referee before it kept them)";
  const std::string some = " (from 1 of the 2 games; the records of the others do not say)";
  const struct {
    const char* what;
    std::vector<RunFacts> runs;  // of games 1, 2, ... in the order counted
    std::string dates, concurrency, referee, file;
  } cases[] = {
      {"every run known",
       {runOf("2027-01-04T07:00:05Z", 4, "0.2.0 (commit b)"),
        runOf("2027-01-03T06:30:00Z", 2, "0.1.0 (commit a)"),
        runOf("2027-01-03T12:00:00Z", 4, "0.2.0 (commit b)")},
       "the first game started 2027-01-03 06:30:00 UTC, the last game started 2027-01-04 "
       "07:00:05 UTC",
       "4 and 2",
       "bt-referee 0.2.0 (commit b) and 0.1.0 (commit a)",
       "o.txt"},
      {"older records",
       {RunFacts(), RunFacts()},
       unknown,
       unknown,
       unknown,
       "a file the records do not name"},
      {"one of two known",
       {RunFacts(), runOf("2027-01-03T06:30:00Z", 2, "0.1.0 (commit a)")},
       "2027-01-03 06:30:00 UTC" + some,
       "2" + some,
       "bt-referee 0.1.0 (commit a)" + some,
       "o.txt"},
      {"files of two names",
       {runOf("2027-01-03T06:30:00Z", 1, "r", "o.txt"),
        runOf("2027-01-03T06:30:00Z", 1, "r", "d/\xff.txt")},
       "2027-01-03 06:30:00 UTC",
       "1",
       "bt-referee r",
       "o.txt and d/\\xff.txt"},
      {"many referees",
       {runOf("2027-01-03T06:30:00Z", 1, "r1"), runOf("2027-01-03T06:30:00Z", 1, "r2"),
        runOf("2027-01-03T06:30:00Z", 1, "r3"), runOf("2027-01-03T06:30:00Z", 1, "r2"),
        runOf("2027-01-03T06:30:00Z", 1, "r4"), runOf("2027-01-03T06:30:00Z", 1, "r5")},
       "2027-01-03 06:30:00 UTC",
       "1",
       "bt-referee r1, r2, r3, r4 and others",
       "o.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MatchReport report("A", "B", SprtSettings());
    for (size_t k = 0; k < c.runs.size(); k++) {
      GameRecord r = pairGame(static_cast<int>(k + 1), 0);
      r.match = testedMatch();
      r.matchGames = 8;
      r.run = c.runs[k];
      report.add(r);
    }
    const std::string html = report.html();
    EXPECT_EQ(rowValue(html, "tested", "dates"), c.dates);
    EXPECT_EQ(rowValue(html, "tested", "concurrency"), c.concurrency);
    EXPECT_EQ(rowValue(html, "tested", "referee"), c.referee);
    EXPECT_EQ(rowValue(html, "tested", "openings"),
              "40 openings from " + c.file +
                  ", digest 0123456789abcdef, random order; both games of a pair play one");
    // The match itself, the same in every case: from the records.
    EXPECT_EQ(rowValue(html, "tested", "command-0"), "./a {opening} --seed {seed}");
    EXPECT_EQ(rowValue(html, "tested", "command-1"), "./b &lt;x&gt; \\xff {opening}");
    EXPECT_EQ(rowValue(html, "tested", "games"), "8, in pairs with colours swapped");
    EXPECT_EQ(rowValue(html, "tested", "time-control"), "0.1 s a move");
    EXPECT_EQ(rowValue(html, "tested", "handshake"), "10 s for each engine&#39;s name");
    EXPECT_EQ(rowValue(html, "tested", "max-plies"),
              "1000 plies: a game still going then ends without result");
    EXPECT_EQ(rowValue(html, "tested", "seed"),
              "5, which decides the order of the openings and {seed} in the engines&#39; "
              "commands");
    EXPECT_EQ(rowValue(html, "tested", "tournament"), "(no row)");
  }
}

// Before any game the page says what the match is, from what the referee describes, and
// that the runs' facts are not known yet; the time control is the clock's when it has one.
TEST(RefereeHtmlReport, WhatWasTestedBeforeAnyGame) {
  const struct {
    ClockSettings clock;
    double moveTime;  // 0: none, the clock alone limits a move
    const char* control;
  } cases[] = {
      {ClockSettings(), 0.1, "0.1 s a move"},
      {{true, 60, 0.5, 0}, 0, "60+0.5 (a game clock: base+increment in seconds)"},
      {{true, 300, 0, 40},
       0,
       "40/300+0 (a game clock: base+increment in seconds, the base again after each 40 "
       "moves)"},
      {{true, 60, 0.5, 0},
       2.5,
       "60+0.5 (a game clock: base+increment in seconds), at most 2.5 s a move"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    MatchIdentity m = testedMatch();
    m.clock = c.clock;
    m.moveTime = c.moveTime;
    m.openingOrder = OpeningOrder::kSequential;
    MatchReport report("A", "B", SprtSettings());
    report.describe(m, 100);
    const std::string html = report.html();
    EXPECT_EQ(rowValue(html, "tested", "time-control"), c.control);
    EXPECT_EQ(rowValue(html, "tested", "games"), "100, in pairs with colours swapped");
    EXPECT_EQ(rowValue(html, "tested", "dates"), "not known yet: no game is recorded");
    EXPECT_EQ(rowValue(html, "tested", "referee"), "not known yet: no game is recorded");
    EXPECT_EQ(rowValue(html, "tested", "openings"),
              "40 openings from a file named once a game is recorded, digest 0123456789abcdef, "
              "sequential order; both games of a pair play one");
    EXPECT_EQ(rowValue(html, "tested", "seed"),
              "5, which decides {seed} in the engines&#39; commands");
  }
  MatchIdentity plain = testedMatch();
  plain.openingCount = 0;
  plain.seeded = false;
  MatchReport report("A", "B", SprtSettings());
  report.describe(plain, 2);
  const std::string html = report.html();
  EXPECT_EQ(rowValue(html, "tested", "openings"),
            "none: every game starts from the usual position");
  EXPECT_EQ(rowValue(html, "tested", "seed"), "none: no seed decides anything");
}

GameRecord tournamentGame(int g, const char* first, const char* second, int winnerSeat) {
  GameRecord r;
  r.game = g;
  r.names[0] = first;
  r.names[1] = second;
  r.winner = winnerSeat;
  r.termination = winnerSeat < 0 ? Termination::kPlyLimit : Termination::kFarRow;
  r.moves = {"MOVE a 2 TO a 3"};  // every game another: no duplicates counted
  r.moves.push_back(std::to_string(g));
  return r;
}

// `wins` games won by a and `losses` by b, a moving first in every other game.
void addGames(MatchReport& report, int& game, const char* a, const char* b, int wins, int losses) {
  for (int k = 0; k < wins + losses; k++) {
    const bool aFirst = game % 2 == 1;
    const bool aWins = k < wins;
    report.add(tournamentGame(++game, aFirst ? a : b, aFirst ? b : a, aWins == aFirst ? 0 : 1));
  }
}

// The ratings of a tournament and its crosstable. A beats B 3-1, B beats C 3-1 and A beats C
// 9-1: each score is the logistic model's at A = +400 log10 3 = +190.8, B = 0, C = -190.8
// (average 0), so those maximise the likelihood. The 95% intervals are 1.959964 standard
// errors from the pseudo-inverse of the information matrix (games n p (1 - p) per pairing,
// (ln 10 / 400)^2 per Elo^2), worked out apart: 177.0 for A and C, 185.3 for B.
TEST(RefereeHtmlReport, TournamentRatingsAndCrosstable) {
  MatchReport report(std::vector<std::string>{"A", "B", "C"}, SprtSettings());
  int game = 0;
  addGames(report, game, "A", "B", 3, 1);
  addGames(report, game, "B", "C", 3, 1);
  addGames(report, game, "A", "C", 9, 1);
  const std::string html = report.html();
  EXPECT_TRUE(contains(html, "<title>Tournament report: A, B, C</title>"));
  EXPECT_TRUE(contains(html, "<h1>Tournament report: A, B, C</h1>"));
  EXPECT_TRUE(contains(html,
                       "<tr data-engine=\"0\"><td>1</td><td>A</td><td>+190.8</td><td>[+13.9, "
                       "+367.8]</td><td>14</td><td>12/14 (85.7%)</td></tr>\n"
                       "<tr data-engine=\"1\"><td>2</td><td>B</td><td>0.0</td><td>[-185.3, "
                       "+185.3]</td><td>8</td><td>4/8 (50.0%)</td></tr>\n"
                       "<tr data-engine=\"2\"><td>3</td><td>C</td><td>-190.8</td><td>[-367.8, "
                       "-13.9]</td><td>14</td><td>2/14 (14.3%)</td></tr>\n"))
      << html.substr(html.find("<table id=\"ratings\""), 800);
  EXPECT_TRUE(contains(html,
                       "<tr data-engine=\"0\"><th>A</th><td class=\"self\"></td><td>3 - 1 (3/4)"
                       "</td><td>9 - 1 (9/10)</td></tr>\n"
                       "<tr data-engine=\"1\"><th>B</th><td>1 - 3 (1/4)</td><td class=\"self\">"
                       "</td><td>3 - 1 (3/4)</td></tr>\n"
                       "<tr data-engine=\"2\"><th>C</th><td>1 - 9 (1/10)</td><td>1 - 3 (1/4)</td>"
                       "<td class=\"self\"></td></tr>\n"))
      << html.substr(html.find("<table id=\"crosstable\""), 800);
  // The first engine's score, Elo and pairs say nothing of a tournament: left out, with
  // their plots and data; each engine keeps its time and memory plots.
  EXPECT_FALSE(contains(html, "data-key=\"score\""));
  EXPECT_FALSE(contains(html, "id=\"plots-section\""));
  EXPECT_FALSE(contains(html, "id=\"pairs-section\""));
  EXPECT_EQ(pageData(html, "pairs-data"), nullptr);
  EXPECT_EQ(countOf(html, "</script>"), 2);
  for (const char* plot : {"plot-time-0", "plot-time-1", "plot-time-2", "plot-memory-2"}) {
    EXPECT_TRUE(contains(html, std::string("<svg id=\"") + plot + "\"")) << plot;
  }
  EXPECT_TRUE(contains(html, "<th>Games finished</th><td>18</td>"));
  EXPECT_TRUE(contains(html, "<tr data-key=\"engine-2\"><th>C</th><td>2 wins;"));

  // A gauntlet of A against B and C: B and C never meet; a game without result counts half a
  // point to each side.
  MatchReport gauntlet(std::vector<std::string>{"A", "B", "C"}, SprtSettings());
  game = 0;
  addGames(gauntlet, game, "A", "B", 1, 1);
  gauntlet.add(tournamentGame(++game, "A", "B", -1));
  addGames(gauntlet, game, "A", "C", 2, 1);
  const std::string g = gauntlet.html();
  EXPECT_TRUE(contains(g,
                       "<tr data-engine=\"1\"><th>B</th><td>1 - 1, 1 without result (1.5/3)</td>"
                       "<td class=\"self\"></td><td class=\"none\"></td></tr>"))
      << g.substr(g.find("<table id=\"crosstable\""), 800);
  EXPECT_TRUE(contains(g, "<td>A</td><td>+"));
}

// The replay's data counts each game's book moves: the plies of its opening, which are the
// game's first (the game may end inside its opening), and none without one.
TEST(RefereeHtmlReport, ReplayDataCountsTheBookMoves) {
  const struct {
    Opening opening;
    std::vector<std::string> moves;
    size_t book;
  } cases[] = {
      {{}, {"MOVE b 2 TO b 3", "MOVE c 7 TO c 6"}, 0},
      {{"b2b3"}, {"MOVE b 2 TO b 3", "MOVE c 7 TO c 6"}, 1},
      {{"b2b3", "c7c6"}, {"MOVE b 2 TO b 3", "MOVE c 7 TO c 6", "MOVE b 3 TO b 4"}, 2},
      {{"b2b3", "c7c6", "b3b4"}, {"MOVE b 2 TO b 3"}, 1},
  };
  MatchReport report("A", "B", SprtSettings());
  int game = 0;
  for (const auto& c : cases) {
    GameRecord r = pairGame(++game, 0);
    r.opening = c.opening;
    r.moves = c.moves;
    r.moveMs.assign(c.moves.size(), 1);
    report.add(r);
  }
  const nlohmann::json games = pageData(report.html(), "match-data");
  ASSERT_EQ(games.size(), std::size(cases));
  for (size_t k = 0; k < games.size(); k++) EXPECT_EQ(games[k]["book"], cases[k].book) << k;
}

// The page of a running match reloads itself and says so with the time it was made; the
// last page neither, and is otherwise the same page. The policy is the same in both.
TEST(RefereeHtmlReport, RefreshWhileRunningOnly) {
  MatchReport report("A", "B", SprtSettings());
  report.describe(testedMatch(), 4);
  report.add(pairGame(1, 0));
  const std::string running = report.html(MatchReport::Page::kRunning);
  const std::string last = report.html(MatchReport::Page::kLast);
  const std::string refresh = "<meta http-equiv=\"refresh\" content=\"10\">";
  EXPECT_EQ(countOf(running, refresh), 1);
  EXPECT_LT(running.find(refresh), running.find("</head>"));
  EXPECT_FALSE(contains(last, "http-equiv=\"refresh\""));
  EXPECT_TRUE(contains(running,
                       "<p id=\"status\" data-running=\"true\">The match is running: 1 of the 4 "
                       "games of the match recorded when this page was made, 20"))
      << running.substr(running.find("<h1>"), 400);
  EXPECT_TRUE(contains(running, " UTC; it reloads itself every 10 s.</p>"));
  EXPECT_TRUE(contains(last,
                       "<p id=\"status\" data-running=\"false\">The match is not running: 1 of "
                       "the 4 games of the match recorded; this page is final and does not "
                       "reload.</p>"));
  const auto policy = [](const std::string& html) {
    const size_t at = html.find("<meta http-equiv=\"Content-Security-Policy\"");
    return html.substr(at, html.find('>', at) - at);
  };
  EXPECT_EQ(policy(running), policy(last));
  // The rest is the same page.
  const auto body = [](const std::string& html) { return html.substr(html.find("</p>")); };
  EXPECT_EQ(body(running), body(last));
}

// The referee's writer: the pages it writes while the match runs reload themselves, the
// ones after finish() do not.
TEST(RefereeHtmlReport, WriterRefreshesUntilTheMatchEnds) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/report.html";
  ReportWriter writer(path, testedMatch(), 2, SprtSettings());
  std::string error;
  ASSERT_TRUE(writer.write(error)) << error;
  EXPECT_TRUE(contains(readFile(path), "<meta http-equiv=\"refresh\""));
  EXPECT_TRUE(contains(readFile(path), "The match is running: 0 of the 2 games"));
  writer.add(pairGame(1, 0));
  writer.finish();
  ASSERT_TRUE(writer.write(error)) << error;
  const std::string html = readFile(path);
  EXPECT_FALSE(contains(html, "http-equiv=\"refresh\""));
  EXPECT_TRUE(contains(html, "The match is not running: 1 of the 2 games"));
  EXPECT_EQ(rowValue(html, "tested", "command-0"), "./a {opening} --seed {seed}");
}

// The page's stylesheet and script are the files of tools/referee/report/, byte for byte, and
// the pair charts wait hidden for the script.
TEST(RefereeHtmlReport, CarriesTheStyleAndScriptFiles) {
  MatchResults results;
  results.names = {"A", "B"};
  const std::string html = html_report(results, SprtSettings());
  const std::string dir = std::string(BT_SOURCE_DIR) + "/tools/referee/report/";
  const std::string style = readFile(dir + "report.css"), script = readFile(dir + "report.js");
  ASSERT_FALSE(style.empty());
  ASSERT_FALSE(script.empty());
  EXPECT_TRUE(contains(html, "<style>" + style + "</style>"));
  EXPECT_TRUE(contains(html, "<script>" + script + "</script>"));
  EXPECT_TRUE(contains(html, "<section id=\"pairs-section\" hidden>"));
}

TEST(RefereeHtmlReport, WrittenWholeOrNotAtAll) {
  const std::string dir = makeTempDir();
  MatchResults results;
  results.names = {"A", "B"};
  std::string error;
  const std::string path = dir + "/report.html";
  { std::ofstream(path) << "old"; }
  ASSERT_TRUE(write_report_text(path, html_report(results, SprtSettings()), error)) << error;
  EXPECT_EQ(readFile(path), html_report(results, SprtSettings()));
  EXPECT_EQ(entries(dir), std::set<std::string>{"report.html"});

  EXPECT_FALSE(
      write_report_text(dir + "/no/such/dir/r.html", html_report(results, SprtSettings()), error));
  EXPECT_NE(error.find("cannot write the report '" + dir + "/no/such/dir/r.html': No such file"),
            std::string::npos)
      << error;
  // A directory in the way: the text is written beside it, the rename fails, nothing is left.
  mkdir((dir + "/taken").c_str(), 0755);
  mkdir((dir + "/taken/x").c_str(), 0755);
  EXPECT_FALSE(write_report_text(dir + "/taken", html_report(results, SprtSettings()), error));
  EXPECT_NE(error.find("cannot write the report"), std::string::npos) << error;
  EXPECT_EQ(entries(dir), (std::set<std::string>{"report.html", "taken"}));
}

// Four games, rated every three.
std::vector<std::string> matchArgs(const std::string& dir) {
  std::vector<std::string> args = baselineMatchArgs(dir, "4");
  args.insert(args.end(), {"--rating-interval", "3"});
  return args;
}

// A round robin of three bt-baseline engines, one round (six games), two at a time, from the
// two openings of dir/o.txt.
std::vector<std::string> tournamentArgs(const std::string& dir) {
  { std::ofstream(dir + "/o.txt") << "f2e3 c7d6\nb2b3 g7g6\n"; }
  const std::string base = binPath("bt-baseline");
  return {"--rounds",
          "1",
          "--concurrency",
          "2",
          "--openings",
          dir + "/o.txt",
          "--engine",
          "name=G",
          "cmd=" + base + " {name} --policy greedy --opening {opening}",
          "--engine",
          "name=R1",
          "cmd=" + base + " {name} --seed 3 --opening {opening}",
          "--engine",
          "name=R2",
          "cmd=" + base + " {name} --seed 4 --opening {opening}",
          "--results",
          dir + "/results.jsonl",
          "--stderr-dir",
          dir + "/logs"};
}

// The referee's last report and bt-report's of the same records are one file, for a match and
// for a tournament: neither reloads, and what was tested comes from the records alone, the
// facts of the run that played the games included.
TEST(RefereeHtmlReport, RefereeAndReportWriteTheSameReport) {
  const ProgramRun version = runProgram("bt-referee", {"--version"}, makeTempDir(), 60.0);
  ASSERT_EQ(version.status, 0);
  const std::string referee = version.out.substr(0, version.out.find('\n'));
  const struct {
    const char* what;
    std::function<std::vector<std::string>(const std::string&)> args;
    int games;
    std::string concurrency, openings;
  } cases[] = {
      {"match", matchArgs, 4, "1", "none: every game starts from the usual position"},
      {"tournament", tournamentArgs, 6, "2", "2 openings from @/o.txt, digest "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = makeTempDir();
    std::vector<std::string> args = c.args(dir);
    args.insert(args.end(), {"--report", dir + "/match.html"});
    const ProgramRun match = runProgram("bt-referee", args, dir, 120.0);
    ASSERT_EQ(match.status, 0) << match.err;
    const std::string html = readFile(dir + "/match.html");
    EXPECT_EQ(countOf(html, "<tr data-index="), c.games);
    const ProgramRun report =
        runProgram("bt-report", {dir + "/results.jsonl", "-o", dir + "/again.html"}, dir, 60.0);
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(readFile(dir + "/again.html"), html);
    EXPECT_FALSE(contains(html, "http-equiv=\"refresh\""));
    EXPECT_TRUE(contains(
        html, "<p id=\"status\" data-running=\"false\">The match is not running: " +
                  std::to_string(c.games) + " of the " + std::to_string(c.games) + " games"));
    // The records say when each game started; the page, the first and the last start.
    std::vector<std::string> starts;
    std::istringstream lines(readFile(dir + "/results.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json run = nlohmann::json::parse(line)["run"];
      starts.push_back(run["started"].get<std::string>());
      EXPECT_EQ("bt-referee " + run["referee"].get<std::string>(), referee);
    }
    ASSERT_EQ(starts.size(), static_cast<size_t>(c.games));
    std::sort(starts.begin(), starts.end());
    const auto shown = [](const std::string& t) {
      return t.substr(0, 10) + " " + t.substr(11, 8) + " UTC";
    };
    EXPECT_EQ(rowValue(html, "tested", "dates"),
              starts.front() == starts.back()
                  ? shown(starts.front())
                  : "the first game started " + shown(starts.front()) + ", the last game started " +
                        shown(starts.back()));
    EXPECT_EQ(rowValue(html, "tested", "referee"), referee);
    EXPECT_EQ(rowValue(html, "tested", "concurrency"), c.concurrency);
    std::string openings = c.openings;
    if (openings[0] != 'n') openings.replace(openings.find('@'), 1, dir);
    EXPECT_EQ(rowValue(html, "tested", "openings").substr(0, openings.size()), openings);
  }
}

// The referee's report is read from the records files: resumed from another file, it holds
// the games of both, the same as bt-report makes of the two.
TEST(RefereeHtmlReport, ResumedMatchReportHoldsBothFiles) {
  const std::string dir = makeTempDir();
  std::vector<std::string> args = matchArgs(dir);
  ASSERT_EQ(runProgram("bt-referee", args, dir, 120.0).status, 0);
  std::rename((dir + "/results.jsonl").c_str(), (dir + "/earlier.jsonl").c_str());
  args[1] = "7";
  args.insert(args.end(), {"--resume", dir + "/earlier.jsonl", "--report", dir + "/match.html"});
  const ProgramRun match = runProgram("bt-referee", args, dir, 120.0);
  ASSERT_EQ(match.status, 0) << match.err;
  const std::string html = readFile(dir + "/match.html");
  EXPECT_EQ(countOf(html, "<tr data-index="), 7);
  const ProgramRun report = runProgram(
      "bt-report", {dir + "/earlier.jsonl", dir + "/results.jsonl", "-o", dir + "/again.html"}, dir,
      60.0);
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(readFile(dir + "/again.html"), html);
}

TEST(RefereeHtmlReport, UnwritableReportStopsBeforeAnyGame) {
  const std::string dir = makeTempDir();
  std::vector<std::string> args = matchArgs(dir);
  args.insert(args.end(), {"--report", dir + "/missing/match.html"});
  const ProgramRun match = runProgram("bt-referee", args, dir, 60.0);
  EXPECT_EQ(match.status, 2);
  EXPECT_NE(match.err.find("cannot write the report"), std::string::npos) << match.err;
  EXPECT_EQ(match.out.find("Started game"), std::string::npos) << match.out;

  // Nothing was played, so nothing was recorded either.
  EXPECT_EQ(readFile(dir + "/results.jsonl"), "");

  ASSERT_EQ(runProgram("bt-referee", matchArgs(dir), dir, 120.0).status, 0);
  const ProgramRun report =
      runProgram("bt-report", {dir + "/results.jsonl", "-o", dir + "/missing/r.html"}, dir, 60.0);
  EXPECT_EQ(report.status, 1);
  EXPECT_NE(report.err.find("bt-report: cannot write the report"), std::string::npos) << report.err;
  EXPECT_NE(report.out.find("Summary:"), std::string::npos) << report.out;
}

// A finished four-game match in dir/results.jsonl.
std::string playedMatch(const std::string& dir) {
  const ProgramRun match = runProgram("bt-referee", matchArgs(dir), dir, 120.0);
  EXPECT_EQ(match.status, 0) << match.err;
  return dir + "/results.jsonl";
}

// The referee's options for the match of matchArgs, resumed or continued elsewhere.
std::vector<std::string> refereeArgs(const std::string& dir, const std::vector<std::string>& more) {
  std::vector<std::string> args = matchArgs(dir);
  args[1] = "6";
  args.erase(args.begin() + 8, args.begin() + 10);  // --results, set by the case
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A report written over the records it is made from would leave no records: whatever the
// name it is given under, the same file is refused before a game is played or a line printed.
TEST(RefereeHtmlReport, ReportNeverReplacesItsInputs) {
  struct Case {
    const char* program;
    std::vector<std::string> args;  // in the case's directory; "@" stands for it
  };
  const Case cases[] = {
      {"bt-report", {"@/results.jsonl", "-o", "@/results.jsonl"}},
      {"bt-report", {"@/results.jsonl", "-o", "@/./link.jsonl"}},
      {"bt-report", {"@/results.jsonl", "-o", "@/hard.jsonl"}},
      {"bt-referee",
       {"--resume", "@/results.jsonl", "--results", "@/results.jsonl", "--report",
        "@/results.jsonl"}},
      {"bt-referee",
       {"--resume", "@/results.jsonl", "--results", "@/next.jsonl", "--report", "@/link.jsonl"}},
      // A new results file is known by its identity as well.
      {"bt-referee", {"--results", "@/next.jsonl", "--report", "@/./next.jsonl"}},
  };
  for (const Case& c : cases) {
    const std::string dir = makeTempDir();
    const std::string results = playedMatch(dir);
    ASSERT_EQ(symlink(results.c_str(), (dir + "/link.jsonl").c_str()), 0);
    ASSERT_EQ(link(results.c_str(), (dir + "/hard.jsonl").c_str()), 0);
    const std::string before = readFile(results);
    std::vector<std::string> args;
    for (std::string a : c.args) args.push_back(a[0] == '@' ? dir + a.substr(1) : a);
    if (c.program == std::string("bt-referee")) args = refereeArgs(dir, args);
    SCOPED_TRACE(c.program + (" " + args.back()));
    const ProgramRun r = runProgram(c.program, args, dir, 60.0);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "give it another name")) << r.err;
    EXPECT_FALSE(contains(r.out, "Started game")) << r.out;
    EXPECT_FALSE(contains(r.out, "Summary:")) << r.out;
    EXPECT_EQ(readFile(results), before);
    EXPECT_EQ(readFile(dir + "/next.jsonl"), "");
  }
}

// Reads a FIFO for as long as it lives, as one reader that never goes away: the writer may
// open and close it as often as it likes.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK)), thread_([this] { run(); }) {}
  ~FifoReader() { text(); }
  // What was read, once the writer is done.
  const std::string& text() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      close(fd_);
    }
    return text_;
  }

 private:
  void run() {
    for (;;) {
      pollfd p = {fd_, POLLIN, 0};
      const bool done = stop_;
      if (poll(&p, 1, 50) > 0) {
        char buffer[65536];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) text_.append(buffer, static_cast<size_t>(n));
      } else if (done) {
        return;
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::string text_;
  std::thread thread_;
};

bool isFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A FIFO at the report's path is written into, never replaced by a file; one that nobody
// reads is refused before anything is played.
TEST(RefereeHtmlReport, FifoIsWrittenIntoNotReplaced) {
  struct Case {
    const char* program;
    bool reader;
    int status;
  };
  const Case cases[] = {
      {"bt-report", true, 0},
      {"bt-referee", true, 0},
      {"bt-report", false, 1},
      {"bt-referee", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.reader ? " with a reader" : " without a reader"));
    const std::string dir = makeTempDir();
    const std::string results = playedMatch(dir);
    const std::string fifo = dir + "/report.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::vector<std::string> args = {results, "-o", fifo};
    if (c.program == std::string("bt-referee")) {
      args = refereeArgs(dir, {"--resume", results, "--results", results, "--report", fifo});
    }
    std::unique_ptr<FifoReader> reader(c.reader ? new FifoReader(fifo) : nullptr);
    const ProgramRun r = runProgram(c.program, args, dir, 120.0);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(isFifo(fifo));
    if (c.reader) {
      const std::string& html = reader->text();
      EXPECT_TRUE(contains(html, "<!DOCTYPE html>")) << html.substr(0, 200);
      EXPECT_TRUE(contains(html, "<tr data-index=\"3\">"));
    } else {
      EXPECT_TRUE(
          contains(r.err, "cannot write the report '" + fifo + "': no process reads the FIFO"))
          << r.err;
      EXPECT_FALSE(contains(r.out, "Started game")) << r.out;
    }
  }
}

// The report is built and written beside the games, never in their way: with a reader of
// the report's FIFO that stops reading after the first report, the match still plays out to
// its summary, and the last report follows once the reader reads again.
TEST(RefereeHtmlReport, StalledReportHoldsUpNoGame) {
  const std::string dir = makeTempDir();
  const std::string fifo = dir + "/report.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // A pipe smaller than one report: a write waits until the reader takes it.
  fcntl(fd, F_SETPIPE_SZ, 4096);
  std::vector<std::string> args = {binPath("bt-referee")};
  const std::vector<std::string> match = matchArgs(dir);
  args.insert(args.end(), match.begin(), match.end());
  args.back() = "1";  // --rating-interval: a report after every game
  args.insert(args.end(), {"--report", fifo});
  ChildProcess child(args, dir);
  std::string first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!contains(first, "</html>\n") && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    char buffer[4096];
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) first.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_TRUE(contains(first, "</html>\n"));
  EXPECT_TRUE(contains(first, "0 games recorded")) << first.substr(0, 600);
  // Written while the match runs: it reloads itself, and says so.
  EXPECT_TRUE(contains(first, "<meta http-equiv=\"refresh\" content=\"10\">"));
  EXPECT_TRUE(contains(first, "The match is running: 0 of the 4 games of the match recorded"));
  bool summary = false;
  for (std::string line; !summary && child.readLine(line, 30.0);) summary = line == "Summary:";
  EXPECT_TRUE(summary) << "the games waited for the report";
  FifoReader reader(fifo);
  close(fd);
  child.readAll(60.0);
  EXPECT_EQ(child.wait(60.0), 0) << child.readStderr();
  EXPECT_TRUE(contains(reader.text(), "<tr data-index=\"3\">"));
}

// The file the report is first written to is a new one: a link planted under a name it could
// have leads nowhere.
TEST(RefereeHtmlReport, PlantedLinkBesideTheReportIsNotFollowed) {
  for (const char* program : {"bt-report", "bt-referee"}) {
    SCOPED_TRACE(program);
    const std::string dir = makeTempDir();
    const std::string results = playedMatch(dir);
    const std::string report = dir + "/report.html";
    { std::ofstream(dir + "/victim") << "keep"; }
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (report + ".part").c_str()), 0);
    std::vector<std::string> args = {results, "-o", report};
    if (program == std::string("bt-referee")) {
      args = refereeArgs(dir, {"--resume", results, "--results", results, "--report", report});
    }
    const ProgramRun r = runProgram(program, args, dir, 120.0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(dir + "/victim"), "keep");
    struct stat st;
    ASSERT_EQ(lstat(report.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(contains(readFile(report), "<tr data-index=\"3\">"));
  }
}

}  // namespace

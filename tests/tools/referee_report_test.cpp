// bt-report: the summary of results files merged by game number, the same as the referee's
// own; the refusals of files that do not make one match (other matches, games recorded more
// than once, records that do not fit), with the places named; missing games by number.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/records.h"
#include "tools/referee/results.h"

namespace {

// Game g between A and B; A moves first in odd games.
GameRecord game(int g, const char* winner, Termination t = Termination::kFarRow) {
  GameRecord r;
  r.game = g;
  r.names[0] = g % 2 == 1 ? "A" : "B";
  r.names[1] = g % 2 == 1 ? "B" : "A";
  r.winner = winner == nullptr ? -1 : r.names[0] == winner ? 0 : 1;
  r.termination = t;
  r.moves = {"MOVE a 2 TO a 3", "MOVE b 7 TO b 6",
             g % 2 == 1 ? "MOVE c 2 TO c 3" : "MOVE d 2 TO d 3"};
  r.moveMs = {5, 7, 9};
  r.match.names[0] = "A";
  r.match.names[1] = "B";
  r.match.commands[0] = "./a";
  r.match.commands[1] = "./b";
  r.match.moveTime = 5;
  r.match.handshakeTime = 5;
  r.match.maxPlies = 1000;
  r.matchGames = 4;
  return r;
}

std::string writeFile(const std::string& dir, const std::string& name,
                      const std::vector<GameRecord>& records, const std::string& extra = "") {
  const std::string path = dir + "/" + name;
  std::ofstream out(path);
  for (const GameRecord& r : records) out << record_to_json(r) << "\n";
  out << extra;
  return path;
}

// A wins games 1 and 2 (the second on time), B wins game 3, game 4 reaches the ply cap.
// Expected figures by hand: s = 2/3, Elo = -400 log10(1/s - 1) = 120.4; the interval's upper
// end passes 1 (inf), its lower end is s - 1.96 sqrt(s(1-s)/3) = 0.1332, Elo -325.3; LOS =
// (1 + erf(1 / sqrt(6))) / 2 = 71.8 %. Games 3 and 4 repeat the moves and colours of 1 and 2.
const char kExpected[] =
    "Summary:\n"
    "Score of A vs B: 2 - 1  [0.667] 3\n"
    "Elo difference: 120.4 +/- inf, LOS: 71.8 %\n"
    "Elo 95% interval: [-325.3, inf]\n"
    "A: 2 wins, 1 losses; moving first 1 - 1, moving second 1 - 0; losses by forfeit: none\n"
    "B: 1 wins, 2 losses; moving first 0 - 1, moving second 1 - 1; losses by forfeit: time 1\n"
    "Games finished: 4, without result: 1\n"
    "Duplicate games (same moves as an earlier game with the same colours): 2\n";

TEST(RefereeReport, MergedFilesGiveOneSummary) {
  const std::string dir = makeTempDir();
  const std::string a = writeFile(dir, "a.jsonl", {game(3, "B"), game(1, "A")});
  const std::string b = writeFile(dir, "b.jsonl", {game(4, nullptr, Termination::kPlyLimit)}, "\n");
  const std::string c = writeFile(dir, "c.jsonl", {game(2, "A", Termination::kTime)});
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{a, b, c}, std::vector<std::string>{c, b, a}}) {
    const ProgramRun r = runProgram("bt-report", files, dir, 30.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kExpected);
    EXPECT_EQ(r.err, "");
  }
  // The SPRT line for the bounds of the match: LLR = 2 ln(s1/s0) + ln((1-s1)/(1-s0)) with
  // s0 = 0.5, s1 = 1 / (1 + 10^(-10/400)): 0.028; bounds ln(0.05/0.95) = -2.944.
  std::vector<GameRecord> tested = {game(1, "A"), game(2, "A", Termination::kTime), game(3, "B"),
                                    game(4, nullptr, Termination::kPlyLimit)};
  for (GameRecord& g : tested) g.match.sprt = {true, 0, 10, 0.05, 0.05};
  const ProgramRun s = runProgram("bt-report", {writeFile(dir, "sprt.jsonl", tested)}, dir, 30.0);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("SPRT (elo0=0 elo1=10 alpha=0.05 beta=0.05): LLR 0.028, bounds [-2.944, "
                       "2.944]: no decision\n"),
            std::string::npos)
      << s.out;

  MatchResults results;
  std::string error;
  ASSERT_TRUE(load_results({c, a, b}, results, error)) << error;
  ASSERT_EQ(results.games.size(), 4u);
  EXPECT_EQ(results.names[0], "A");
  EXPECT_EQ(results.origins, (std::vector<std::string>{a + ":2", c + ":1", a + ":1", b + ":1"}));
}

TEST(RefereeReport, RefusalsTable) {
  const std::string dir = makeTempDir();
  const std::string one = writeFile(dir, "one.jsonl", {game(1, "A"), game(2, "B")});
  const std::string again = writeFile(dir, "again.jsonl", {game(2, "A")});
  GameRecord stranger = game(3, "A");
  stranger.names[1] = "C";
  const std::string other = writeFile(dir, "other.jsonl", {stranger});
  const std::string cut =
      writeFile(dir, "cut.jsonl", {game(3, "A")}, record_to_json(game(4, "A")).substr(0, 50));
  const std::string empty = writeFile(dir, "empty.jsonl", {}, "\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{one, again}, 2, "game 2 is recorded twice: " + one + ":2 and " + again + ":1"},
      {{one, other}, 2, other + ":1: game 3 is between A and C, not A and B"},
      {{one, cut}, 2, cut + ":2: not a game record"},
      {{one, dir + "/missing.jsonl"}, 2, "cannot read '" + dir + "/missing.jsonl'"},
      {{empty}, 1, "no game records"},
      {{}, 2, "RESULTS is required"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = runProgram("bt-report", c.args, dir, 30.0);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err.rfind("bt-report: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.message;
  }
}

// The referee's own end of match and bt-report over its results print the same summary.
TEST(RefereeReport, SameSummaryAsTheReferee) {
  const std::string dir = makeTempDir();
  const std::string base = binPath("bt-baseline");
  const ProgramRun match =
      runProgram("bt-referee",
                 {"--games", "4", "--engine", "name=Greedy",
                  "cmd=" + base + " {name} --policy greedy --seed 3", "--engine", "name=Random",
                  "cmd=" + base + " {name} --seed 4", "--results", dir + "/results.jsonl",
                  "--stderr-dir", dir + "/logs"},
                 dir, 120.0);
  ASSERT_EQ(match.status, 0) << match.err;
  const size_t at = match.out.find("Summary:\n");
  ASSERT_NE(at, std::string::npos) << match.out;
  const ProgramRun report = runProgram("bt-report", {dir + "/results.jsonl"}, dir, 30.0);
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, match.out.substr(at));
}

TEST(RefereeReport, FilesOfOtherMatchesAreRefused) {
  const struct {
    std::function<void(GameRecord&)> change;
    const char* message;
  } cases[] = {
      {[](GameRecord& r) { r.match.moveTime = 2.5; }, "the move time is 2.5 s, not 5 s"},
      {[](GameRecord& r) { r.match.handshakeTime = 3; }, "the handshake time is 3 s, not 5 s"},
      {[](GameRecord& r) { r.match.maxPlies = 200; }, "the ply cap is 200, not 1000"},
      {[](GameRecord& r) { r.match.commands[1] = "./b --seed 4"; },
       "the command of B is './b --seed 4', not './b'"},
      {[](GameRecord& r) { r.match.sprt.enabled = true; },
       "the SPRT is elo0=0 elo1=10 alpha=0.05 beta=0.05, not off"},
      {[](GameRecord& r) { std::swap(r.match.names[0], r.match.names[1]); },
       "the engines are B and A, not A and B"},
  };
  for (const auto& c : cases) {
    const std::string dir = makeTempDir();
    GameRecord other = game(3, "A");
    c.change(other);
    const std::string first = writeFile(dir, "first.jsonl", {game(1, "A"), game(2, "B")});
    const std::string second = writeFile(dir, "second.jsonl", {game(4, "B"), other});
    MatchResults results;
    std::string error;
    EXPECT_FALSE(load_results({first, second}, results, error));
    EXPECT_EQ(error,
              second + ":2: game 3 belongs to another match than " + first + ":1: " + c.message);
    EXPECT_TRUE(results.games.empty());
    // The program says the same and prints no summary.
    const ProgramRun r = runProgram("bt-report", {first, second}, dir, 30.0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "bt-report: " + error + "\n");
    EXPECT_EQ(r.out, "");
  }
  // Colours the other way round than the match's schedule.
  const std::string dir = makeTempDir();
  GameRecord swapped = game(2, "A");
  std::swap(swapped.names[0], swapped.names[1]);
  swapped.winner = 1 - swapped.winner;
  MatchResults results;
  std::string error;
  EXPECT_FALSE(load_results({writeFile(dir, "r.jsonl", {game(1, "A"), swapped})}, results, error));
  EXPECT_EQ(error, dir + "/r.jsonl:2: game 2 has A moving first; in this match B does");
}

TEST(RefereeReport, GamesRecordedMoreThanOnceAreNamed) {
  const std::string dir = makeTempDir();
  const std::string a = writeFile(dir, "a", {game(1, "A"), game(2, "B"), game(3, "A")});
  const std::string b = writeFile(dir, "b", {game(3, "B"), game(4, "A"), game(2, "A")});
  const std::string c = writeFile(dir, "c", {game(2, "B")});
  MatchResults results;
  std::string error;
  EXPECT_FALSE(load_results({a, b, c}, results, error));
  EXPECT_EQ(error,
            "2 games are recorded more than once: 2-3\n"
            "game 2 is recorded 3 times: " +
                a + ":2, " + b + ":3 and " + c + ":1\ngame 3 is recorded twice: " + a + ":3 and " +
                b + ":1");
  // A shard given twice: every game of it.
  EXPECT_FALSE(load_results({a, a}, results, error));
  EXPECT_EQ(error.substr(0, error.find('\n')), "3 games are recorded more than once: 1-3");
  const ProgramRun r = runProgram("bt-report", {"a", "b", "c"}, dir, 30.0);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "bt-report: 2 games are recorded more than once: 2-3\n"
            "bt-report: game 2 is recorded 3 times: a:2, b:3 and c:1\n"
            "bt-report: game 3 is recorded twice: a:3 and b:1\n");
}

TEST(RefereeReport, MissingGamesAreNamedByNumber) {
  const std::string dir = makeTempDir();
  // Shards of a 12-game match beside a run that said 4 games: the match has 12.
  std::vector<GameRecord> shard = {game(1, "A"), game(2, "B"), game(9, "A")};
  for (GameRecord& g : shard) g.matchGames = 12;
  const std::string a = writeFile(dir, "a", shard);
  const std::string b = writeFile(dir, "b", {game(4, "A")});
  MatchResults results;
  std::string error;
  ASSERT_TRUE(load_results({a, b}, results, error)) << error;
  EXPECT_EQ(results.matchGames, 12);
  const std::vector<std::pair<int, int>> expected = {{3, 3}, {5, 8}, {10, 12}};
  EXPECT_EQ(missing_games(results), expected);
  EXPECT_EQ(format_game_ranges(expected), "3, 5-8, 10-12");
  EXPECT_EQ(format_game_ranges(expected, 2), "3, 5-8, and 1 more ranges");

  // The summary of the games that are there, then the missing ones, with status 3.
  const ProgramRun r = runProgram("bt-report", {"a", "b"}, dir, 30.0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out.rfind("Summary:\nScore of A vs B: 3 - 1  [0.750] 4\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "bt-report: 8 of the 12 games of the match have no record: 3, 5-8, 10-12\n");
}

TEST(RefereeReport, SprtDecisionExcusesTheGamesNeverPlayed) {
  // With elo1 = 200 the upper bound ln(0.95 / 0.05) = 2.944 is crossed by eight straight
  // wins: each adds ln(s1 / s0) = ln(0.7597 / 0.5) = 0.418, and 8 * 0.418 = 3.35; seven give
  // 2.93, not yet.
  const std::string dir = makeTempDir();
  std::vector<GameRecord> records;
  for (int g = 1; g <= 8; g++) {
    GameRecord r = game(g, "A");
    r.matchGames = 100;
    r.match.sprt = {true, 0, 200, 0.05, 0.05};
    records.push_back(r);
  }
  MatchResults results;
  std::string error;
  ASSERT_TRUE(load_results({writeFile(dir, "eight", records)}, results, error)) << error;
  EXPECT_TRUE(sprt_decided(results));
  EXPECT_EQ(missing_games(results), (std::vector<std::pair<int, int>>{{9, 100}}));
  const ProgramRun r = runProgram("bt-report", {"eight"}, dir, 30.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "bt-report: 92 of the 100 games of the match have no record: 9-100 (the SPRT "
            "decided the match)\n");

  records.pop_back();
  ASSERT_TRUE(load_results({writeFile(dir, "seven", records)}, results, error)) << error;
  EXPECT_FALSE(sprt_decided(results));
  EXPECT_EQ(runProgram("bt-report", {"seven"}, dir, 30.0).status, 3);
}

}  // namespace

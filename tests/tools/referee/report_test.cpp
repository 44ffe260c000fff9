// bt-report: the summary of results files merged by game number, the same as the referee's
// own; the refusals of files that do not make one match (other matches, games recorded more
// than once, records that do not fit), with the places named; missing games by number; an
// SPRT decision that stands in the referee, bt-report, the report and a resume.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_cap.h"
#include "support/process.h"
#include "support/referee_fixtures.h"
#include "tools/referee/records.h"
#include "tools/referee/results.h"

namespace {

// Short games by hand: the first mover's a-pawn captures its way to a8 while the second
// mover shuffles on the king's side; the same with colours turned round, to a1.
const std::vector<std::string> kFirstWins = {
    "MOVE a 2 TO a 3", "MOVE h 7 TO h 6", "MOVE a 3 TO a 4", "MOVE h 6 TO h 5",
    "MOVE a 4 TO a 5", "MOVE h 5 TO h 4", "MOVE a 5 TO a 6", "MOVE g 7 TO g 6",
    "MOVE a 6 TO b 7", "MOVE g 6 TO g 5", "MOVE b 7 TO a 8"};
const std::vector<std::string> kSecondWins = {
    "MOVE h 2 TO h 3", "MOVE a 7 TO a 6", "MOVE h 3 TO h 4", "MOVE a 6 TO a 5",
    "MOVE h 4 TO h 5", "MOVE a 5 TO a 4", "MOVE g 2 TO g 3", "MOVE a 4 TO a 3",
    "MOVE g 3 TO g 4", "MOVE a 3 TO b 2", "MOVE g 4 TO g 5", "MOVE b 2 TO a 1"};

// Game g between A and B; A moves first in odd games. A far-row win plays one of the games
// above; a loss on time comes with the loser to move; a game without result is one where
// neither engine announced its name.
GameRecord game(int g, const char* winner, Termination t = Termination::kFarRow) {
  GameRecord r;
  r.game = g;
  r.names[0] = g % 2 == 1 ? "A" : "B";
  r.names[1] = g % 2 == 1 ? "B" : "A";
  r.winner = winner == nullptr ? -1 : r.names[0] == winner ? 0 : 1;
  r.termination = t;
  if (t == Termination::kFarRow) {
    r.moves = r.winner == 0 ? kFirstWins : kSecondWins;
  } else if (t == Termination::kTime) {
    r.moves = {"MOVE a 2 TO a 3", "MOVE b 7 TO b 6", "MOVE c 2 TO c 3", "MOVE d 7 TO d 6"};
    if (r.winner == 0) r.moves.pop_back();
  } else {
    r.detail = "neither engine announces its name";
  }
  r.moveMs.assign(r.moves.size(), 5);
  if (!r.moves.empty()) {
    r.announced[0] = r.names[0];
    r.announced[1] = r.names[1];
  }
  r.match = abMatch();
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

// A wins games 1 and 2 (the second on time), B wins game 3, game 4 has no result.
// Expected figures by hand: s = 2/3, Elo = -400 log10(1/s - 1) = 120.4; the interval's upper
// end passes 1 (inf), its lower end is s - 1.96 sqrt(s(1-s)/3) = 0.1332, Elo -325.3; LOS =
// (1 + erf(1 / sqrt(6))) / 2 = 71.8 %. No two games share their moves and colours.
// Pairs: games 1 and 2 score 2 for A, games 3 and 4 score 0 + 0.5. Per game 1 and 0.25: mean
// x = 0.625, Elo 88.7; variance (0.375^2 + 0.375^2) / 2 = 0.140625, x +- 1.96 sqrt(0.140625 / 2)
// = [0.1053, 1.145]: Elo -371.7 and inf.
const char kExpected[] =
    "Summary:\n"
    "Score of A vs B: 2 - 1  [0.667] 3\n"
    "Elo difference: 120.4 +/- inf, LOS: 71.8 %\n"
    "Elo 95% interval: [-325.3, inf]\n"
    "Ptnml(0-2): 0, 1, 0, 0, 1\n"
    "Elo (pairs): 88.7 +/- inf, 95% interval [-371.7, inf], 2 pairs\n"
    "A: 2 wins, 1 losses; moving first 1 - 1, moving second 1 - 0; losses by forfeit: none\n"
    "B: 1 wins, 2 losses; moving first 0 - 1, moving second 1 - 1; losses by forfeit: time 1\n"
    "Games finished: 4, without result: 1\n"
    "Duplicate games (same moves as an earlier game with the same colours): 0\n";

TEST(RefereeReport, MergedFilesGiveOneSummary) {
  const std::string dir = makeTempDir();
  const std::string a = writeFile(dir, "a.jsonl", {game(3, "B"), game(1, "A")});
  const std::string b = writeFile(dir, "b.jsonl", {game(4, nullptr, Termination::kAborted)}, "\n");
  const std::string c = writeFile(dir, "c.jsonl", {game(2, "A", Termination::kTime)});
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{a, b, c}, std::vector<std::string>{c, b, a}}) {
    const ProgramRun r = runProgram("bt-report", files, dir, 30.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kExpected);
    EXPECT_EQ(r.err, "");
  }
  // The SPRT line for the bounds of the match. Binomial: LLR = 2 ln(s1/s0) + ln((1-s1)/(1-s0))
  // with s0 = 0.5, s1 = 1 / (1 + 10^(-10/400)) = 0.514387: 0.028. Pentanomial: 2 pairs,
  // x = 0.625, var = 0.140625: 2 (s1-s0) (2x - s0 - s1) / (2 var) = 0.024. Bounds
  // ln(0.05/0.95) = -2.944.
  const struct {
    SprtModel model;
    const char* line;
  } sprtCases[] = {
      {SprtModel::kBinomial,
       "SPRT (elo0=0 elo1=10 alpha=0.05 beta=0.05 model=binomial): LLR 0.028, bounds [-2.944, "
       "2.944]: no decision\n"},
      {SprtModel::kPentanomial,
       "SPRT (elo0=0 elo1=10 alpha=0.05 beta=0.05 model=pentanomial): LLR 0.024, bounds "
       "[-2.944, 2.944]: no decision\n"},
  };
  for (const auto& sc : sprtCases) {
    std::vector<GameRecord> tested = {game(1, "A"), game(2, "A", Termination::kTime), game(3, "B"),
                                      game(4, nullptr, Termination::kAborted)};
    for (GameRecord& g : tested) g.match.sprt = {true, 0, 10, 0.05, 0.05, sc.model};
    const ProgramRun s = runProgram("bt-report", {writeFile(dir, "sprt.jsonl", tested)}, dir, 30.0);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find(sc.line), std::string::npos) << s.out;
  }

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
       "the SPRT is elo0=0 elo1=10 alpha=0.05 beta=0.05 model=pentanomial, not off"},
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
  GameRecord swapped = game(1, "A");
  swapped.game = 2;
  MatchResults results;
  std::string error;
  EXPECT_FALSE(load_results({writeFile(dir, "r.jsonl", {game(1, "A"), swapped})}, results, error));
  EXPECT_EQ(error, dir + "/r.jsonl:2: game 2 has A moving first; in this match B does");
}

// Records the referee would never write, each a change to game 1 (A first wins on the far
// row): bt-report and bt-referee --resume refuse them with the place and status 2, and what
// the file holds reaches the terminal only escaped.
TEST(RefereeReport, RecordsTheRefereeNeverWritesAreRefused) {
  const std::string hostile = "B\x1b]0;OWNED\x07\nGames finished: 999";
  const struct {
    std::function<void(GameRecord&)> change;
    const char* message;
  } cases[] = {
      {[&](GameRecord& r) { r.names[1] = r.match.names[1] = hostile; },
       "the match's engine name 'B\\x1b]0;OWNED\\x07\\x0aGames finished: 999' is not one word"},
      {[](GameRecord& r) {
         r.match.sprt = {true, 0, 10, 0.999, 0.999};
       },
       "the match's SPRT is not one the referee accepts: alpha and beta must lie "
       "strictly between 0 and 0.5"},
      {[](GameRecord& r) {
         r.match.sprt = {true, 10, 0, 0.05, 0.05};
       },
       "the match's SPRT is not one the referee accepts: elo1 must be greater than elo0 "
       "(both within +-2000)"},
      {[](GameRecord& r) { r.names[1] = r.match.names[1] = "A"; },
       "both engines of the match are called 'A'"},
      {[](GameRecord& r) { r.match.moveTime = 0; },
       "the move time and the handshake time must lie in (0, 1e6] seconds"},
      {[](GameRecord& r) { r.moves[2] = "MOVE a 3 TO a 5"; },
       "move 3 'MOVE a 3 TO a 5' is not a legal move line"},
      {[](GameRecord& r) { r.moves[2] = "MOVE  a 3 TO a 4"; },
       "move 3 'MOVE  a 3 TO a 4' is not a legal move line"},
      {[](GameRecord& r) {
         r.moves.push_back("MOVE h 4 TO h 3");
         r.moveMs.push_back(5);
       },
       "the game is over after move 11 of 12"},
      {[](GameRecord& r) {
         r.winner = -1;
         r.termination = Termination::kIllegalMove;
       },
       "the result * does not fit the termination illegal_move"},
      {[](GameRecord& r) { r.winner = 1; }, "the moves do not end in a far_row win for 0-1"},
      {[](GameRecord& r) { r.termination = Termination::kLastCapture; },
       "the moves do not end in a last_capture win for 1-0"},
      {[](GameRecord& r) {
         r.moves.pop_back();
         r.moveMs.pop_back();
         r.winner = 1;
         r.termination = Termination::kIllegalMove;
         r.detail = "MOVE b 7 TO a 8";
       },
       "the line 'MOVE b 7 TO a 8' does not make illegal_move"},
      {[](GameRecord& r) {
         r.moves.resize(2);
         r.moveMs.resize(2);
         r.termination = Termination::kTime;
         r.winner = 0;
       },
       "the loser by time is not the side to move"},
      {[](GameRecord& r) {
         r.moves.resize(2);
         r.moveMs.resize(2);
         r.termination = Termination::kPlyLimit;
         r.winner = -1;
       },
       "the game ends by ply_limit after 2 plies, not 1000"},
      {[](GameRecord& r) { r.moveMs[0] = 9223372036854775000LL; },
       "a move time of 9223372036854775000 ms exceeds the move time"},
      {[](GameRecord& r) { r.moveMs.pop_back(); }, "10 move times for 11 moves"},
      {[](GameRecord& r) { r.announced[1] = "A"; }, "both players announced 'A'"},
      {[](GameRecord& r) { r.announced[1] = "B\x1b[2J"; },
       "player 1 announced 'B\\x1b[2J', which is not one word"},
      {[](GameRecord& r) { r.announced[1] = ""; },
       "player 1 announced no name in a game ending far_row"},
  };
  for (const auto& c : cases) {
    const std::string dir = makeTempDir();
    GameRecord r = game(1, "A");
    c.change(r);
    const std::string path = writeFile(dir, "r.jsonl", {r});
    const ProgramRun report = runProgram("bt-report", {path, "-o", dir + "/r.html"}, dir, 30.0);
    EXPECT_EQ(report.status, 2) << c.message;
    EXPECT_EQ(report.err,
              "bt-report: " + path + ":1: not a record the referee writes: " + c.message + "\n")
        << report.err;
    EXPECT_EQ(report.out, "");
    EXPECT_EQ(report.err.find_first_of("\x1b\x07"), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir + "/r.html").good()) << c.message;
  }
  // The referee refuses to resume from such a file in the same words.
  const std::string dir = makeTempDir();
  GameRecord illegal = game(1, "A");
  illegal.moves[2] = "MOVE a 3 TO a 5";
  const std::string path = writeFile(dir, "r.jsonl", {illegal});
  const std::string base = binPath("bt-baseline");
  const ProgramRun resume =
      runProgram("bt-referee",
                 {"--games", "4", "--move-time", "5", "--handshake-time", "5", "--engine", "name=A",
                  "cmd=" + base, "--engine", "name=B", "cmd=" + base, "--resume", path,
                  "--stderr-dir", dir + "/logs"},
                 dir, 30.0);
  EXPECT_EQ(resume.status, 2);
  EXPECT_NE(
      resume.err.find(path + ":1: not a record the referee writes: move 3 'MOVE a 3 TO a 5' is "
                             "not a legal move line"),
      std::string::npos)
      << resume.err;
}

// Text of a file that is no record at all is quoted escaped too; a name the referee accepts
// but a terminal would act on (a C1 control) is shown escaped in the summary.
TEST(RefereeReport, FileTextReachesTheTerminalEscaped) {
  const std::string dir = makeTempDir();
  std::string line = record_to_json(game(1, "A"));
  line.replace(line.find("far_row"), 7, "\\u001b[31mred");
  const std::string bad = writeFile(dir, "bad.jsonl", {}, line + "\n");
  const ProgramRun refused = runProgram("bt-report", {bad}, dir, 30.0);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "bt-report: " + bad + ":1: not a game record: unknown termination '\\x1b[31mred'\n");

  GameRecord first = game(1, "A"), second = game(2, "A");
  for (GameRecord* r : {&first, &second}) {
    r->match.names[1] = "B\xc2\x9b";
    r->names[r->names[0] == "B" ? 0 : 1] = "B\xc2\x9b";
  }
  const std::string shown = writeFile(dir, "c1.jsonl", {first, second});
  const ProgramRun report = runProgram("bt-report", {shown}, dir, 30.0);
  EXPECT_EQ(report.status, 3) << report.err;  // games 3 and 4 are missing
  EXPECT_EQ(report.out.find("\xc2\x9b"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("Score of A vs B\\xc2\\x9b: 2 - 0"), std::string::npos) << report.out;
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
  // 2.93, not yet. Over pairs, all 2-0, each pair adds as much: sixteen games decide, fourteen
  // (or fifteen, the last pair incomplete) do not.
  const struct {
    SprtModel model;
    int decided, undecided;
  } cases[] = {{SprtModel::kBinomial, 8, 7}, {SprtModel::kPentanomial, 16, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(sprt_model_name(c.model));
    const std::string dir = makeTempDir();
    std::vector<GameRecord> records;
    for (int g = 1; g <= c.decided; g++) {
      GameRecord r = game(g, "A");
      r.matchGames = 100;
      r.match.sprt = {true, 0, 200, 0.05, 0.05, c.model};
      records.push_back(r);
    }
    MatchResults results;
    std::string error;
    ASSERT_TRUE(load_results({writeFile(dir, "decided", records)}, results, error)) << error;
    EXPECT_TRUE(sprt_decided(results));
    EXPECT_EQ(missing_games(results), (std::vector<std::pair<int, int>>{{c.decided + 1, 100}}));
    const ProgramRun r = runProgram("bt-report", {"decided"}, dir, 30.0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "bt-report: " + std::to_string(100 - c.decided) +
                         " of the 100 games of the match have no record: " +
                         std::to_string(c.decided + 1) + "-100 (the SPRT decided the match)\n");

    records.resize(static_cast<size_t>(c.undecided));
    ASSERT_TRUE(load_results({writeFile(dir, "undecided", records)}, results, error)) << error;
    EXPECT_FALSE(sprt_decided(results));
    EXPECT_EQ(runProgram("bt-report", {"undecided"}, dir, 30.0).status, 3);
  }
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The pair data of a report page.
nlohmann::json pairsData(const std::string& html) {
  const std::string open = "<script type=\"application/json\" id=\"pairs-data\">";
  const size_t from = html.find(open);
  if (from == std::string::npos) return nullptr;
  const size_t to = html.find("</script>", from);
  return nlohmann::json::parse(html.substr(from + open.size(), to - from - open.size()));
}

// A match whose SPRT decides while games are under way. Scripted engines, their plan keyed by
// each pair's opening, give A pairs 1 to P outright, but hold back the last of them until games
// of the next two pairs have begun; those go to B, and only once the deciding record is
// written. They are played out and recorded after the decision and would take the LLR back
// inside its bounds: the decision stands all the same, in the referee's running output and
// summary, bt-report's summary and status (from the records in any order), the report and its
// LLR line, and a resume, which plays nothing more.
TEST(RefereeReport, SprtDecisionStandsOverTheGamesPlayedOutAfterIt) {
  // With elo1 = 200 a won game adds ln(0.759747 / 0.5) = 0.418377 to the binomial LLR and a
  // lost one ln(0.240253 / 0.5) = -0.732915; under the pair model n pairs all 2-0 make
  // n 0.418377. The upper bound ln(0.95 / 0.05) = 2.944 is reached by the eighth win or the
  // eighth 2-0 pair: 3.347 (seven make 2.929).
  // Binomial, P = 4: game 8 brings the eighth win; with games 9-12 lost it would be
  // 3.347 - 4 (0.732915) = 0.415, no decision.
  // Pentanomial, P = 8: game 16 completes the eighth pair; with pairs 9 and 10 lost 0-2,
  // Ptnml 2, 0, 0, 0, 8: x = 0.8, var = 0.16, 10 (0.259747) (1.6 - 1.259747) / 0.32 = 2.762,
  // no decision.
  const struct {
    const char* model;
    int pairs;  // P, won by A; the last one decides
  } cases[] = {{"binomial", 4}, {"pentanomial", 8}};
  const char* firstMoves[] = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3",
                              "g2g3", "h2h3", "a2b3", "b2a3", "b2c3", "c2b3"};
  const std::string engine =
      std::string(BT_SOURCE_DIR) + "/tests/tools/referee/fake_engines/scripted_engine.sh";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string dir = makeTempDir();
    const std::string results = dir + "/results.jsonl";
    const int decider = 2 * c.pairs;  // the game that completes pair P
    const int played = decider + 4;   // and the four games of the next two pairs
    std::ofstream openings(dir + "/openings.txt"), plan(dir + "/plan");
    for (int k = 1; k <= c.pairs + 2; k++) {
      const std::string o = firstMoves[k - 1];
      openings << o << "\n";
      if (k < c.pairs) {
        plan << o << " A B -\n" << o << " B B -\n";
      } else if (k == c.pairs) {
        plan << o << " A B - " << dir << "/next\n";
        plan << o << " B B - " << results << "#" << decider - 1 << " " << dir << "/after\n";
      } else {
        const std::string mark = dir + (k == c.pairs + 1 ? "/next" : "/after");
        for (const char* first : {"A", "B"}) {
          plan << o << " " << first << " A " << mark << " " << results << "#" << decider << "\n";
        }
      }
    }
    openings.close();
    plan.close();
    const std::string cmd = "cmd=/bin/sh " + engine + " {name} {opening} " + dir + "/plan";
    const std::vector<std::string> match = {"--games",
                                            "40",
                                            "--concurrency",
                                            "4",
                                            "--move-time",
                                            "60",
                                            "--sprt",
                                            "elo0=0",
                                            "elo1=200",
                                            std::string("model=") + c.model,
                                            "--openings",
                                            dir + "/openings.txt",
                                            "--engine",
                                            "name=A",
                                            cmd,
                                            "--engine",
                                            "name=B",
                                            cmd,
                                            "--stderr-dir",
                                            dir + "/logs"};
    std::vector<std::string> args = match;
    args.insert(args.end(), {"--results", results, "--report", dir + "/report.html"});
    const ProgramRun run = runProgram("bt-referee", args, dir, 120.0);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string decision =
        "H1 accepted at game " + std::to_string(decider) + " (LLR 3.347, bounds [-2.944, 2.944])";
    EXPECT_TRUE(contains(run.out, "SPRT: " + decision + "; no new pair starts")) << run.out;

    // Every game started is recorded, the decider as the one counted when the test decided.
    std::vector<std::string> lines;
    std::set<int> numbers;
    {
      std::istringstream in(readFile(results));
      for (std::string line; std::getline(in, line);) {
        GameRecord r;
        std::string error;
        ASSERT_TRUE(record_from_json(line, r, error)) << error;
        numbers.insert(r.game);
        if (r.game == decider) {
          EXPECT_EQ(r.counted, decider);
        } else if (r.game > decider) {
          EXPECT_GT(r.counted, decider) << r.game;
        }
        lines.push_back(line);
      }
    }
    EXPECT_EQ(lines.size(), static_cast<size_t>(played)) << run.out;
    EXPECT_EQ(numbers.size(), static_cast<size_t>(played));
    EXPECT_EQ(*numbers.rbegin(), played);

    const size_t at = run.out.find("Summary:\n");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string summary = run.out.substr(at);
    EXPECT_TRUE(contains(summary, "model=" + std::string(c.model) +
                                      "): LLR 3.347, bounds [-2.944, 2.944]: H1 accepted at game " +
                                      std::to_string(decider) + " (" + std::to_string(decider) +
                                      " games counted); the match stopped there\n"))
        << summary;
    EXPECT_TRUE(contains(summary,
                         "Games counted after the SPRT's decision (in the other lines, not in "
                         "the test): 4\n"))
        << summary;
    EXPECT_FALSE(contains(summary, "no decision")) << summary;

    // bt-report says the same from the records, in the file's order or the reverse.
    const ProgramRun report =
        runProgram("bt-report", {results, "-o", dir + "/again.html"}, dir, 60.0);
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out, summary);
    EXPECT_EQ(report.err, "bt-report: " + std::to_string(40 - played) +
                              " of the 40 games of the match have no record: " +
                              std::to_string(played + 1) + "-40 (the SPRT decided the match)\n");
    {
      std::ofstream reversed(dir + "/reversed.jsonl");
      for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed << *line << "\n";
    }
    const ProgramRun back = runProgram("bt-report", {dir + "/reversed.jsonl"}, dir, 60.0);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, summary);

    // The report: the decision in its summary, and the LLR's line ends at it.
    const std::string html = readFile(dir + "/report.html");
    EXPECT_EQ(readFile(dir + "/again.html"), html);
    EXPECT_TRUE(contains(html, "<tr data-key=\"sprt\"><th>SPRT</th><td>H1 accepted at game " +
                                   std::to_string(decider) + ": LLR 3.347, bounds [-2.944, 2.944]"))
        << html.substr(html.find("data-key=\"sprt\""), 300);
    const nlohmann::json data = pairsData(html);
    ASSERT_TRUE(data.is_object());
    EXPECT_EQ(data["decision"]["result"], "H1 accepted");
    EXPECT_EQ(data["decision"]["game"], decider);
    EXPECT_EQ(data["decision"]["counted"], decider);
    EXPECT_EQ(data["decision"]["pairs"], c.pairs);
    EXPECT_EQ(data["decision"]["after"], 4);
    EXPECT_NEAR(data["decision"]["llr"].get<double>(), 8 * 0.418377, 1e-5);
    ASSERT_EQ(data["llr"].size(), static_cast<size_t>(c.pairs));
    EXPECT_EQ(data["llr"].back()[0], c.pairs);
    EXPECT_NEAR(data["llr"].back()[1].get<double>(), 8 * 0.418377, 1e-5);

    // A resume of the decided match says so and plays nothing.
    args = match;
    args.insert(args.end(), {"--resume", results});
    const ProgramRun resumed = runProgram("bt-referee", args, dir, 60.0);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "SPRT: " + decision +
                                          " in the resumed games: the match is over, nothing "
                                          "more is played\n"))
        << resumed.out;
    EXPECT_FALSE(contains(resumed.out, "Started game")) << resumed.out;
    EXPECT_EQ(resumed.out.substr(resumed.out.find("Summary:\n")), summary);
    const std::string after = readFile(results);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), played);
  }
}

}  // namespace

namespace {

// Game g of an n-game match: A wins but for every fourth game (3, 7, ...), which B wins
// moving second. So A wins 3n/4 and B n/4; A moving first wins n/4 and loses n/4, moving
// second wins n/2; the games are three distinct ones (A first winning, B first losing, A
// first losing) played again and again, n - 3 duplicates.
GameRecord repeated(int g, int n) {
  GameRecord r = game(g, g % 4 == 3 ? "B" : "A");
  r.matchGames = n;
  r.counted = g;
  return r;
}

// The four summary lines of n games of repeated(), figured by hand from how they are made.
std::vector<std::string> repeatedLines(int n) {
  const std::string q = std::to_string(n / 4), h = std::to_string(n / 2);
  return {"Score of A vs B: " + std::to_string(3 * n / 4) + " - " + q + "  [0.750] " +
              std::to_string(n) + "\n",
          "A: " + std::to_string(3 * n / 4) + " wins, " + q + " losses; moving first " + q + " - " +
              q + ", moving second " + h + " - 0; losses by forfeit: none\n",
          "B: " + q + " wins, " + std::to_string(3 * n / 4) + " losses; moving first 0 - " + h +
              ", moving second " + q + " - " + q + "; losses by forfeit: none\n",
          "Games finished: " + std::to_string(n) + ", without result: 0\n",
          "Duplicate games (same moves as an earlier game with the same colours): " +
              std::to_string(n - 3) + "\n"};
}

// The program under a cap on its address space.
ProgramRun runCapped(long long kilobytes, const std::vector<std::string>& args,
                     const std::string& dir) {
  std::vector<std::string> argv = {"-c", memoryCap(kilobytes) + " && exec \"$0\" \"$@\"",
                                   binPath("bt-report")};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand("/bin/sh", argv, dir, 60.0);
}

// A long match is summed up and reported in a memory its records would overflow many times
// if they were held: they take more than a kilobyte each in memory, 40 MB together.
TEST(RefereeReport, LongMatchesFitASmallMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's own memory passes the cap";
  const std::string dir = makeTempDir();
  constexpr int kGames = 40000;
  constexpr long long kCap = 48 << 10;  // KB, the program's code and libraries included
  {
    std::ofstream out(dir + "/long.jsonl");
    for (int g = 1; g <= kGames; g++) out << record_to_json(repeated(g, kGames)) << "\n";
  }
  // The cap itself is no trap: an 8-game file passes under it, with the same counts.
  {
    std::ofstream out(dir + "/short.jsonl");
    for (int g = 1; g <= 8; g++) out << record_to_json(repeated(g, 8)) << "\n";
  }
  const ProgramRun small = runCapped(kCap, {"short.jsonl", "-o", "short.html"}, dir);
  ASSERT_EQ(small.status, 0) << small.err;
  for (const std::string& line : repeatedLines(8)) EXPECT_TRUE(contains(small.out, line)) << line;

  for (const bool html : {false, true}) {
    std::vector<std::string> args = {"long.jsonl"};
    if (html) args.insert(args.end(), {"-o", "long.html"});
    const ProgramRun r = runCapped(kCap, args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& line : repeatedLines(kGames))
      EXPECT_TRUE(contains(r.out, line)) << line;
    if (html) {
      const std::string page = readFile(dir + "/long.html");
      // Its summary counts every game, not only the last ones its table shows.
      for (const std::string& row :
           {"<tr data-key=\"finished\"><th>Games finished</th><td>" + std::to_string(kGames),
            "<tr data-key=\"duplicates\"><th>Duplicate games</th><td>" +
                std::to_string(kGames - 3) + "</td>"})
        EXPECT_TRUE(contains(page, row)) << row;
      EXPECT_TRUE(contains(page, "</html>"));
    }
  }
}

// A FIFO or a pipe is read once: its lines are kept aside (in an unlinked file in $TMPDIR, or
// in memory when that cannot be made) and give the same summary and report as the file.
TEST(RefereeReport, PipedInputsAreReadOnce) {
  const std::string dir = makeTempDir();
  const std::string a = writeFile(dir, "a.jsonl", {game(3, "B"), game(1, "A")});
  const std::string b = writeFile(dir, "b.jsonl", {game(4, nullptr, Termination::kAborted)}, "\n");
  const std::string c = writeFile(dir, "c.jsonl", {game(2, "A", Termination::kTime)});
  const ProgramRun plain = runProgram("bt-report", {a, b, c, "-o", dir + "/plain.html"}, dir, 30.0);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(plain.out, kExpected);
  const std::string spool = dir + "/spool";
  ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
  for (const std::string& tmp : {spool, dir + "/no-such-dir"}) {
    SCOPED_TRACE(tmp);
    // a through a pipe, c through a pipe too, b a file between them.
    const ProgramRun r =
        runCommand("/bin/bash",
                   {"-c", "TMPDIR=\"$1\" exec \"$0\" <(cat \"$2\") \"$3\" <(cat \"$4\") -o \"$5\"",
                    binPath("bt-report"), tmp, a, b, c, dir + "/piped.html"},
                   dir, 30.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kExpected);
    EXPECT_EQ(readFile(dir + "/piped.html"), readFile(dir + "/plain.html"));
  }
  // The spool had no name: nothing is left behind.
  DIR* d = opendir(spool.c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (readdir(d) != nullptr) entries++;
  closedir(d);
  EXPECT_EQ(entries, 2);  // . and ..
}

// The shards of a match, each counted on its own, come back in the order the referee counted
// them: by place in the count, then by game number, wherever they lie.
TEST(RefereeReport, IndexVisitsTheGamesInEitherOrder) {
  const std::string dir = makeTempDir();
  std::vector<GameRecord> one = {game(6, "A"), game(1, "A"), game(2, "A"), game(5, "A")};
  std::vector<GameRecord> two = {game(3, "B"), game(4, "A"), game(8, "A")};
  const int counted[] = {4, 1, 2, 3, 1, 2, 4};
  int k = 0;
  for (auto* shard : {&one, &two}) {
    for (GameRecord& r : *shard) {
      r.counted = counted[k++];
      r.matchGames = 10;
    }
  }
  const std::string a = writeFile(dir, "a", one), b = writeFile(dir, "b", two);
  ResultsIndex index;
  std::string error;
  ASSERT_TRUE(index.read({a, b}, error)) << error;
  EXPECT_EQ(index.size(), 7u);
  EXPECT_EQ(index.matchGames(), 10);
  EXPECT_EQ(index.missing(), (std::vector<std::pair<int, int>>{{7, 7}, {9, 10}}));
  const struct {
    ResultsIndex::Order order;
    std::vector<int> games;
    std::vector<std::string> origins;
  } cases[] = {
      {ResultsIndex::Order::kCounting,
       {1, 3, 2, 4, 5, 6, 8},
       {a + ":2", b + ":1", a + ":3", b + ":2", a + ":4", a + ":1", b + ":3"}},
      {ResultsIndex::Order::kGame,
       {1, 2, 3, 4, 5, 6, 8},
       {a + ":2", a + ":3", b + ":1", b + ":2", a + ":4", a + ":1", b + ":3"}},
  };
  for (const auto& c : cases) {
    std::vector<int> games;
    std::vector<std::string> origins;
    ASSERT_TRUE(index.visit(
        c.order,
        [&](const GameRecord& r, const std::string& origin) {
          games.push_back(r.game);
          origins.push_back(origin);
        },
        error))
        << error;
    EXPECT_EQ(games, c.games);
    EXPECT_EQ(origins, c.origins);
  }
}

// A file changed between the check of its records and their second reading is refused, not
// taken for what it was: cut short, rewritten in place, or replaced by another file (one of
// the files opened again by name, past the first 200 kept open).
TEST(RefereeReport, FilesChangedBetweenReadingsAreRefused) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string message;  // after the path
  } cases[] = {
      {"cut", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 20), 0); },
       ":1: cannot read the record again: the file is shorter than it was"},
      {"rewritten",
       [](const std::string& p) {
         GameRecord r = game(1, "A");
         r.counted = 2;
         r.matchGames = 201;
         std::fstream(p, std::ios::in | std::ios::out) << record_to_json(r);
       },
       ":1: the record has changed since it was read"},
      {"replaced",
       [](const std::string& p) {
         writeFile(".", "new", {game(1, "A")});
         ASSERT_EQ(rename("new", p.c_str()), 0);
       },
       " has been replaced since it was read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // 200 files of a game each, kept open; the game 1 read again last of all by name.
    std::vector<std::string> paths;
    for (int g = 2; g <= 201; g++) {
      GameRecord r = game(g, "A");
      r.matchGames = 201;
      paths.push_back(writeFile(dir, std::to_string(g), {r}));
    }
    GameRecord first = game(1, "A");
    first.counted = 1;
    first.matchGames = 201;
    const std::string changed = writeFile(dir, "changed", {first});
    paths.insert(paths.begin() + (std::string(c.name) == "replaced" ? 200 : 0), changed);
    ResultsIndex index;
    std::string error;
    ASSERT_TRUE(index.read(paths, error)) << error;
    c.change(changed);
    int visited = 0;
    EXPECT_FALSE(index.visit(
        ResultsIndex::Order::kGame, [&](const GameRecord&, const std::string&) { visited++; },
        error));
    EXPECT_EQ(error, changed + c.message);
    EXPECT_EQ(visited, 0);
  }
}

}  // namespace

// bt-report end to end: the summary of merged results files on standard output, missing
// games named on standard error with status 3, refusals with status 2 and no summary.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/records.h"

namespace {

// Builds game records by hand, writes them as JSON lines to shard files in a temporary directory,
// runs bt-report there on chosen files, and compares the exit status and parts of both output
// streams. In the records A moves first in odd games and B in even ones, so who won depends on the
// game number as well as on firstWins: game(2, false) is a win for A.
GameRecord game(int g, bool firstWins, int matchGames, double moveTime = 1) {
  GameRecord r;
  r.match.names[0] = "A";
  r.match.names[1] = "B";
  r.match.commands[0] = "./a";
  r.match.commands[1] = "./b";
  r.match.moveTime = moveTime;
  r.match.handshakeTime = 10;
  r.match.maxPlies = 1000;
  r.matchGames = matchGames;
  r.game = g;
  r.names[0] = g % 2 == 1 ? "A" : "B";
  r.names[1] = g % 2 == 1 ? "B" : "A";
  r.winner = firstWins ? 0 : 1;
  r.termination = Termination::kFarRow;
  r.moves = {"MOVE a 2 TO a 3", "MOVE b 7 TO b " + std::to_string(g % 2 == 1 ? 6 : 5)};
  // The side that moved last must be the winner, so a first-seat win keeps one move and a
  // second-seat win two.
  if (firstWins) r.moves.pop_back();
  return r;
}

std::string write(const std::string& dir, const std::string& name,
                  const std::vector<GameRecord>& records) {
  std::ofstream out(dir + "/" + name);
  for (const GameRecord& r : records) out << record_to_json(r) << "\n";
  // The bare name is returned because the program runs in dir and repeats the name in its
  // messages, as in s1:1.
  return name;
}

// An empty part is found in every text, so "" in a case checks nothing about that stream.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(BtReport, StatusesAndMessages) {
  const std::string dir = makeTempDir();
  // 4 games in 2 shards: A wins games 1 (moving first) and 2 (moving second), B wins games 3
  // (moving second) and 4 (moving first).
  write(dir, "s1", {game(1, true, 4), game(2, false, 4)});
  write(dir, "s2", {game(3, false, 4), game(4, true, 4)});
  // Game 3 again, but with a 5 s move time, the one match setting that differs from s1.
  write(dir, "slow", {game(3, false, 4, 5.0)});
  write(dir, "empty", {});
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // parts of each
  } cases[] = {
      {{"s1", "s2"}, 0, "Summary:\nScore of A vs B: 2 - 2  [0.500] 4\n", ""},
      {{"s2", "s1"}, 0, "Games finished: 4, without result: 0\n", ""},
      {{"s1"},
       3,
       "Score of A vs B: 2 - 0  [1.000] 2",
       "bt-report: 2 of the 4 games of the match have no record: 3-4\n"},
      {{"s1", "s1"},
       2,
       "",
       "bt-report: 2 games are recorded more than once: 1-2\nbt-report: game 1 in s1:1, s1:1\n"},
      {{"s1", "slow"},
       2,
       "",
       "bt-report: slow:1: game 3 belongs to another match than s1:1: "
       "the move time is 5 s, not 1 s\n"},
      {{"empty"}, 2, "", "bt-report: no game records in the files given\n"},
      {{"absent"}, 2, "", "bt-report: cannot read 'absent'"},
      {{}, 2, "", "Usage: bt-report"},
      {{"--frobnicate", "s1"}, 2, "", "unknown option '--frobnicate'"},
      {{"--help"}, 0, "Usage: bt-report", ""},
  };
  for (const auto& c : cases) {
    const ProgramRun r = runProgram("bt-report", c.args, dir, 30.0);
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(r.status, c.status) << args << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << args << "\n" << r.out;
    EXPECT_TRUE(contains(r.err, c.err)) << args << "\n" << r.err;
    if (c.status == 2) {
      EXPECT_FALSE(contains(r.out, "Summary:")) << args;
    }
  }
}

}  // namespace

// bt-referee with game clocks, end to end with paced fake engines: a late engine loses on time
// with both clocks recorded, increments and periods keep a slow engine in time, the control
// reaches the engines and the PGN, a resumed match refuses broken clock records, and bad
// controls are refused before anything is played.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/records.h"

namespace {

const std::string kFake =
    std::string(BT_SOURCE_DIR) + "/tests/tools/referee/fake_engines/fake_engine.sh";

// A paced fake waiting delays (ms, comma-separated) before its moves.
std::string paced(const std::string& delays, const std::string& extra = "") {
  return "cmd=/bin/sh " + kFake + " paced {name} " + delays + (extra.empty() ? "" : " " + extra);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct RefereeRun {
  ProgramRun program;
  std::vector<GameRecord> records;  // each checked as --resume checks it
};

// bt-referee in dir, its results and logs there.
RefereeRun referee(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--results", dir + "/results.jsonl", "--stderr-dir", dir + "/logs",
                             "--grace", "0.5"});
  RefereeRun r;
  r.program = runProgram("bt-referee", args, dir, 60.0);
  std::istringstream lines(readFile(dir + "/results.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    GameRecord g;
    std::string error;
    EXPECT_TRUE(record_from_json(line, g, error)) << error << "\n" << line;
    EXPECT_TRUE(check_record(g, error)) << error << "\n" << line;
    r.records.push_back(g);
  }
  return r;
}

// The seat of the engine called name in the game.
int seatOf(const GameRecord& g, const std::string& name) { return g.names[0] == name ? 0 : 1; }

// The clock of the side in seat after each of its moves, as the rules make it from the
// recorded move times (whole milliseconds, each cut from a finer time): what the record shows
// lies between this less the side's moves so far and one more, and this.
void expectClockFollowsTheMoves(const GameRecord& g, int seat, double base, double increment,
                                int period) {
  double used = 0;
  int moves = 0;
  for (size_t k = static_cast<size_t>(seat); k < g.moves.size(); k += 2) {
    used += static_cast<double>(g.moveMs[k]);
    moves++;
    const int periods = period > 0 ? moves / period : 0;
    const double expected = base * (1 + periods) + increment * moves - used;
    EXPECT_LE(static_cast<double>(g.clockMs[k]), expected) << "ply " << k + 1;
    EXPECT_GE(static_cast<double>(g.clockMs[k]), expected - moves - 1) << "ply " << k + 1;
  }
}

// Slow takes 200, 200, then 210 ms on a clock of 600 ms: its third move comes 10 ms late.
TEST(RefereeClockMatch, LateEngineLosesOnTimeWithBothClocks) {
  const std::string dir = makeTempDir();
  // 100 ms of slack for each of the first two moves: a loaded machine does not end the game early.
  const RefereeRun r = referee(dir, {"--engine", "name=Slow", paced("200,200,210"), "--engine",
                                     "name=Fast", paced("0"), "--games", "2", "--tc", "0.6"});
  EXPECT_EQ(r.program.status, 0) << r.program.out << r.program.err;
  ASSERT_EQ(r.records.size(), 2u) << r.program.out;
  for (const GameRecord& g : r.records) {
    SCOPED_TRACE(g.game);
    const int slow = seatOf(g, "Slow");
    EXPECT_EQ(g.termination, Termination::kTime);
    EXPECT_EQ(g.winner, 1 - slow);
    EXPECT_EQ(g.reason(), "Slow loses on time");
    // Slow made two moves; the game stopped at its third.
    ASSERT_EQ(g.moves.size(), static_cast<size_t>(4 + slow));
    ASSERT_EQ(g.clockMs.size(), g.moves.size());
    for (size_t k = static_cast<size_t>(slow); k < g.moves.size(); k += 2) {
      EXPECT_GE(g.moveMs[k], 200) << "ply " << k + 1;
    }
    expectClockFollowsTheMoves(g, slow, 600, 0, 0);
    expectClockFollowsTheMoves(g, 1 - slow, 600, 0, 0);
    ASSERT_EQ(g.clockEndMs.size(), 2u);
    EXPECT_EQ(g.clockEndMs[slow], 0);
    EXPECT_EQ(g.clockEndMs[1 - slow], g.clockMs[g.moves.size() - 1]) << "Fast moved last";
  }
  EXPECT_TRUE(contains(r.program.out, "Finished game 1 (Slow vs Fast): 0-1 {Slow loses on time}"))
      << r.program.out;
  EXPECT_TRUE(contains(r.program.out, "Finished game 2 (Fast vs Slow): 1-0 {Slow loses on time}"))
      << r.program.out;
}

// An engine that never answers loses once its clock has run out, whatever the move time would
// have allowed.
TEST(RefereeClockMatch, SilentEngineLosesWhenItsClockRunsOut) {
  const std::string dir = makeTempDir();
  const RefereeRun r =
      referee(dir, {"--engine", "name=Fast", paced("0"), "--engine", "name=Mute",
                    "cmd=/bin/sh " + kFake + " slow {name}", "--games", "2", "--tc", "0.3+0.05"});
  EXPECT_EQ(r.program.status, 0) << r.program.out << r.program.err;
  ASSERT_EQ(r.records.size(), 2u) << r.program.out;
  for (const GameRecord& g : r.records) {
    SCOPED_TRACE(g.game);
    const int mute = seatOf(g, "Mute");
    EXPECT_EQ(g.termination, Termination::kTime);
    EXPECT_EQ(g.winner, 1 - mute);
    // Mute moves first in game 2; in game 1 Fast's first move comes before its silence.
    EXPECT_EQ(g.moves.size(), static_cast<size_t>(mute));
    ASSERT_EQ(g.clockEndMs.size(), 2u);
    EXPECT_EQ(g.clockEndMs[mute], 0);
    EXPECT_EQ(g.clockEndMs[1 - mute], mute == 1 ? g.clockMs[0] : 300);
  }
}

// An engine that uses more than its base over the game does not lose while the increments, or
// the base given again each period, keep its clock above its moves' times.
TEST(RefereeClockMatch, IncrementsAndPeriodsKeepAnEngineInTime) {
  const struct {
    const char* control;
    double base, increment;
    int period, plies;
  } cases[] = {
      // Slow's moves take 250 ms. Without the increments the clock would run out at its
      // second move (500 ms).
      {"0.5+0.3", 500, 300, 0, 12},
      // Three moves take 750 of the 1000 ms; the fourth would run out without the period.
      {"3/1", 1000, 0, 3, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    const std::string dir = makeTempDir();
    const RefereeRun r =
        referee(dir, {"--engine", "name=Slow", paced("250"), "--engine", "name=Fast", paced("0"),
                      "--games", "2", "--concurrency", "2", "--tc", c.control, "--max-plies",
                      std::to_string(c.plies)});
    EXPECT_EQ(r.program.status, 0) << r.program.out << r.program.err;
    ASSERT_EQ(r.records.size(), 2u) << r.program.out;
    for (const GameRecord& g : r.records) {
      SCOPED_TRACE(g.game);
      EXPECT_EQ(g.termination, Termination::kPlyLimit) << g.reason();
      ASSERT_EQ(g.moves.size(), static_cast<size_t>(c.plies));
      ASSERT_EQ(g.clockMs.size(), g.moves.size());
      EXPECT_TRUE(g.clockEndMs.empty());
      const int slow = seatOf(g, "Slow");
      long long used = 0;
      for (size_t k = static_cast<size_t>(slow); k < g.moves.size(); k += 2) used += g.moveMs[k];
      EXPECT_GT(used, c.base) << "Slow used more than its base";
      expectClockFollowsTheMoves(g, slow, c.base, c.increment, c.period);
      expectClockFollowsTheMoves(g, 1 - slow, c.base, c.increment, c.period);
      if (c.period > 0) {
        const size_t third = static_cast<size_t>(slow + 2 * (c.period - 1));
        EXPECT_GT(g.clockMs[third], c.base) << "the base came again after the period";
      }
    }
  }
}

// {time}, {inc} and {moves} become the control in each game's command; the match keeps the
// commands as given, and the PGN names the control.
TEST(RefereeClockMatch, ThePlaceholdersAndThePgnCarryTheControl) {
  const std::string dir = makeTempDir();
  const RefereeRun r =
      referee(dir, {"--engine", "name=A", paced("0", "--time {time} --inc {inc} --moves {moves}"),
                    "--engine", "name=B", paced("0", "{time}/{inc}/{moves}"), "--games", "1",
                    "--tc", "40/300ms+0.05", "--max-plies", "4", "--pgnout", dir + "/games.pgn"});
  EXPECT_EQ(r.program.status, 0) << r.program.out << r.program.err;
  ASSERT_EQ(r.records.size(), 1u) << r.program.out;
  const GameRecord& g = r.records[0];
  EXPECT_TRUE(contains(readFile(dir + "/logs/game-0001-A.stderr"),
                       "argv: paced A 0 --time 300 --inc 50 --moves 40\n"));
  EXPECT_TRUE(contains(readFile(dir + "/logs/game-0001-B.stderr"), "argv: paced B 0 300/50/40\n"));
  EXPECT_TRUE(contains(g.commands[0], " paced A 0 --time 300 --inc 50 --moves 40"))
      << g.commands[0];
  EXPECT_TRUE(contains(g.match.commands[0],
                       " paced {name} 0 --time {time} --inc {inc} --moves "
                       "{moves}"))
      << g.match.commands[0];
  EXPECT_EQ(g.match.clock.base, 0.3);
  EXPECT_EQ(g.match.clock.increment, 0.05);
  EXPECT_EQ(g.match.clock.moves, 40);
  EXPECT_TRUE(contains(readFile(dir + "/games.pgn"), "\n[TimeControl \"40/0.3+0.05\"]\n"))
      << readFile(dir + "/games.pgn");
}

// Records of a clocked match resume it; a broken clock, or another control, is refused with
// the file and line before anything is played.
TEST(RefereeClockMatch, ResumeRefusesBrokenClocks) {
  const std::vector<std::string> engines = {"--engine", "name=A",   paced("0"),    "--engine",
                                            "name=B",   paced("0"), "--max-plies", "6"};
  const auto with = [&engines](std::vector<std::string> more) {
    std::vector<std::string> args = engines;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::string played = makeTempDir();
  ASSERT_EQ(referee(played, with({"--games", "2", "--tc", "0.3+0.05"})).records.size(), 2u);
  const std::string text = readFile(played + "/results.jsonl");
  const size_t second = text.find('\n') + 1;
  const std::string line2 = text.substr(second, text.find('\n', second) - second);
  const size_t clocks = line2.find("\"clock_ms\":[");
  ASSERT_NE(clocks, std::string::npos) << line2;
  const size_t firstTime = clocks + std::string("\"clock_ms\":[").size();
  const std::string clockObject = ",\"clock\":{\"base\":0.3,\"increment\":0.05,\"moves\":0}";
  ASSERT_NE(line2.find(clockObject), std::string::npos) << line2;

  const struct {
    const char* name;
    std::string line2;  // the second record as the file holds it
    std::vector<std::string> args;
    const char* error;  // part of the refusal; "" when the resume plays on
  } cases[] = {
      {"as played", line2, {"--games", "4", "--tc", "0.3+0.05"}, ""},
      {"a clock that gained time",
       line2.substr(0, firstTime) + "9" + line2.substr(firstTime),
       {"--games", "4", "--tc", "0.3+0.05"},
       "results.jsonl:2: not a record the referee writes: the clock: move 1 leaves its side 9"},
      {"a match without its clock",
       line2.substr(0, line2.find(clockObject)) +
           line2.substr(line2.find(clockObject) + clockObject.size()),
       {"--games", "4", "--tc", "0.3+0.05"},
       "results.jsonl:2: not a game record: 'move_time' is not a number"},
      {"another control",
       line2,
       {"--games", "4", "--tc", "0.5+0.05"},
       "results.jsonl:1: game 1 belongs to another match: the time control is 0.3+0.05, not "
       "0.5+0.05"},
      {"no control",
       line2,
       {"--games", "4", "--move-time", "5"},
       "belongs to another match: the time control is 0.3+0.05, not none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeTempDir();
    const std::string file = text.substr(0, second) + c.line2 + "\n";
    { std::ofstream(dir + "/results.jsonl") << file; }
    std::vector<std::string> args = {"--stderr-dir", dir + "/logs", "--grace",
                                     "0.5",          "--resume",    dir + "/results.jsonl"};
    const std::vector<std::string> more = with(c.args);
    args.insert(args.end(), more.begin(), more.end());
    const ProgramRun p = runProgram("bt-referee", args, dir, 60.0);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(p.status, 0) << p.err;
      EXPECT_TRUE(contains(p.out, "Resumed 2 games")) << p.out;
      EXPECT_TRUE(contains(p.out, "Finished game 4")) << p.out;
    } else {
      EXPECT_EQ(p.status, 2) << p.out;
      EXPECT_TRUE(contains(p.err, c.error)) << p.err;
      EXPECT_FALSE(contains(p.out, "Started game")) << p.out;
      EXPECT_EQ(readFile(dir + "/results.jsonl"), file) << "the file is left as it was";
    }
  }
}

// A control that cannot be, or the clock's placeholders without one, end the run before
// anything is played or made.
TEST(RefereeClockMatch, BadControlsAreRefusedBeforeAnyGame) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--engine", "name=A", paced("0"), "--engine", "name=B", paced("0"), "--tc", "40/0+0"},
       "bt-referee: --tc needs BASE+INC or MOVES/BASE+INC"},
      {{"--engine", "name=A", paced("0"), "--engine", "name=B", paced("0"), "--tc", "5",
        "--move-time", "1"},
       "--tc and --move-time both limit the engines' time"},
      {{"--engine", "name=A", paced("0", "{inc}"), "--engine", "name=B", paced("0")},
       "engine A: the command holds {inc}, but no --tc gives the time control"},
  };
  for (const auto& c : cases) {
    const std::string dir = makeTempDir();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--games", "2", "--results", dir + "/results.jsonl", "--stderr-dir",
                             dir + "/logs"});
    const ProgramRun p = runProgram("bt-referee", args, dir, 30.0);
    EXPECT_EQ(p.status, 2) << c.error << ": " << p.out;
    EXPECT_TRUE(contains(p.err, c.error)) << p.err;
    EXPECT_EQ(p.out, "");
    std::ifstream results(dir + "/results.jsonl");
    EXPECT_FALSE(results.good()) << "nothing made";
  }
}

}  // namespace

// bt-referee end to end with scripted engines: each fault ends in its adjudication with a
// record and no process left behind; name clashes refuse the match; pairs, SPRT stops,
// duplicates, resuming, shards, a huge schedule and interruption; one run at a time on a
// results file, and a log directory tried out without following links.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "breakthrough/rules/Opening.h"
#include "support/fifo_ends.h"
#include "support/process.h"
#include "tools/referee/game.h"
#include "tools/referee/openings.h"
#include "tools/referee/records.h"
#include "tools/support/output.h"

namespace {

const std::string kFake =
    std::string(BT_SOURCE_DIR) + "/tests/tools/referee/fake_engines/fake_engine.sh";

std::string fakeCommand(const std::string& mode, const std::string& extra = "") {
  return "cmd=/bin/sh " + kFake + " " + mode + " {name}" + (extra.empty() ? "" : " " + extra);
}

std::string baselineCommand(const std::string& args = "--policy greedy --seed 7") {
  return "cmd=" + binPath("bt-baseline") + " {name} " + args;
}

// A process is gone once kill() finds nothing, or only a zombie that its new parent has
// not collected yet (the referee reaps its own children; orphans go to another parent).
bool processGone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A match of two games at a time against a slow fake that waits out its move time, its
// engines writing their pids to pidFile.
std::unique_ptr<ChildProcess> startSlowMatch(const std::string& dir, const std::string& pidFile) {
  setenv("FAKE_PID_FILE", pidFile.c_str(), 1);
  auto child = std::make_unique<ChildProcess>(
      std::vector<std::string>{binPath("bt-referee"), "--results", dir + "/results.jsonl",
                               "--stderr-dir", dir + "/logs", "--engine", "name=Base",
                               baselineCommand(), "--engine", "name=Fake", fakeCommand("slow"),
                               "--games", "10", "--concurrency", "2", "--move-time", "60"},
      dir);
  unsetenv("FAKE_PID_FILE");
  return child;
}

// The processes that the fake engines wrote to pidFile, one a line.
std::vector<pid_t> pidsIn(const std::string& pidFile) {
  std::vector<pid_t> pids;
  std::istringstream in(readFile(pidFile));
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

bool allGone(const std::vector<pid_t>& pids, std::string& alive) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    alive.clear();
    for (pid_t p : pids) {
      if (!processGone(p)) alive += std::to_string(p) + " ";
    }
    if (alive.empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct RefereeRun {
  int status = -1;
  std::string out, err, dir;
  std::vector<GameRecord> records;
  std::vector<pid_t> pids;
};

std::vector<GameRecord> readRecords(const std::string& path) {
  std::vector<GameRecord> records;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) {
    GameRecord r;
    std::string error;
    EXPECT_TRUE(record_from_json(line, r, error)) << error << "\n" << line;
    records.push_back(r);
  }
  return records;
}

// Runs bt-referee in a fresh directory with the results and logs inside it, unless args
// name other places, for at most about seconds.
RefereeRun runReferee(const std::vector<std::string>& args, const std::string& dir = makeTempDir(),
                      double seconds = 120.0) {
  RefereeRun r;
  r.dir = dir;
  const std::string pidFile = dir + "/pids";
  setenv("FAKE_PID_FILE", pidFile.c_str(), 1);
  std::vector<std::string> argv = {binPath("bt-referee"), "--grace", "0.5"};
  for (const char* option : {"--results", "--stderr-dir"}) {
    if (std::find(args.begin(), args.end(), option) != args.end()) continue;
    argv.push_back(option);
    argv.push_back(dir + (option == std::string("--results") ? "/results.jsonl" : "/logs"));
  }
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv, dir);
  r.out = child.readAll(seconds);
  r.status = child.wait(seconds / 2);
  r.err = child.readStderr();
  unsetenv("FAKE_PID_FILE");
  r.records = readRecords(dir + "/results.jsonl");
  std::istringstream pids(readFile(pidFile));
  for (pid_t p; pids >> p;) r.pids.push_back(p);
  return r;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct FaultCase {
  const char* mode;
  int games;
  double moveTime, handshakeTime;
  Termination termination;
  // The reason for the fake engine seated second (game 1) and first (game 2).
  const char* reasonSecond;
  const char* reasonFirst;
  const char* opponent;  // fake mode of the opponent; null: bt-baseline
};

const FaultCase kFaults[] = {
    {"illegal", 2, 5, 5, Termination::kIllegalMove, "Fake makes an illegal move: MOVE a 7 TO a 4",
     "Fake makes an illegal move: MOVE a 2 TO a 5", nullptr},
    {"garbage", 2, 5, 5, Termination::kMalformedMove, "Fake sends a malformed move: hello there",
     "Fake sends a malformed move: hello there", nullptr},
    {"quit", 2, 5, 5, Termination::kQuit, "Fake quits", "Fake quits", nullptr},
    {"slow", 2, 1, 5, Termination::kTime, "Fake loses on time", "Fake loses on time", nullptr},
    {"crash", 2, 5, 5, Termination::kDisconnect, "Fake disconnects", "Fake disconnects", nullptr},
    {"closeout", 2, 5, 5, Termination::kDisconnect, "Fake disconnects", "Fake disconnects",
     nullptr},
    {"noname", 2, 5, 2, Termination::kNoName, "Fake does not announce its name",
     "Fake does not announce its name", nullptr},
    // Comment lines without end: the time runs on through them, and as second player the
    // flood must not hide the opponent's moves.
    {"flood", 2, 2, 5, Termination::kTime, "Fake loses on time", "Fake loses on time", nullptr},
    // The opponent waits two seconds before its first move; the fake moves at once.
    {"eager", 1, 5, 5, Termination::kOutOfTurn, "Fake moves out of turn: MOVE a 7 TO a 6", "",
     "sluggish"},
};

TEST(RefereeMatch, FaultsAreAdjudicatedAndEnginesEnded) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.mode);
    const RefereeRun r = runReferee(
        {"--engine", "name=Base", c.opponent ? fakeCommand(c.opponent) : baselineCommand(),
         "--engine", "name=Fake", fakeCommand(c.mode), "--games", std::to_string(c.games),
         "--move-time", std::to_string(c.moveTime), "--handshake-time",
         std::to_string(c.handshakeTime)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.records.size(), static_cast<size_t>(c.games)) << r.out;
    for (const GameRecord& g : r.records) {
      const int fakeSeat = g.game == 1 ? 1 : 0;
      EXPECT_EQ(g.names[fakeSeat], "Fake");
      EXPECT_EQ(g.winner, 1 - fakeSeat);
      EXPECT_EQ(g.termination, c.termination);
      const std::string reason = g.game == 1 ? c.reasonSecond : c.reasonFirst;
      EXPECT_EQ(g.reason(), reason);
      const std::string result = g.game == 1 ? "1-0" : "0-1";
      const std::string vs = g.game == 1 ? "(Base vs Fake)" : "(Fake vs Base)";
      EXPECT_TRUE(contains(r.out, "Finished game " + std::to_string(g.game) + " " + vs + ": " +
                                      result + " {" + reason + "}"))
          << r.out;
      // The winner was told; bt-baseline says so on its standard error. Without a name
      // there was no BEGIN, and the line before it means nothing to a client.
      if (c.opponent == nullptr && c.termination != Termination::kNoName) {
        const std::string log =
            readFile(r.dir + "/logs/game-000" + std::to_string(g.game) + "-Base.stderr");
        EXPECT_TRUE(contains(log, "I, Base, have won!")) << log;
      }
    }
    EXPECT_TRUE(contains(r.out, "Score of Base vs Fake: " + std::to_string(c.games) + " - 0"))
        << r.out;
    // Every fake process (engines and the sleeps they leave behind) is gone.
    EXPECT_GE(r.pids.size(), static_cast<size_t>(c.games));
    std::string alive;
    EXPECT_TRUE(allGone(r.pids, alive)) << "still running: " << alive;
  }
}

TEST(RefereeMatch, EchoRelayAndFinalReachTheEngines) {
  // The fake reports on its standard error what it read after its own move.
  const RefereeRun crash = runReferee({"--engine", "name=Base", baselineCommand(), "--engine",
                                       "name=Fake", fakeCommand("crash"), "--games", "1"});
  ASSERT_EQ(crash.records.size(), 1u) << crash.out;
  const GameRecord& g = crash.records[0];
  ASSERT_EQ(g.moves.size(), 3u);  // Base, Fake, Base; then Fake exits
  EXPECT_EQ(g.moves[1], "MOVE a 7 TO a 6");
  const std::string log = readFile(crash.dir + "/logs/game-0001-Fake.stderr");
  EXPECT_TRUE(contains(log, "echo: MOVE a 7 TO a 6\n")) << log;
  EXPECT_TRUE(contains(log, "relayed: " + g.moves[2] + "\n")) << log;

  // A move the parser takes in another form comes back in the normal one.
  const RefereeRun padded = runReferee({"--engine", "name=Fake", fakeCommand("padded"), "--engine",
                                        "name=Base", baselineCommand(), "--games", "1"});
  ASSERT_EQ(padded.records.size(), 1u) << padded.out;
  ASSERT_EQ(padded.records[0].moves.size(), 2u);
  EXPECT_EQ(padded.records[0].moves[0], "MOVE a 2 TO a 3");
  const std::string paddedLog = readFile(padded.dir + "/logs/game-0001-Fake.stderr");
  EXPECT_TRUE(contains(paddedLog, "echo: MOVE a 2 TO a 3\n")) << paddedLog.substr(0, 200);
  EXPECT_TRUE(contains(paddedLog, "relayed: " + padded.records[0].moves[1] + "\n"))
      << paddedLog.substr(0, 200);

  // An engine that broke a rule but still reads gets FINAL too.
  const RefereeRun illegal = runReferee({"--engine", "name=Base", baselineCommand(), "--engine",
                                         "name=Fake", fakeCommand("illegal"), "--games", "2"});
  ASSERT_EQ(illegal.records.size(), 2u) << illegal.out;
  for (int game = 1; game <= 2; game++) {
    const std::string prefix = illegal.dir + "/logs/game-000" + std::to_string(game);
    EXPECT_TRUE(contains(readFile(prefix + "-Fake.stderr"), "got: FINAL Base BEATS Fake"));
    EXPECT_TRUE(contains(readFile(prefix + "-Base.stderr"), "I, Base, have won!"));
  }
  // As second player the fake saw Base's first move; as first it never got a reply.
  EXPECT_EQ(illegal.records[0].moves.size(), 1u);
  EXPECT_EQ(illegal.records[1].moves.size(), 0u);
}

// The deaf fake moves first with a legal move padded to nearly a pipe's worth, then never
// reads: its echo must not be its own bytes, nor may the referee wait for it to take one.
const std::vector<std::string> kDeafMatch = {"--engine", "name=Fake", fakeCommand("deaf"),
                                             "--engine", "name=Base", baselineCommand()};

TEST(RefereeMatch, EngineThatDoesNotReadLosesOnTime) {
  std::vector<std::string> args = kDeafMatch;
  args.insert(args.end(), {"--games", "1", "--move-time", "2"});
  const RefereeRun r = runReferee(args, makeTempDir(), /*seconds=*/40.0);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.records.size(), 1u) << r.out;
  EXPECT_EQ(r.records[0].winner, 1);
  EXPECT_EQ(r.records[0].termination, Termination::kTime);
  EXPECT_EQ(r.records[0].moves.size(), 2u);
  EXPECT_TRUE(contains(r.out, "Finished game 1 (Fake vs Base): 0-1 {Fake loses on time}")) << r.out;
  std::string alive;
  EXPECT_GE(r.pids.size(), 2u);
  EXPECT_TRUE(allGone(r.pids, alive)) << "still running: " << alive;
}

TEST(RefereeMatch, InterruptionStopsAGameWithAnEngineThatDoesNotRead) {
  const std::string dir = makeTempDir();
  const std::string pidFile = dir + "/pids";
  setenv("FAKE_PID_FILE", pidFile.c_str(), 1);
  std::vector<std::string> argv = {binPath("bt-referee"),
                                   "--results",
                                   dir + "/results.jsonl",
                                   "--stderr-dir",
                                   dir + "/logs",
                                   "--grace",
                                   "0.5"};
  argv.insert(argv.end(), kDeafMatch.begin(), kDeafMatch.end());
  argv.insert(argv.end(), {"--games", "2", "--move-time", "100"});
  ChildProcess child(argv, dir);
  unsetenv("FAKE_PID_FILE");
  std::string line;
  ASSERT_TRUE(child.readLine(line, 30.0));
  EXPECT_EQ(line, "Started game 1 of 2 (Fake vs Base)");
  // The fake has moved and gone deaf (its sleep is running), and the game has gone on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::string pids = readFile(pidFile);
    if (std::count(pids.begin(), pids.end(), '\n') >= 2) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child.pid(), SIGTERM);
  const std::string out = child.readAll(20.0);
  EXPECT_EQ(child.wait(10.0), 143) << out;
  EXPECT_TRUE(contains(out, "Interrupted by signal 15: 1 game(s) in progress discarded")) << out;
  EXPECT_EQ(readFile(dir + "/results.jsonl"), "");
  const std::vector<pid_t> pids = pidsIn(pidFile);
  std::string alive;
  EXPECT_TRUE(allGone(pids, alive)) << "still running: " << alive;
}

TEST(RefereeMatch, ClashingNamesRefuseTheMatch) {
  const RefereeRun r =
      runReferee({"--engine", "name=One", fakeCommand("clash", "Same"), "--engine", "name=Two",
                  fakeCommand("clash", "Same"), "--games", "4", "--concurrency", "2"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "announce the name 'Same'")) << r.err;
  EXPECT_TRUE(r.records.empty());
  EXPECT_FALSE(contains(r.out, "Finished game")) << r.out;
  std::string alive;
  EXPECT_GE(r.pids.size(), 2u);
  EXPECT_TRUE(allGone(r.pids, alive)) << "still running: " << alive;
}

TEST(RefereeMatch, SeatsAlternateAndScoresAdd) {
  // Greedy against uniform random: colours alternate game by game, records are complete.
  const RefereeRun r = runReferee({"--engine", "name=G", baselineCommand("--policy greedy"),
                                   "--engine", "name=R", baselineCommand("--policy random"),
                                   "--games", "6", "--concurrency", "3", "--rating-interval", "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.records.size(), 6u);
  std::set<int> numbers;
  int gWins = 0;
  for (const GameRecord& g : r.records) {
    numbers.insert(g.game);
    EXPECT_EQ(g.names[0], g.game % 2 == 1 ? "G" : "R");
    EXPECT_TRUE(g.termination == Termination::kFarRow ||
                g.termination == Termination::kLastCapture);
    EXPECT_EQ(g.moves.size(), g.moveMs.size());
    // The winner made the last move: seat 0 moves on odd plies.
    EXPECT_EQ(g.winner, g.moves.size() % 2 == 1 ? 0 : 1);
    if (g.names[g.winner] == "G") gWins++;
    EXPECT_TRUE(contains(r.out, "Started game " + std::to_string(g.game) + " of 6 (" + g.names[0] +
                                    " vs " + g.names[1] + ")"));
  }
  EXPECT_EQ(numbers.size(), 6u);
  EXPECT_TRUE(contains(
      r.out, "Score of G vs R: " + std::to_string(gWins) + " - " + std::to_string(6 - gWins)))
      << r.out;
  // Rating lines after games 2, 4, 6 and once more at the end.
  size_t count = 0;
  for (size_t pos = 0; (pos = r.out.find("Elo difference: ", pos)) != std::string::npos; pos++) {
    count++;
  }
  EXPECT_EQ(count, 4u) << r.out;
  EXPECT_TRUE(contains(r.out, "Summary:"));
}

TEST(RefereeMatch, DeterministicEnginesGiveDuplicates) {
  const RefereeRun r =
      runReferee({"--engine", "name=X", baselineCommand("--policy greedy --seed 1"), "--engine",
                  "name=Y", baselineCommand("--policy greedy --seed 2"), "--games", "4"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.records.size(), 4u);
  // Games 3 and 4 repeat games 1 and 2 move for move.
  EXPECT_EQ(r.records[2].moves, r.records[0].moves);
  EXPECT_EQ(r.records[3].moves, r.records[1].moves);
  EXPECT_TRUE(contains(r.out, "with the same colours): 2")) << r.out;
}

// An openings file in dir.
std::string writeOpenings(const std::string& dir, const std::string& name,
                          const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// The scripted engines' first moves are a2a3 and a7a6. Where the opening asks for another
// move they leave it; an illegal move inside the opening stays an illegal move.
TEST(RefereeMatch, EnginesThatLeaveTheOpeningLose) {
  const std::string dir = makeTempDir();
  const std::string openings = writeOpenings(dir, "openings.txt",
                                             "# the second mover leaves, then the first\n"
                                             "a2a3 b7b6\nb2b3 a7a6\n");
  const RefereeRun r = runReferee(
      {"--engine", "name=X", fakeCommand("crash", "{name} {opening}"), "--engine", "name=Y",
       fakeCommand("crash", "{name} {opening}"), "--games", "4", "--openings", openings},
      dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.records.size(), 4u) << r.out;
  const struct {
    const char* opening;
    int loserSeat;
    const char* reason;
    size_t moves;
  } expected[] = {
      {"a2a3,b7b6", 1, "Y left the opening: MOVE a 7 TO a 6", 1},
      {"a2a3,b7b6", 1, "X left the opening: MOVE a 7 TO a 6", 1},
      {"b2b3,a7a6", 0, "X left the opening: MOVE a 2 TO a 3", 0},
      {"b2b3,a7a6", 0, "Y left the opening: MOVE a 2 TO a 3", 0},
  };
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k + 1);
    const GameRecord& g = r.records[k];
    const auto& e = expected[k];
    EXPECT_EQ(g.termination, Termination::kLeftOpening);
    EXPECT_EQ(g.winner, 1 - e.loserSeat);
    EXPECT_EQ(g.reason(), e.reason);
    EXPECT_EQ(g.moves.size(), e.moves);
    EXPECT_EQ(join_commas(g.opening), e.opening);
    EXPECT_FALSE(g.seeded);
    // The opening reached both commands. The first mover that kept to it got its echo; the
    // engine that left it still got FINAL in place of the echo.
    for (int s = 0; s < 2; s++) {
      EXPECT_TRUE(contains(g.commands[s], " " + g.names[s] + " " + e.opening)) << g.commands[s];
    }
    const auto log = [&](int seat) {
      return readFile(r.dir + "/logs/game-000" + std::to_string(k + 1) + "-" + g.names[seat] +
                      ".stderr");
    };
    if (e.moves == 1) {
      EXPECT_TRUE(contains(log(0), "echo: MOVE a 2 TO a 3\n")) << log(0);
    }
    EXPECT_TRUE(contains(log(e.loserSeat), "echo: FINAL " + g.names[1 - e.loserSeat] + " BEATS " +
                                               g.names[e.loserSeat]))
        << log(e.loserSeat);
    EXPECT_TRUE(contains(r.out, "{" + std::string(e.reason) + "}")) << r.out;
  }
  EXPECT_TRUE(contains(r.out,
                       "X: 2 wins, 2 losses; moving first 1 - 1, moving second 1 - 1; "
                       "losses by forfeit: left_opening 2"))
      << r.out;
  std::string alive;
  EXPECT_TRUE(allGone(r.pids, alive)) << "still running: " << alive;
  // bt-report reads the records back and checks them as the referee wrote them.
  ChildProcess report({binPath("bt-report"), r.dir + "/results.jsonl"});
  const std::string summary = report.readAll(30.0);
  EXPECT_EQ(report.wait(10.0), 0) << report.readStderr();
  EXPECT_EQ(summary, r.out.substr(r.out.find("Summary:")));

  // Illegal moves inside the opening keep their termination.
  const RefereeRun illegal = runReferee(
      {"--engine", "name=X", fakeCommand("illegal", "{name} {opening}"), "--engine", "name=Y",
       fakeCommand("crash", "{name} {opening}"), "--games", "2", "--openings", openings});
  ASSERT_EQ(illegal.records.size(), 2u) << illegal.out;
  for (const GameRecord& g : illegal.records) {
    EXPECT_EQ(g.termination, Termination::kIllegalMove) << g.reason();
    EXPECT_EQ(g.names[1 - g.winner], "X");
  }
}

// The seed of each game reaches the engines: bt-baseline's random choices follow it.
TEST(RefereeMatch, SeedsChangeTheGamesOfASeededEngine) {
  const auto run = [](const std::string& seed) {
    return runReferee({"--engine", "name=R1", baselineCommand("--policy random --seed {seed}"),
                       "--engine", "name=R2", baselineCommand("--policy random --seed={seed}"),
                       "--games", "4", "--seed", seed});
  };
  const RefereeRun a = run("1"), b = run("2"), again = run("1");
  ASSERT_EQ(a.records.size(), 4u) << a.out << a.err;
  ASSERT_EQ(b.records.size(), 4u) << b.out << b.err;
  ASSERT_EQ(again.records.size(), 4u) << again.out << again.err;
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k + 1);
    const GameRecord& g = a.records[k];
    EXPECT_TRUE(g.seeded);
    EXPECT_EQ(g.seed, game_seed(1, g.game));
    EXPECT_EQ(b.records[k].seed, game_seed(2, g.game));
    const int r1 = g.names[0] == "R1" ? 0 : 1;
    EXPECT_TRUE(contains(g.commands[r1], "--seed " + std::to_string(g.seed))) << g.commands[r1];
    EXPECT_TRUE(contains(g.commands[1 - r1], "--seed=" + std::to_string(g.seed)))
        << g.commands[1 - r1];
    EXPECT_TRUE(g.opening.empty());
    EXPECT_NE(g.moves, b.records[k].moves);
    EXPECT_EQ(g.moves, again.records[k].moves);
    // Each game has a seed of its own, the two of a pair too.
    if (k > 0) {
      EXPECT_NE(g.moves, a.records[k - 1].moves);
    }
  }
  EXPECT_TRUE(contains(a.out, "with the same colours): 0")) << a.out;
  EXPECT_EQ(a.records[0].match.seed, 1u);
  EXPECT_EQ(b.records[0].match.seed, 2u);
}

// What decides the openings is part of what the match is: a resumed or sharded run gives each
// game the same opening, and another file, order or seed is another match.
TEST(RefereeMatch, OpeningsOfResumedAndShardedRuns) {
  const std::string dir = makeTempDir();
  const std::string file = writeOpenings(dir, "a.txt", "a2a3 b7b6\nb2b3 a7a6\nh2h3\n");
  const std::string other = writeOpenings(dir, "b.txt", "a2a3 b7b6\nb2b3 a7a6\nh2h3 h7h6\n");
  const std::vector<std::string> engines = {
      "--engine", "name=X", fakeCommand("crash", "{name} {opening}"),
      "--engine", "name=Y", fakeCommand("crash", "{name} {opening}")};
  const auto with = [&engines](std::vector<std::string> extra) {
    std::vector<std::string> args = engines;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const RefereeRun whole = runReferee(with({"--games", "6", "--openings", file, "--opening-order",
                                            "random", "--seed", "3", "--concurrency", "3"}));
  ASSERT_EQ(whole.records.size(), 6u) << whole.out << whole.err;
  std::vector<GameRecord> byGame = whole.records;
  std::sort(byGame.begin(), byGame.end(),
            [](const GameRecord& x, const GameRecord& y) { return x.game < y.game; });
  std::set<std::string> played;
  for (const GameRecord& g : whole.records) played.insert(join_commas(g.opening));
  EXPECT_EQ(played.size(), 3u);  // each opening once per pair

  const RefereeRun first = runReferee(
      with({"--games", "2", "--openings", file, "--opening-order", "random", "--seed", "3"}), dir);
  ASSERT_EQ(first.records.size(), 2u) << first.out << first.err;
  const std::string results = dir + "/results.jsonl";
  const struct {
    std::vector<std::string> args;
    std::string difference;
  } refused[] = {
      {{"--openings", other, "--opening-order", "random", "--seed", "3"},
       "the openings are 3 (digest " +
           openings_digest({{"a2a3", "b7b6"}, {"b2b3", "a7a6"}, {"h2h3"}}) +
           ", random order), not 3 (digest " +
           openings_digest({{"a2a3", "b7b6"}, {"b2b3", "a7a6"}, {"h2h3", "h7h6"}})},
      {{"--openings", file}, "random order), not 3"},
      {{"--openings", file, "--opening-order", "random", "--seed", "4"}, "the seed is 3, not 4"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> extra = c.args;
    extra.insert(extra.end(), {"--games", "6", "--resume", results});
    const RefereeRun r = runReferee(with(extra), dir);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(contains(r.err, "game 1 belongs to another match: ")) << r.err;
    EXPECT_TRUE(contains(r.err, c.difference)) << r.err;
    EXPECT_EQ(r.records.size(), 2u);
  }

  // A record whose opening is not the one the file gives its game is refused too.
  {
    const std::string tamperedDir = makeTempDir();
    GameRecord g = first.records[0];
    // Another opening that the record's moves still follow and the engine's move still leaves.
    g.opening = g.moves.empty() ? Opening{"c2c3"} : Opening{"a2a3", "c7c6"};
    std::string error;
    ASSERT_TRUE(check_record(g, error)) << error;
    std::ofstream(tamperedDir + "/results.jsonl") << record_to_json(g) << "\n"
                                                  << record_to_json(first.records[1]) << "\n";
    const RefereeRun r =
        runReferee(with({"--games", "6", "--openings", file, "--opening-order", "random", "--seed",
                         "3", "--resume", tamperedDir + "/results.jsonl"}),
                   tamperedDir);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(contains(r.err, "game 1 opens with '" + join_commas(g.opening) + "', not '" +
                                    join_commas(first.records[0].opening) + "'"))
        << r.err;
  }

  const RefereeRun resumed = runReferee(with({"--games", "6", "--openings", file, "--opening-order",
                                              "random", "--seed", "3", "--resume", results}),
                                        dir);
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  const RefereeRun shard = runReferee(with({"--games", "6", "--openings", file, "--opening-order",
                                            "random", "--seed", "3", "--shard", "2/3"}));
  EXPECT_EQ(shard.status, 0) << shard.out << shard.err;
  ASSERT_EQ(resumed.records.size(), 6u) << resumed.out;
  ASSERT_EQ(shard.records.size(), 2u) << shard.out;
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(resumed.records[k].game, k + 1);
    EXPECT_EQ(resumed.records[k].opening, byGame[k].opening) << k + 1;
    EXPECT_EQ(resumed.records[k].moves, byGame[k].moves) << k + 1;
  }
  for (const GameRecord& g : shard.records) {
    EXPECT_EQ(g.opening, byGame[g.game - 1].opening) << g.game;
  }
}

TEST(RefereeMatch, SprtStopsAfterWholePairs) {
  // Every game is won by Base; with elo1 = 200 each win adds ln(0.7597 / 0.5) = 0.418 to the
  // binomial LLR, and each 2-0 pair as much to the pentanomial one (every pair alike), so the
  // upper bound 2.944 is crossed by the eighth win or the eighth pair. Games under way then
  // (concurrency 3) and their partners are played out.
  struct Case {
    const char* model;
    size_t least, most;
  };
  const Case cases[] = {{"model=binomial", 8, 12}, {"model=pentanomial", 16, 20}, {"", 16, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::vector<std::string> args = {
        "--engine", "name=Base", baselineCommand(), "--engine", "name=Fake", fakeCommand("illegal"),
        "--games",  "100",       "--concurrency",   "3",        "--sprt",    "elo0=0",
        "elo1=200"};
    if (*c.model != '\0') args.push_back(c.model);
    const RefereeRun r = runReferee(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "SPRT: H1 accepted")) << r.out;
    EXPECT_GE(r.records.size(), c.least);
    EXPECT_LE(r.records.size(), c.most);
    std::set<int> numbers;
    for (const GameRecord& g : r.records) numbers.insert(g.game);
    for (int g : numbers) {
      EXPECT_TRUE(numbers.count(g % 2 == 1 ? g + 1 : g - 1)) << "pair of game " << g << " split";
    }
  }
}

// A match whose records name no SPRT model (written before there was a choice) was tested on
// wins and losses: resumed with the command that began it, it goes on so; a command that
// names the pair model is another match.
TEST(RefereeMatch, ResumeKeepsTheSprtModelOfOldRecords) {
  const std::string dir = makeTempDir();
  const std::vector<std::string> match = {"--engine", "name=Base", baselineCommand(),
                                          "--engine", "name=Fake", fakeCommand("illegal"),
                                          "--sprt",   "elo0=0",    "elo1=200"};
  std::vector<std::string> first = match;
  first.insert(first.end(), {"model=binomial", "--games", "4"});
  const RefereeRun r1 = runReferee(first, dir);
  ASSERT_EQ(r1.records.size(), 4u) << r1.out << r1.err;
  // Four wins: LLR 4 ln(0.7597 / 0.5) = 1.674, no decision yet.
  EXPECT_TRUE(contains(r1.out, "model=binomial): LLR 1.674")) << r1.out;
  const std::string path = dir + "/results.jsonl";
  std::string text = readFile(path);
  const std::string model = ",\"model\":\"binomial\"";
  for (size_t at; (at = text.find(model)) != std::string::npos;) text.erase(at, model.size());
  {
    std::ofstream out(path, std::ios::trunc);
    out << text;
  }
  for (const GameRecord& r : readRecords(path)) {
    EXPECT_EQ(r.match.sprt.model, SprtModel::kBinomial);
  }

  std::vector<std::string> pairs = match;
  pairs.insert(pairs.end(), {"model=pentanomial", "--games", "6", "--resume", path});
  const RefereeRun refused = runReferee(pairs, dir);
  EXPECT_EQ(refused.status, 2) << refused.out;
  EXPECT_TRUE(contains(refused.err,
                       "model=binomial, not elo0=0 elo1=200 alpha=0.05 beta=0.05 "
                       "model=pentanomial"))
      << refused.err;
  EXPECT_EQ(refused.records.size(), 4u);

  std::vector<std::string> same = match;
  same.insert(same.end(), {"--games", "6", "--resume", path});
  const RefereeRun r2 = runReferee(same, dir);
  EXPECT_EQ(r2.status, 0) << r2.out << r2.err;
  ASSERT_EQ(r2.records.size(), 6u);
  EXPECT_TRUE(contains(r2.out, "SPRT: model=binomial, the model of the resumed games")) << r2.out;
  // Six wins: 2.510 on games; over three 2-0 pairs it would be 1.255.
  EXPECT_TRUE(contains(r2.out, "model=binomial): LLR 2.510")) << r2.out;
  for (const GameRecord& r : r2.records) EXPECT_EQ(r.match.sprt.model, SprtModel::kBinomial);
}

TEST(RefereeMatch, ResumeCountsEarlierGames) {
  const std::string dir = makeTempDir();
  const std::vector<std::string> engines = {"--engine", "name=Base", baselineCommand(),
                                            "--engine", "name=Fake", fakeCommand("illegal")};
  std::vector<std::string> first = engines;
  first.insert(first.end(), {"--games", "3"});
  const RefereeRun r1 = runReferee(first, dir);
  ASSERT_EQ(r1.records.size(), 3u) << r1.out;

  std::vector<std::string> second = engines;
  second.insert(second.end(), {"--games", "6", "--resume", dir + "/results.jsonl"});
  const RefereeRun r2 = runReferee(second, dir);
  EXPECT_EQ(r2.status, 0) << r2.out << r2.err;
  ASSERT_EQ(r2.records.size(), 6u);
  for (int k = 0; k < 6; k++) EXPECT_EQ(r2.records[k].game, k + 1);
  EXPECT_FALSE(contains(r2.out, "Started game 3 ")) << r2.out;
  EXPECT_TRUE(contains(r2.out, "Started game 4 of 6 (Fake vs Base)")) << r2.out;
  EXPECT_TRUE(contains(r2.out, "Score of Base vs Fake: 6 - 0")) << r2.out;

  // Records of another pair of engines are refused before any game.
  const std::vector<std::string> others = {"--engine",        "name=Base",
                                           baselineCommand(), "--engine",
                                           "name=Other",      fakeCommand("illegal"),
                                           "--games",         "8",
                                           "--resume",        dir + "/results.jsonl"};
  const RefereeRun r3 = runReferee(others, dir);
  EXPECT_EQ(r3.status, 2);
  EXPECT_TRUE(contains(r3.err, "not Base and Other")) << r3.err;
  EXPECT_EQ(r3.records.size(), 6u);
}

TEST(RefereeMatch, ShardsTogetherPlayTheWholeMatch) {
  const std::string dir = makeTempDir();
  const std::vector<std::string> engines = {"--engine", "name=Base", baselineCommand(),
                                            "--engine", "name=Fake", fakeCommand("illegal")};
  // 9 games in 3 shards: pairs (1, 2) (7, 8) to shard 1, (3, 4) (9) to 2, (5, 6) to 3.
  const std::vector<std::set<int>> expected = {{1, 2, 7, 8}, {3, 4, 9}, {5, 6}};
  std::set<int> all;
  for (int k = 1; k <= 3; k++) {
    std::vector<std::string> args = engines;
    const std::string shard = std::to_string(k) + "/3";
    args.insert(args.end(), {"--games", "9", "--shard", shard, "--move-time", "5"});
    const RefereeRun r = runReferee(args, makeTempDir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Shard " + std::to_string(k) + " of 3: " +
                                    std::to_string(expected[k - 1].size()) + " of the 9 games"))
        << r.out;
    std::set<int> numbers;
    for (const GameRecord& g : r.records) {
      numbers.insert(g.game);
      all.insert(g.game);
      EXPECT_TRUE(contains(r.out, "Started game " + std::to_string(g.game) + " of 9 ("));
      EXPECT_EQ(g.matchGames, 9);
      EXPECT_EQ(g.match.names[0], "Base");
      EXPECT_EQ(g.match.moveTime, 5.0);
      EXPECT_EQ(g.names[0], g.game % 2 == 1 ? "Base" : "Fake");
    }
    EXPECT_EQ(numbers, expected[k - 1]) << "shard " << shard;

    // A shard resumes only from its own records.
    std::vector<std::string> again = engines;
    const std::string other = std::to_string(k % 3 + 1) + "/3";
    again.insert(again.end(), {"--games", "9", "--shard", other, "--move-time", "5", "--resume",
                               r.dir + "/results.jsonl"});
    const RefereeRun refused = runReferee(again, r.dir);
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_TRUE(contains(refused.err, "belongs to shard " + std::to_string(k) + " of 3, not " +
                                          std::to_string(k % 3 + 1)))
        << refused.err;
    EXPECT_EQ(refused.records.size(), r.records.size());
  }
  EXPECT_EQ(all.size(), 9u);

  // Another move time makes another match: resuming refuses its records.
  std::vector<std::string> first = engines;
  first.insert(first.end(), {"--games", "2", "--move-time", "5"});
  const RefereeRun r1 = runReferee(first, dir);
  ASSERT_EQ(r1.records.size(), 2u);
  std::vector<std::string> second = engines;
  second.insert(second.end(),
                {"--games", "4", "--move-time", "6", "--resume", dir + "/results.jsonl"});
  const RefereeRun r2 = runReferee(second, dir);
  EXPECT_EQ(r2.status, 2);
  EXPECT_TRUE(contains(r2.err, "belongs to another match: the move time is 5 s, not 6 s"))
      << r2.err;
}

// Three engines, two rounds of a round robin from two openings: every game seated as the
// schedule says, the round's opening for each pairing of it; the shards, and a run resumed with
// more rounds, play the very same games, and bt-report merges them into the same summary.
TEST(RefereeMatch, TournamentsOfThreeEnginesShardAndResume) {
  const std::string dir = makeTempDir();
  const std::string openings = writeOpenings(dir, "o.txt", "a2a3 b7b6\nh2h3\n");
  const std::vector<std::string> engines = {
      "--engine", "name=A", baselineCommand("--policy greedy --seed 7 --opening {opening}"),
      "--engine", "name=B", baselineCommand("--policy random --seed 3 --opening {opening}"),
      "--engine", "name=C", baselineCommand("--policy greedy --seed 9 --opening {opening}")};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = engines;
    args.insert(args.end(), {"--openings", openings, "--move-time", "10"});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const RefereeRun whole = runReferee(with({"--rounds", "2", "--concurrency", "3"}));
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  ASSERT_EQ(whole.records.size(), 12u);
  // Game: the first mover, the second, the opening's first move.
  const struct {
    char first, second;
    const char* opening;
  } seats[] = {{'A', 'B', "a2a3"}, {'B', 'A', "a2a3"}, {'A', 'C', "a2a3"}, {'C', 'A', "a2a3"},
               {'B', 'C', "a2a3"}, {'C', 'B', "a2a3"}, {'A', 'B', "h2h3"}, {'B', 'A', "h2h3"},
               {'A', 'C', "h2h3"}, {'C', 'A', "h2h3"}, {'B', 'C', "h2h3"}, {'C', 'B', "h2h3"}};
  std::map<int, GameRecord> byGame;
  for (const GameRecord& g : whole.records) {
    byGame[g.game] = g;
    const auto& want = seats[g.game - 1];
    EXPECT_EQ(g.names[0], std::string(1, want.first)) << g.game;
    EXPECT_EQ(g.names[1], std::string(1, want.second)) << g.game;
    ASSERT_FALSE(g.opening.empty());
    EXPECT_EQ(g.opening[0], want.opening) << g.game;
    EXPECT_EQ(g.match.names.size(), 3u);
    EXPECT_EQ(g.match.tournament, Tournament::kRoundRobin);
  }
  const auto sameGames = [&byGame](const std::vector<GameRecord>& records, const char* what) {
    for (const GameRecord& g : records) {
      ASSERT_EQ(byGame.count(g.game), 1u) << what << " " << g.game;
      EXPECT_EQ(g.names[0], byGame[g.game].names[0]) << what << " " << g.game;
      EXPECT_EQ(g.moves, byGame[g.game].moves) << what << " " << g.game;
    }
  };
  std::vector<std::string> shardFiles;
  for (const char* shard : {"1/2", "2/2"}) {
    const RefereeRun r = runReferee(with({"--rounds", "2", "--shard", shard}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.records.size(), 6u) << shard;
    sameGames(r.records, shard);
    shardFiles.push_back(r.dir + "/results.jsonl");
  }
  const RefereeRun once = runReferee(with({"--rounds", "1"}));
  ASSERT_EQ(once.records.size(), 6u) << once.out << once.err;
  const RefereeRun resumed =
      runReferee(with({"--rounds", "2", "--resume", once.dir + "/results.jsonl"}), once.dir);
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.records.size(), 12u);
  sameGames(resumed.records, "resumed");
  // Another tournament is another match.
  const RefereeRun gauntlet = runReferee(
      with({"--rounds", "2", "--tournament", "gauntlet", "--resume", once.dir + "/results.jsonl"}),
      once.dir);
  EXPECT_EQ(gauntlet.status, 2);
  EXPECT_TRUE(contains(gauntlet.err, "the tournament is roundrobin, not gauntlet")) << gauntlet.err;

  const ProgramRun merged = runProgram("bt-report", shardFiles, dir, 60.0);
  const ProgramRun alone = runProgram("bt-report", {whole.dir + "/results.jsonl"}, dir, 60.0);
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, alone.out);
  EXPECT_TRUE(contains(alone.out, "Ratings (maximum likelihood over every game):")) << alone.out;
  EXPECT_TRUE(contains(alone.out, "\nA vs B: ")) << alone.out;
  EXPECT_TRUE(contains(whole.out, "Summary:")) << whole.out;
  const ProgramRun anchored =
      runProgram("bt-report", {"--anchor", "C", whole.dir + "/results.jsonl"}, dir, 60.0);
  EXPECT_EQ(anchored.status, 0) << anchored.err;
  EXPECT_TRUE(contains(anchored.out, "Elo relative to C, fixed at 0")) << anchored.out;
  const ProgramRun unknown =
      runProgram("bt-report", {"--anchor", "Z", whole.dir + "/results.jsonl"}, dir, 60.0);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(contains(unknown.err, "--anchor names no engine of the match: 'Z'")) << unknown.err;
  const size_t summary = whole.out.find("Summary:");
  EXPECT_EQ(whole.out.substr(summary + 9), alone.out.substr(alone.out.find("Summary:") + 9));
}

// A shard plays its games whatever its own SPRT would say; bt-report over the shards decides
// over all of them, in the order the shards counted them (ties by game number).
TEST(RefereeMatch, SprtOfShardsIsDecidedOverTheirMergedGames) {
  const std::vector<std::string> match = {
      "--engine", "name=Greedy", baselineCommand("--policy greedy --seed 7"),
      "--engine", "name=Random", baselineCommand("--policy random --seed 3"),
      "--games",  "24",          "--sprt",
      "elo0=0",   "elo1=300",    "model=binomial"};
  std::vector<std::string> files;
  std::vector<GameRecord> all;
  for (const char* shard : {"1/2", "2/2"}) {
    std::vector<std::string> args = match;
    args.insert(args.end(), {"--shard", shard});
    const RefereeRun r = runReferee(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.records.size(), 12u) << shard << ": a shard never stops on its own";
    EXPECT_TRUE(contains(r.out, "a shard's games alone decide nothing")) << r.out;
    EXPECT_FALSE(contains(r.out, "accepted")) << r.out;
    files.push_back(r.dir + "/results.jsonl");
    all.insert(all.end(), r.records.begin(), r.records.end());
  }
  // The decision by hand: the games in counting order, the binomial LLR after each.
  std::sort(all.begin(), all.end(), [](const GameRecord& a, const GameRecord& b) {
    return a.counted != b.counted ? a.counted < b.counted : a.game < b.game;
  });
  SprtSettings sprt;
  sprt.enabled = true;
  sprt.elo0 = 0;
  sprt.elo1 = 300;
  sprt.model = SprtModel::kBinomial;
  int wins = 0, losses = 0, decidedAt = 0;
  for (const GameRecord& g : all) {
    if (g.winner < 0) continue;
    (g.names[g.winner] == "Greedy" ? wins : losses)++;
    if (decidedAt == 0 &&
        sprt_decision(sprt, sprt_llr(sprt, wins, losses)) != SprtDecision::kContinue)
      decidedAt = g.game;
  }
  ASSERT_NE(decidedAt, 0) << wins << " - " << losses;
  const ProgramRun merged = runProgram("bt-report", files, makeTempDir(), 60.0);
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_TRUE(contains(merged.out, "H1 accepted at game " + std::to_string(decidedAt)))
      << merged.out;
  EXPECT_TRUE(contains(merged.out, "; the shards played on past it")) << merged.out;
  for (const GameRecord& g : all) EXPECT_EQ(g.run.shardCount, 2) << g.game;
}

// Games at once times the threads of their engines past the machine's cores: a warning, and the
// match plays on. The engines' --threads counts, in either spelling.
TEST(RefereeMatch, ManyThreadsAtOnceAreWarnedOf) {
  const struct {
    std::string threads;
    bool warned;
  } cases[] = {{"--threads 4096", true}, {"--threads=4096", true}, {"--threads 1", false}};
  for (const auto& c : cases) {
    const RefereeRun r =
        runReferee({"--engine", "name=A", fakeCommand("illegal", c.threads), "--engine", "name=B",
                    fakeCommand("illegal"), "--games", "2", "--concurrency", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.records.size(), 2u);
    EXPECT_EQ(contains(r.err, "bt-referee: warning: 2 games at once"), c.warned)
        << c.threads << ": " << r.err;
  }
}

// A run refused after its first report (here by a PGN file it cannot make) leaves a page that
// says the match is not running, and does not reload.
TEST(RefereeMatch, ARefusedRunLeavesAReportThatDoesNotReload) {
  const std::string dir = makeTempDir();
  const RefereeRun r =
      runReferee({"--engine", "name=A", baselineCommand(), "--engine", "name=B", baselineCommand(),
                  "--games", "2", "--report", dir + "/r.html", "--pgnout", dir + "/no/x.pgn"},
                 dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "cannot write the PGN file")) << r.err;
  const std::string page = readFile(dir + "/r.html");
  EXPECT_TRUE(contains(page, "<!DOCTYPE html>"));
  EXPECT_FALSE(contains(page, "http-equiv=\"refresh\"")) << page.substr(0, 600);
  EXPECT_TRUE(r.records.empty());
}

long long peakRssKb(pid_t pid) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

TEST(RefereeMatch, HugeMatchStartsAtOnceAndStaysSmall) {
  // A queue of every game would hold a billion numbers (4 GB) before the first game.
  const std::string dir = makeTempDir();
  ChildProcess child({binPath("bt-referee"), "--results", dir + "/results.jsonl", "--stderr-dir",
                      dir + "/logs", "--grace", "0.5", "--engine", "name=Base", baselineCommand(),
                      "--engine", "name=Fake", fakeCommand("illegal"), "--games", "1000000000"},
                     dir);
  std::string line;
  int finished = 0;
  bool startedFirst = false;
  while (finished < 3 && child.readLine(line, 30.0)) {
    if (line == "Started game 1 of 1000000000 (Base vs Fake)") startedFirst = true;
    if (line.rfind("Finished game", 0) == 0) finished++;
  }
  ASSERT_EQ(finished, 3);
  EXPECT_TRUE(startedFirst);
  const long long peak = peakRssKb(child.pid());
  kill(child.pid(), SIGINT);
  const std::string out = child.readAll(30.0);
  EXPECT_EQ(child.wait(30.0), 130);
  EXPECT_TRUE(contains(out, "Score of Base vs Fake: ")) << out;
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 256 * 1024) << "peak resident memory in kB";
  EXPECT_GE(readRecords(dir + "/results.jsonl").size(), 3u);
}

// Resuming from a file whose last record lost its newline appends on a line of its own; a
// last line cut inside a record refuses the resume and leaves the file as it was.
TEST(RefereeMatch, ResumeAfterADamagedEnd) {
  const std::string dir = makeTempDir();
  const std::vector<std::string> engines = {"--engine", "name=Base", baselineCommand(),
                                            "--engine", "name=Fake", fakeCommand("illegal")};
  std::vector<std::string> first = engines;
  first.insert(first.end(), {"--games", "2"});
  ASSERT_EQ(runReferee(first, dir).records.size(), 2u);
  const std::string path = dir + "/results.jsonl";
  std::string text = readFile(path);
  ASSERT_EQ(text.back(), '\n');
  text.pop_back();
  { std::ofstream(path, std::ios::trunc) << text; }

  std::vector<std::string> second = engines;
  second.insert(second.end(), {"--games", "4", "--resume", path});
  const RefereeRun r2 = runReferee(second, dir);
  EXPECT_EQ(r2.status, 0) << r2.out << r2.err;
  ASSERT_EQ(r2.records.size(), 4u);
  for (int k = 0; k < 4; k++) EXPECT_EQ(r2.records[k].game, k + 1);

  const std::string whole = readFile(path);
  const std::string cut = whole.substr(0, whole.size() - 30);
  { std::ofstream(path, std::ios::trunc) << cut; }
  second[second.size() - 3] = "6";
  second.insert(second.end(), {"--stderr-dir", dir + "/logs"});
  const ProgramRun r3 = runProgram("bt-referee", second, dir, 60.0);
  EXPECT_EQ(r3.status, 2);
  EXPECT_TRUE(contains(r3.err, "results.jsonl:4: not a game record")) << r3.err;
  EXPECT_TRUE(contains(r3.err, "cut short")) << r3.err;
  EXPECT_FALSE(contains(r3.out, "Started game")) << r3.out;
  EXPECT_EQ(readFile(path), cut);
}

// A second run into the same results file would number its games again: only --resume may
// continue a file, and anything else is refused before a game, leaving the file as it was.
TEST(RefereeMatch, ResultsOfAnEarlierRunAreKept) {
  const std::string dir = makeTempDir();
  const std::vector<std::string> args = {"--engine", "name=Base", baselineCommand(),
                                         "--engine", "name=Fake", fakeCommand("illegal"),
                                         "--games",  "2"};
  ASSERT_EQ(runReferee(args, dir).records.size(), 2u);
  const std::string path = dir + "/results.jsonl";
  const std::string before = readFile(path);
  std::vector<std::string> again = args;
  again.insert(again.end(), {"--results", path, "--stderr-dir", dir + "/logs"});
  std::vector<std::string> elsewhere = again;
  { std::ofstream(dir + "/other.jsonl") << readFile(path); }
  elsewhere.insert(elsewhere.end(), {"--resume", dir + "/other.jsonl"});
  for (const std::vector<std::string>& run : {again, elsewhere}) {
    const ProgramRun r = runProgram("bt-referee", run, dir, 60.0);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "already holds games of an earlier run")) << r.err;
    EXPECT_FALSE(contains(r.out, "Started game")) << r.out;
    EXPECT_EQ(readFile(path), before);
  }
  // The same file named twice, or through another path, is a resume.
  std::vector<std::string> resumed = again;
  resumed.insert(resumed.end(), {"--resume", dir + "/./results.jsonl"});
  const ProgramRun r = runProgram("bt-referee", resumed, dir, 60.0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Resumed 2 games")) << r.out;
}

// Two runs on one results file would both play every game of the shard: the second is
// refused before anything, for as long as the first runs, and the file stays one run's.
TEST(RefereeMatch, SecondRunOnTheSameResultsFileIsRefused) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/results.jsonl";
  const std::vector<std::string> args = {"--results",   path,          "--stderr-dir",
                                         dir + "/logs", "--grace",     "0.5",
                                         "--engine",    "name=Base",   baselineCommand(),
                                         "--engine",    "name=Fake",   fakeCommand("slow"),
                                         "--games",     "4",           "--shard",
                                         "1/2",         "--move-time", "1"};
  std::vector<std::string> argv = {binPath("bt-referee")};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess first(argv, dir);
  std::string line;
  ASSERT_TRUE(first.readLine(line, 30.0));
  ASSERT_TRUE(first.readLine(line, 30.0));
  ASSERT_EQ(line, "Started game 1 of 4 (Base vs Fake)");
  // The same file under another name, and as the resume file of the second run.
  std::vector<std::string> viaLink = args;
  ASSERT_EQ(link(path.c_str(), (dir + "/link.jsonl").c_str()), 0);
  viaLink[1] = dir + "/link.jsonl";
  std::vector<std::string> resumed = args;
  resumed.insert(resumed.end(), {"--resume", path});
  for (const std::vector<std::string>& second : {args, viaLink, resumed}) {
    const ProgramRun r = runProgram("bt-referee", second, dir, 60.0);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "the results file '" + second[1] + "' is in use by another run"))
        << r.err;
    EXPECT_FALSE(contains(r.out, "Started game")) << r.out;
  }
  first.readAll(60.0);
  EXPECT_EQ(first.wait(60.0), 0);
  const std::vector<GameRecord> records = readRecords(path);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].game + records[1].game, 3);
  // Once the first run is over the file is free to resume.
  const ProgramRun after = runProgram("bt-referee", resumed, dir, 60.0);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(contains(after.out, "Resumed 2 games")) << after.out;
}

TEST(RefereeMatch, InterruptionEndsEnginesAndPrintsTheSummary) {
  const std::string dir = makeTempDir();
  const std::string pidFile = dir + "/pids";
  const std::unique_ptr<ChildProcess> running = startSlowMatch(dir, pidFile);
  ChildProcess& child = *running;
  std::string line;
  int started = 0;
  while (started < 2 && child.readLine(line, 30.0)) {
    if (line.rfind("Started game", 0) == 0) started++;
  }
  ASSERT_EQ(started, 2);
  // Both games are stuck on the slow engine's move: wait until both fakes have said so.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::istringstream pids(readFile(pidFile));
    int n = 0;
    for (pid_t p; pids >> p;) n++;
    if (n >= 4 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child.pid(), SIGINT);
  const std::string out = child.readAll(30.0);
  EXPECT_EQ(child.wait(30.0), 130);
  EXPECT_TRUE(contains(out, "Interrupted by signal 2: 2 game(s) in progress discarded")) << out;
  EXPECT_TRUE(contains(out, "Summary:")) << out;
  EXPECT_TRUE(contains(out, "Score of Base vs Fake: 0 - 0")) << out;
  EXPECT_EQ(readFile(dir + "/results.jsonl"), "");
  const std::vector<pid_t> pids = pidsIn(pidFile);
  EXPECT_EQ(pids.size(), 4u);  // two fake engines and their sleeps
  std::string alive;
  EXPECT_TRUE(allGone(pids, alive)) << "still running: " << alive;
}

// Nothing is left to end the engines in an orderly way: still none of them may outlive it,
// nor what they started.
TEST(RefereeMatch, EnginesDieWithAKilledReferee) {
  const std::string dir = makeTempDir();
  const std::string pidFile = dir + "/pids";
  const std::unique_ptr<ChildProcess> running = startSlowMatch(dir, pidFile);
  ChildProcess& child = *running;
  // Two slow fakes and their sleeps, all waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::string pids = readFile(pidFile);
    if (std::count(pids.begin(), pids.end(), '\n') >= 4) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child.kill();
  EXPECT_EQ(child.wait(30.0), 128 + SIGKILL);
  const std::vector<pid_t> pids = pidsIn(pidFile);
  std::string alive;
  EXPECT_TRUE(allGone(pids, alive)) << "still running: " << alive;
}

// A worker held in a write of the referee's own output (nobody reads it) does not keep a
// signal from ending the match and its engines.
TEST(RefereeMatch, InterruptionEndsAMatchWhoseOutputIsStuck) {
  const std::string dir = makeTempDir();
  const std::string pidFile = dir + "/pids";
  setenv("FAKE_PID_FILE", pidFile.c_str(), 1);
  // Long names fill the output pipe within a few dozen games.
  ChildProcess child({binPath("bt-referee"), "--results", dir + "/results.jsonl", "--stderr-dir",
                      dir + "/logs", "--grace", "0.5", "--engine", "name=B" + std::string(250, 'b'),
                      baselineCommand(), "--engine", "name=F" + std::string(250, 'f'),
                      fakeCommand("illegal"), "--games", "100000", "--concurrency", "2"},
                     dir);
  unsetenv("FAKE_PID_FILE");
  // The output is stuck once the records stop coming.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string before = "-";
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string now = readFile(dir + "/results.jsonl");
    if (!now.empty() && now == before) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    before = now;
  }
  kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.wait(30.0), 143);
  const std::string err = child.readStderr(10.0);
  EXPECT_TRUE(contains(err, "interrupted by signal 15, and the match did not stop")) << err;
  const std::vector<pid_t> pids = pidsIn(pidFile);
  std::string alive;
  EXPECT_TRUE(allGone(pids, alive)) << "still running: " << alive;
}

TEST(RefereeMatch, InterruptionStopsAFloodAtOnce) {
  const std::string dir = makeTempDir();
  ChildProcess child(
      {binPath("bt-referee"), "--results", dir + "/results.jsonl", "--stderr-dir", dir + "/logs",
       "--grace", "0.5", "--engine", "name=Fake", fakeCommand("flood"), "--engine", "name=Base",
       baselineCommand(), "--games", "2", "--move-time", "100"},
      dir);
  std::string line;
  ASSERT_TRUE(child.readLine(line, 30.0));
  EXPECT_EQ(line, "Started game 1 of 2 (Fake vs Base)");
  // Time for the flood to fill the pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto sent = std::chrono::steady_clock::now();
  kill(child.pid(), SIGINT);
  const std::string out = child.readAll(60.0);
  EXPECT_EQ(child.wait(60.0), 130) << out;
  // At once: the engines' grace, not the 100 s of the move.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
  EXPECT_TRUE(contains(out, "1 game(s) in progress discarded")) << out;
  EXPECT_EQ(readFile(dir + "/results.jsonl"), "");
}

TEST(RefereeMatch, RecordsThatCannotBeWrittenStopTheMatch) {
  struct Case {
    const char* option;
    const char* value;
    int status;
    const char* message;
  };
  const Case cases[] = {
      // Found before the first game: nothing is played.
      {"--stderr-dir", "/proc/self", 2, "--stderr-dir: cannot write in '/proc/self'"},
      // Found at the first record (a device cannot be tried out before): not counted.
      {"--results", "/dev/full", 3,
       "cannot write game 1 to the results file '/dev/full': No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const RefereeRun r =
        runReferee({"--engine", "name=Base", baselineCommand(), "--engine", "name=Fake",
                    fakeCommand("illegal"), "--games", "4", c.option, c.value});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(contains(r.out, "Finished game")) << r.out;
    EXPECT_TRUE(r.records.empty());
  }
}

// The log directory is tried out with a file of the referee's own: a link planted under
// the name the referee would once have used, from its process id, leads nowhere.
TEST(RefereeMatch, LogDirectoryProbeFollowsNoLink) {
  const std::string dir = makeTempDir();
  std::filesystem::create_directory(dir + "/logs");
  { std::ofstream(dir + "/victim") << "keep"; }
  ChildProcess child({"/bin/sh", "-c", "ln -s \"$0\" logs/.bt-referee-probe-$$ && exec \"$@\"",
                      dir + "/victim", binPath("bt-referee"), "--results", dir + "/results.jsonl",
                      "--stderr-dir", dir + "/logs", "--engine", "name=Base", baselineCommand(),
                      "--engine", "name=Fake", fakeCommand("illegal"), "--games", "2"},
                     dir);
  const std::string out = child.readAll(60.0);
  EXPECT_EQ(child.wait(60.0), 0) << out << child.readStderr();
  EXPECT_EQ(readFile(dir + "/victim"), "keep");
  EXPECT_EQ(readRecords(dir + "/results.jsonl").size(), 2u);
}

TEST(RefereeMatch, RecordThatCannotBeWrittenIsNotCounted) {
  // Files of at most 2048 bytes: room for a record or two, then writing fails.
  const std::string dir = makeTempDir();
  ChildProcess child(
      {"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", binPath("bt-referee"), "--results",
       dir + "/results.jsonl", "--stderr-dir", dir + "/logs", "--engine", "name=Base",
       baselineCommand(), "--engine", "name=Fake", fakeCommand("illegal"), "--games", "20"},
      dir);
  const std::string out = child.readAll(120.0);
  EXPECT_EQ(child.wait(60.0), 3);
  const std::string err = child.readStderr();
  EXPECT_TRUE(contains(err, "to the results file '" + dir + "/results.jsonl': File too large"))
      << err;
  // Only whole records are left, and only games saved were announced.
  const std::vector<GameRecord> records = readRecords(dir + "/results.jsonl");
  ASSERT_GE(records.size(), 1u);
  EXPECT_LT(records.size(), 20u);
  EXPECT_TRUE(contains(out, "Score of Base vs Fake: " + std::to_string(records.size()) + " - 0"))
      << out;
  EXPECT_FALSE(contains(out, "Finished game " + std::to_string(records.size() + 1) + " ")) << out;
}

TEST(RefereeMatch, OutputThatCannotBeWrittenStopsTheMatch) {
  const std::string dir = makeTempDir();
  ChildProcess child(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", binPath("bt-referee"), "--results",
       dir + "/results.jsonl", "--stderr-dir", dir + "/logs", "--engine", "name=Base",
       baselineCommand(), "--engine", "name=Fake", fakeCommand("illegal"), "--games", "4"},
      dir);
  EXPECT_EQ(child.wait(60.0), 3);
  const std::string err = child.readStderr();
  EXPECT_TRUE(contains(err, "cannot write the match's output: No space left on device")) << err;
  EXPECT_EQ(readFile(dir + "/results.jsonl"), "");
}

TEST(RefereeMatch, LogDirectoryLostDuringTheMatchStopsIt) {
  const std::string dir = makeTempDir();
  ChildProcess child(
      {binPath("bt-referee"), "--results", dir + "/results.jsonl", "--stderr-dir", dir + "/logs",
       "--grace", "0.5", "--engine", "name=Base", baselineCommand(), "--engine", "name=Fake",
       fakeCommand("slow"), "--games", "6", "--move-time", "1"},
      dir);
  std::string line;
  while (child.readLine(line, 30.0) && line.rfind("Finished game 1 ", 0) != 0) {
  }
  ASSERT_EQ(line.rfind("Finished game 1 ", 0), 0u) << line;
  // Moved away at once: removing it file by file races with the next game's new logs.
  std::filesystem::rename(dir + "/logs", dir + "/lost");
  child.readAll(60.0);
  EXPECT_EQ(child.wait(60.0), 3);
  const std::string err = child.readStderr();
  EXPECT_TRUE(contains(err, "bt-referee: match stopped: game ")) << err;
  EXPECT_TRUE(contains(err, "cannot open")) << err;
  // Game 2 may have had its logs open already; no later game is recorded.
  const std::vector<GameRecord> records = readRecords(dir + "/results.jsonl");
  EXPECT_GE(records.size(), 1u);
  EXPECT_LE(records.size(), 2u);
  for (const GameRecord& g : records) EXPECT_LE(g.game, 2);
}

// A name planted in a shared log directory: the referee neither writes through it nor
// touches what it leads to; the match stops at the game before anything is recorded.
TEST(RefereeMatch, LogsAreNotWrittenThroughLinks) {
  const struct {
    const char* name;
    bool symbolic;
    const char* reason;
  } cases[] = {
      {"symbolic link", true, "a symbolic link is there; logs are not written through links"},
      {"hard link", false, "the file has other names; logs are not written through links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeTempDir();
    const std::string target = dir + "/precious";
    { std::ofstream(target) << "not a log\n"; }
    std::filesystem::create_directory(dir + "/logs");
    const std::string planted = dir + "/logs/game-0001-Base.stderr";
    if (c.symbolic) {
      std::filesystem::create_symlink(target, planted);
    } else {
      std::filesystem::create_hard_link(target, planted);
    }
    const RefereeRun r = runReferee({"--engine", "name=Base", baselineCommand(), "--engine",
                                     "name=Fake", fakeCommand("illegal"), "--games", "2"},
                                    dir);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "game 1: cannot open " + planted + ": " + c.reason)) << r.err;
    EXPECT_EQ(readFile(target), "not a log\n");
    EXPECT_TRUE(r.records.empty());
    EXPECT_FALSE(contains(r.out, "Finished game")) << r.out;
  }
}

// A game played again (after a stop and --resume) keeps nothing of the discarded run's log.
TEST(RefereeMatch, EachGameWritesItsLogAfresh) {
  const std::string dir = makeTempDir();
  std::filesystem::create_directory(dir + "/logs");
  const std::string log = dir + "/logs/game-0001-Base.stderr";
  { std::ofstream(log) << "output of a run that was stopped\n"; }
  const RefereeRun r = runReferee({"--engine", "name=Base", baselineCommand(), "--engine",
                                   "name=Fake", fakeCommand("illegal"), "--games", "1"},
                                  dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(log), "I, Base, have won!\n");
}

TEST(RefereeMatch, EngineStandardErrorIsCutAtTheLimit) {
  const RefereeRun r =
      runReferee({"--engine", "name=Base", baselineCommand(), "--engine", "name=Fake",
                  fakeCommand("chatty"), "--games", "1", "--stderr-limit", "1000"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].termination, Termination::kQuit);
  std::string noise;
  while (noise.size() < 1000) noise += "noise\n";
  // 166 whole lines and "nois": the marker starts a line of its own.
  const std::string expected = noise.substr(0, 1000) +
                               "\n[bt-referee: standard error cut here after 1000 bytes; the "
                               "rest is not kept]\n";
  EXPECT_EQ(readFile(r.dir + "/logs/game-0001-Fake.stderr"), expected);
}

TEST(RefereeMatch, EngineBytesAreShownEscapedAndStoredFaithfully) {
  const RefereeRun r = runReferee({"--engine", "name=Base", baselineCommand(), "--engine",
                                   "name=Fake", fakeCommand("escape"), "--games", "1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].termination, Termination::kMalformedMove);
  EXPECT_EQ(r.records[0].detail, "MOVE \x1b[31m \xff TO");
  EXPECT_TRUE(contains(r.out, "Fake sends a malformed move: MOVE \\x1b[31m \\xff TO}")) << r.out;
  const std::string raw = r.out + readFile(r.dir + "/results.jsonl");
  EXPECT_EQ(raw.find('\x1b'), std::string::npos);
  EXPECT_EQ(raw.find('\xff'), std::string::npos);
}

TEST(RefereeMatch, PlyCapAbortsTheGame) {
  const RefereeRun r = runReferee(
      {"--engine", "name=G", baselineCommand("--policy random --seed 3"), "--engine", "name=R",
       baselineCommand("--policy random --seed 4"), "--games", "2", "--max-plies", "5"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.records.size(), 2u);
  for (const GameRecord& g : r.records) {
    EXPECT_EQ(g.result(), "*");
    EXPECT_EQ(g.termination, Termination::kPlyLimit);
    EXPECT_EQ(g.moves.size(), 5u);
  }
  EXPECT_TRUE(contains(r.out, ": * {game aborted after 5 plies}")) << r.out;
  EXPECT_TRUE(contains(r.out, "without result: 2")) << r.out;
}

TEST(RefereeMatch, StderrFileNames) {
  const std::string n99(99, 'n');
  const struct {
    const char* dir;
    int number;
    std::string name;
    int seat;
    std::string expected;
  } cases[] = {
      {"logs", 3, "A", 0, "logs/game-0003-A.stderr"},
      {"/tmp/x", 12345, "a/b", 1, "/tmp/x/game-12345-a%2Fb.stderr"},
      {"d", 1, "a_b", 1, "d/game-0001-a_b.stderr"},
      {"d", 1, "a%2Fb~", 0, "d/game-0001-a%252Fb%7E.stderr"},
      {"d", 1, n99 + "n", 0, "d/game-0001-" + n99 + "n.stderr"},
      {"d", 1, n99 + "nn", 1, "d/game-0001-" + n99 + "n~2.stderr"},
      // The cut falls inside the two bytes of an e acute: it moves back to its start.
      {"d", 1, n99 + "\xc3\xa9z", 0, "d/game-0001-" + n99 + "~1.stderr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stderr_path(c.dir, c.number, c.name, c.seat), c.expected) << c.name;
  }
}

// Display names that the options take must give every engine a log of its own in every game:
// never a name too long for a file, never two engines in one file.
TEST(RefereeMatch, EveryEngineGetsALogOfItsOwn) {
  const std::string prefix(240, 'p');
  const std::pair<std::string, std::string> cases[] = {
      {"x/y", "x_y"},
      {"a%2Fb", "a/b"},
      {std::string(245, 'L'), "Short"},
      {prefix + "1", prefix + "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.substr(0, 20) + " / " + c.second.substr(0, 20));
    const RefereeRun r = runReferee(
        {"--engine", "name=" + c.first, baselineCommand("--policy greedy --seed 1"), "--engine",
         "name=" + c.second, baselineCommand("--policy greedy --seed 2"), "--games", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.records.size(), 2u) << r.err;
    for (int game = 1; game <= 2; game++) {
      const std::string start = "game-000" + std::to_string(game) + "-";
      for (int engine = 0; engine < 2; engine++) {
        // bt-baseline says on its standard error whether it won or lost.
        const std::string own = "I, " + (engine == 0 ? c.first : c.second) + ", have";
        const std::string other = "I, " + (engine == 0 ? c.second : c.first) + ", have";
        std::vector<std::string> holders;
        for (const auto& entry : std::filesystem::directory_iterator(r.dir + "/logs")) {
          const std::string file = entry.path().filename().string();
          if (file.rfind(start, 0) != 0) continue;
          const std::string text = readFile(entry.path().string());
          if (contains(text, own)) holders.push_back(text);
        }
        ASSERT_EQ(holders.size(), 1u) << "game " << game << ", engine " << engine;
        EXPECT_FALSE(contains(holders[0], other)) << holders[0];
      }
    }
  }
}

// Everything under dir: each name with its kind and what it holds or leads to.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().string().substr(dir.size());
    if (entry.is_symlink()) {
      files[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[name] = "directory";
    } else if (entry.is_fifo()) {
      files[name] = "FIFO";
    } else {
      files[name] = "file: " + readFile(entry.path().string());
    }
  }
  return files;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The files a match reads and writes never stand for each other, under any name: the report,
// the results and the engines' logs (known by their names before they exist) are outputs;
// the openings and the file resumed are inputs. A clash is refused before anything is
// played, made or changed, with both options named.
TEST(RefereeMatch, FilesOfTheRunNeverStandForEachOther) {
  struct Case {
    std::vector<std::string> args;  // "@" stands for the case's directory
    std::string message;
  };
  const std::string log = "an engine's log of --stderr-dir '@/logs'";
  const Case cases[] = {
      {{"--report", "@/o.txt"}, "--report: '@/o.txt' is also the input --openings '@/o.txt'"},
      {{"--results", "@/o.txt"}, "--results: '@/o.txt' is also the input --openings '@/o.txt'"},
      {{"--report", "@/link.html"},
       "--report: '@/link.html' is also the input --openings '@/o.txt'"},
      {{"--report", "@/results.jsonl"},
       "--results: '@/results.jsonl' is also the output --report '@/results.jsonl'"},
      // Logs of this match, written or still to be written.
      {{"--report", "@/logs/game-0001-Base.stderr"},
       "--report: '@/logs/game-0001-Base.stderr' is " + log},
      {{"--report", "@/logs/game-0002-Fake.stderr"},
       "--report: '@/logs/game-0002-Fake.stderr' is "},
      {{"--results", "@/logs/./game-0002-Base.stderr"}, "--results: '@/logs/./game-0002-Base"},
      {{"--report", "@/logs-link/game-0002-Base.stderr"}, "--report: '@/logs-link/game-0002"},
      {{"--report", "@/log-link"}, "--report: '@/log-link' is " + log},
      {{"--report", "@/log-hard"}, "--report: '@/log-hard' is " + log},
      {{"--openings", "@/logs/game-0001-Fake.stderr"},
       "--openings: '@/logs/game-0001-Fake.stderr' is " + log},
      // Outputs that are neither files nor streams, and a link where results are appended.
      {{"--report", "@/sub"},
       "--report: '@/sub' is neither a regular file, a FIFO nor a character device"},
      {{"--results", "@/sub"}, "--results: '@/sub' is neither a regular file"},
      {{"--results", "@/planted"},
       "cannot write the results file '@/planted': a symbolic link is there"},
      {{"--stderr-dir", "@/o.txt"}, "--stderr-dir: "},
      // Games appended to a FIFO would not read back as the games resumed.
      {{"--resume", "@/fifo", "--results", "@/fifo"},
       "--resume: '@/fifo' is the results file too, and is not a regular file"},
  };
  for (const Case& c : cases) {
    const std::string dir = makeTempDir();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(replaceAll(a, "@", dir));
    SCOPED_TRACE(args[0] + " " + args[1]);
    { std::ofstream(dir + "/o.txt") << "f2e3\n"; }
    { std::ofstream(dir + "/victim") << "someone's\n"; }
    std::filesystem::create_directories(dir + "/logs");
    std::filesystem::create_directories(dir + "/sub");
    { std::ofstream(dir + "/logs/game-0001-Base.stderr") << "a log of an earlier run\n"; }
    { std::ofstream(dir + "/logs/game-0001-Fake.stderr") << "f2e3\n"; }
    std::filesystem::create_symlink(dir + "/o.txt", dir + "/link.html");
    std::filesystem::create_symlink(dir + "/logs", dir + "/logs-link");
    std::filesystem::create_symlink(dir + "/logs/game-0001-Base.stderr", dir + "/log-link");
    std::filesystem::create_hard_link(dir + "/logs/game-0001-Base.stderr", dir + "/log-hard");
    std::filesystem::create_symlink(dir + "/victim", dir + "/planted");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    if (std::find(args.begin(), args.end(), "--openings") == args.end()) {
      args.insert(args.end(), {"--openings", dir + "/o.txt"});
    }
    args.insert(
        args.end(),
        {"--engine", "name=Base", baselineCommand("--policy greedy --seed 7 --opening {opening}"),
         "--engine", "name=Fake", baselineCommand("--policy greedy --seed 8 --opening {opening}"),
         "--games", "2"});
    const std::map<std::string, std::string> before = snapshot(dir);
    const RefereeRun r = runReferee(args, dir);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, replaceAll(c.message, "@", dir))) << r.err;
    EXPECT_FALSE(contains(r.out, "Started game")) << r.out;
    EXPECT_EQ(snapshot(dir), before);
  }
  // A report beside the logs under a name of its own is no log.
  const std::string dir = makeTempDir();
  const RefereeRun r = runReferee(
      {"--report", dir + "/logs/game-0001-Base.html", "--engine", "name=Base", baselineCommand(),
       "--engine", "name=Fake", fakeCommand("illegal"), "--games", "2"},
      dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(readFile(dir + "/logs/game-0001-Base.html"), "<!DOCTYPE html>"));
  EXPECT_TRUE(contains(readFile(dir + "/logs/game-0001-Base.stderr"), "I, Base, have won!"));
}

// Inputs with no end, a device and FIFOs fed without end, are read in pieces and refused at
// the limit of their kind, naming the file and the limit: openings at a line of 64 KiB or
// 16 MiB in all, results at a line of 4 MiB.
TEST(RefereeMatch, EndlessInputsAreRefusedAtTheirLimit) {
  const std::string dir = makeTempDir();
  const std::string zero = dir + "/zero";
  ASSERT_EQ(mknod(zero.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0) << strerror(errno);
  const std::vector<std::string> engines = {
      "--engine",   "name=Base", baselineCommand("--opening {opening}"),
      "--engine",   "name=Fake", baselineCommand("--opening {opening}"),
      "--games",    "2",         "--stderr-dir",
      dir + "/logs"};
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* feed;  // a FIFO at dir/fifo fed by this shell command, or none
    std::string message;
  } cases[] = {
      {"bt-referee",
       {"--openings", zero},
       nullptr,
       "cannot read the openings file '" + zero + "':1: a line longer than the limit of 64 KiB"},
      {"bt-referee",
       {"--openings", dir + "/fifo"},
       "exec yes f2e3",
       "'" + dir + "/fifo': larger than the limit of 16 MiB"},
      {"bt-referee",
       {"--resume", zero},
       nullptr,
       "--resume: cannot read '" + zero + "':1: a line longer than the limit of 4 MiB"},
      {"bt-report", {zero}, nullptr, "cannot read '" + zero + "':1: a line longer than the limit"},
      {"bt-report",
       {dir + "/fifo"},
       "exec tr '\\000' x < zero",
       "cannot read '" + dir + "/fifo':1: a line longer than the limit of 4 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    std::unique_ptr<ChildProcess> feeder;
    if (c.feed != nullptr) {
      unlink((dir + "/fifo").c_str());
      ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0) << strerror(errno);
      feeder = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/bin/sh", "-c", std::string(c.feed) + " > fifo"}, dir);
    }
    std::vector<std::string> args = c.args;
    if (c.program == std::string("bt-referee")) {
      args.insert(args.end(), engines.begin(), engines.end());
      if (c.args[0] == "--resume") {
        args = {"--resume",        zero,
                "--results",       dir + "/results.jsonl",
                "--engine",        "name=Base",
                baselineCommand(), "--engine",
                "name=Fake",       baselineCommand(),
                "--games",         "2",
                "--stderr-dir",    dir + "/logs"};
      }
    }
    const ProgramRun r = runCapped(c.program, args, dir, 60.0);
    if (feeder != nullptr) feeder->kill();
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(contains(r.out, "Started game")) << r.out;
  }
}

// Whether the process has path open.
bool holdsOpen(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    if (std::filesystem::read_symlink(entry.path(), ec).string() == path) return true;
  }
  return false;
}

// The openings are read before the match is set up: a SIGTERM while the read waits on a FIFO
// ends it and the referee with its status, rather than leaving it to the signal's default.
TEST(RefereeMatch, SignalStopsTheReadOfTheOpenings) {
  const std::string dir = makeTempDir();
  const std::string fifo = dir + "/openings";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << strerror(errno);
  // A writer that writes nothing and never closes.
  ChildProcess writer({"/bin/sh", "-c", "exec sleep 60 > openings"}, dir);
  ChildProcess referee({binPath("bt-referee"), "--openings", fifo, "--results",
                        dir + "/results.jsonl", "--stderr-dir", dir + "/logs", "--engine",
                        "name=Base", baselineCommand("--opening {opening}"), "--engine",
                        "name=Fake", baselineCommand("--opening {opening}"), "--games", "2"},
                       dir);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!holdsOpen(referee.pid(), fifo) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(holdsOpen(referee.pid(), fifo));
  kill(referee.pid(), SIGTERM);
  const std::string out = referee.readAll(30.0);
  EXPECT_EQ(referee.wait(30.0), 143);
  const std::string err = referee.readStderr();
  EXPECT_TRUE(
      contains(err, "bt-referee: interrupted by signal 15: cannot read the openings file '" + fifo +
                        "': interrupted"))
      << err;
  EXPECT_EQ(out, "");
  writer.kill();
  EXPECT_FALSE(std::filesystem::exists(dir + "/results.jsonl"));
}

// Bytes that are not UTF-8 where the command line gives them: an engine's program, the
// openings and the results file. What the referee accepts it records byte for byte, so that
// the match resumes, and shows escaped.
TEST(RefereeMatch, BytesThatAreNotUtf8AreKeptAndShownEscaped) {
  const std::string dir = makeTempDir();
  const std::string program = dir + "/base\xff";  // a Latin-1 name
  std::filesystem::create_symlink(binPath("bt-baseline"), program);
  const std::string openings = dir + "/open\xe9.txt";
  { std::ofstream(openings) << "f2e3\nb2b3\n"; }
  const std::string results = dir + "/r\xff.jsonl";
  const std::string command = program + " {name} --policy greedy --seed 7 --opening {opening}";
  std::vector<std::string> args = {
      "--engine",   "name=Latin", "cmd=" + command,
      "--engine",   "name=Base",  baselineCommand("--policy greedy --seed 8 --opening {opening}"),
      "--openings", openings,     "--results",
      results,      "--games",    "2"};
  const RefereeRun r1 = runReferee(args, dir);
  EXPECT_EQ(r1.status, 0) << r1.out << r1.err;
  const std::string text = readFile(results);
  EXPECT_EQ(text.find('\xff'), std::string::npos) << text;
  const std::vector<GameRecord> records = readRecords(results);
  ASSERT_EQ(records.size(), 2u) << r1.err;
  for (const GameRecord& g : records) {
    EXPECT_EQ(g.match.commands[0], command);
    const int seat = g.names[0] == "Latin" ? 0 : 1;
    EXPECT_TRUE(contains(g.commands[seat], program + "'")) << escape_bytes(g.commands[seat]);
  }

  args[args.size() - 1] = "4";
  args.insert(args.end(), {"--resume", results});
  const RefereeRun r2 = runReferee(args, dir);
  EXPECT_EQ(r2.status, 0) << r2.out << r2.err;
  EXPECT_TRUE(contains(r2.out, "Resumed 2 games from " + escape_bytes(results))) << r2.out;
  EXPECT_EQ(readRecords(results).size(), 4u);
  const ProgramRun report = runProgram("bt-report", {results}, dir, 60.0);
  EXPECT_EQ(report.status, 0) << report.err;

  // Another program's bytes are another command.
  std::vector<std::string> other = args;
  other[2] =
      "cmd=" + binPath("bt-baseline") + " {name} --policy greedy --seed 7 --opening {opening}";
  const RefereeRun r3 = runReferee(other, dir);
  EXPECT_EQ(r3.status, 2);
  EXPECT_TRUE(contains(r3.err, "belongs to another match: the command of Latin is '" +
                                   escape_bytes(command) + "', not '"))
      << r3.err;
  // A refusal names the file escaped.
  { std::ofstream(openings) << "f2e3\n\x1b[2J\n"; }
  const RefereeRun r4 = runReferee(args, dir);
  EXPECT_EQ(r4.status, 2);
  EXPECT_TRUE(contains(r4.err, "bt-referee: " + escape_bytes(openings) + ":2: ")) << r4.err;
  std::vector<std::string> missing = args;
  missing[std::find(missing.begin(), missing.end(), "--openings") - missing.begin() + 1] += "x";
  const RefereeRun r5 = runReferee(missing, dir);
  EXPECT_EQ(r5.status, 2);
  EXPECT_TRUE(contains(r5.err, "cannot read the openings file '" + escape_bytes(openings) +
                                   "x': No such file or directory"))
      << r5.err;
  EXPECT_EQ(
      (r1.out + r1.err + r2.out + r2.err + r3.err + r4.err + r5.err).find_first_of("\xff\xe9\x1b"),
      std::string::npos);
}

// An engine that fails on its own, even after a proper game, is reported in the record and
// on standard error, and the game's result stands; an engine that the referee had to end
// tells nothing by how it ended.
TEST(RefereeMatch, EnginesThatEndInFailureAreReported) {
  const struct {
    const char* after;  // what the engine does once bt-baseline has played its game
    int status;         // the failure recorded; 0 for none
    const char* message;
  } cases[] = {
      {"exit 0", 0, nullptr},
      {"exit 6", 6, "exited with status 6"},
      {"ulimit -c 0; kill -SEGV $$", -11, "was ended by signal 11"},
      // Stays past the grace: the referee's SIGTERM ends it.
      {"exec sleep 30", 0, nullptr},
  };
  std::vector<std::string> cleanMoves;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    const std::string failing = "cmd=/bin/sh -c '\"$0\" \"$@\"; " + std::string(c.after) + "' " +
                                binPath("bt-baseline") + " {name} --policy greedy --seed 3";
    const std::vector<std::string> args = {"--engine",  "name=Base", baselineCommand(), "--engine",
                                           "name=Fail", failing,     "--games",         "2"};
    const RefereeRun r = runReferee(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.records.size(), 2u) << r.err;
    const std::string text = readFile(r.dir + "/results.jsonl");
    EXPECT_EQ(contains(text, "\"exit\":"), c.status != 0) << text;
    std::vector<std::string> moves;
    for (const GameRecord& g : r.records) {
      const int seat = g.names[0] == "Fail" ? 0 : 1;
      EXPECT_EQ(g.failedExit[seat], c.status);
      EXPECT_EQ(g.failedExit[1 - seat], 0);
      EXPECT_TRUE(g.termination == Termination::kFarRow ||
                  g.termination == Termination::kLastCapture)
          << g.reason();
      moves.insert(moves.end(), g.moves.begin(), g.moves.end());
      moves.push_back(g.result());
      const std::string line = "bt-referee: game " + std::to_string(g.game) + ": engine Fail " +
                               (c.message ? c.message : "");
      EXPECT_EQ(contains(r.err, line), c.message != nullptr) << r.err;
    }
    if (c.message == nullptr) {
      EXPECT_FALSE(contains(r.err, "engine Fail")) << r.err;
    }
    // The same games as the engine that ends well.
    if (cleanMoves.empty()) cleanMoves = moves;
    EXPECT_EQ(moves, cleanMoves);
    // The records resume, and make a report.
    std::vector<std::string> resumed = args;
    resumed[resumed.size() - 1] = "4";
    resumed.insert(resumed.end(), {"--resume", r.dir + "/results.jsonl"});
    const RefereeRun again = runReferee(resumed, r.dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.records.size(), 4u);
    EXPECT_EQ(runProgram("bt-report", {r.dir + "/results.jsonl"}, r.dir, 60.0).status, 0);
  }
}

}  // namespace

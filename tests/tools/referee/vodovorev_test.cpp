// bt-referee with the real client: one game against bt-baseline and one between two copies
// of the client under distinct names, each ending with FINAL, a record and status 0; matches
// of two default clients, which repeat their games unless openings or seeds tell them apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "breakthrough/rules/Notation.h"
#include "support/process.h"
#include "tools/referee/adjudicator.h"
#include "tools/referee/openings.h"
#include "tools/referee/records.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Plays one game in a fresh directory (the client writes its node log there) and checks
// everything a finished game leaves behind.
void playOneGame(const std::string& first, const std::string& firstCmd, const std::string& second,
                 const std::string& secondCmd) {
  const std::string dir = makeTempDir();
  // The sanitizers slow the client's searches down many times: the limits are generous.
  ChildProcess child(
      {binPath("bt-referee"), "--engine", "name=" + first, "cmd=" + firstCmd, "--engine",
       "name=" + second, "cmd=" + secondCmd, "--games", "1", "--move-time", "300", "--results",
       dir + "/results.jsonl", "--stderr-dir", dir + "/logs"},
      dir);
  const std::string out = child.readAll(1800.0);
  ASSERT_EQ(child.wait(60.0), 0) << out << child.readStderr();
  EXPECT_TRUE(contains(out, "Started game 1 of 1 (" + first + " vs " + second + ")")) << out;

  std::istringstream lines(readFile(dir + "/results.jsonl"));
  std::string line;
  ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
  GameRecord r;
  std::string error;
  ASSERT_TRUE(record_from_json(line, r, error)) << error;
  EXPECT_FALSE(std::getline(lines, line));  // one game, one line
  EXPECT_EQ(r.names[0], first);
  EXPECT_EQ(r.names[1], second);
  EXPECT_EQ(r.announced[0], first);
  EXPECT_EQ(r.announced[1], second);
  ASSERT_GE(r.winner, 0) << r.reason();
  ASSERT_TRUE(r.termination == Termination::kFarRow || r.termination == Termination::kLastCapture)
      << r.reason();
  EXPECT_EQ(r.moveMs.size(), r.moves.size());
  // Both engines were reaped by the referee, which read their peak memory.
  EXPECT_GT(r.peakRssKb[0], 0);
  EXPECT_GT(r.peakRssKb[1], 0);
  EXPECT_TRUE(contains(out, "Finished game 1 (" + first + " vs " + second + "): " + r.result() +
                                " {" + r.reason() + "}"))
      << out;

  // The moves replay on a board of our own to the same end.
  Adjudicator board;
  Verdict last = Verdict::kAccepted;
  for (size_t i = 0; i < r.moves.size(); i++) {
    std::string move;
    last = board.submit(static_cast<int>(i % 2), r.moves[i], move);
    ASSERT_TRUE(last == Verdict::kAccepted || i + 1 == r.moves.size()) << i << " " << r.moves[i];
  }
  EXPECT_EQ(last, r.termination == Termination::kFarRow ? Verdict::kFarRow : Verdict::kLastCapture);
  EXPECT_EQ(static_cast<int>((r.moves.size() + 1) % 2), r.winner);

  // Both engines got FINAL and read it as the referee meant it; no protocol complaints.
  const std::string names[2] = {first, second};
  for (int s = 0; s < 2; s++) {
    const std::string log = readFile(dir + "/logs/game-0001-" + names[s] + ".stderr");
    const std::string expected =
        "I, " + names[s] + (s == r.winner ? ", have won!" : ", have lost.");
    EXPECT_TRUE(contains(log, expected)) << names[s] << ": " << log;
    EXPECT_FALSE(contains(log, "Expected echo")) << log;
    EXPECT_FALSE(contains(log, "Unknown command")) << log;
  }
}

TEST(RefereeVodovorev, AgainstBaseline) {
  playOneGame("Vodo", binPath("vodovorev") + " {name}", "Greedy",
              binPath("bt-baseline") + " {name} --policy greedy");
}

// The solver search on a move time, with two threads, against the default client.
TEST(RefereeVodovorev, StrongOnAMoveTimeAgainstTheDefault) {
  playOneGame("Strong", binPath("vodovorev") + " {name} --strong --move-time 50 --threads 2",
              "Vodo", binPath("vodovorev") + " {name}");
}

TEST(RefereeVodovorev, TwoCopiesWithDistinctNames) {
  playOneGame("VodoA", binPath("vodovorev") + " {name}", "VodoB", binPath("vodovorev") + " {name}");
}

struct SmallMatch {
  int status = -1;
  std::string out, err;
  std::vector<GameRecord> records;
};

// A match of `games` games between two default clients on a small budget, `extra` after the
// name in both commands, and the referee's own options.
SmallMatch defaultClients(int games, const std::string& extra,
                          const std::vector<std::string>& options = {}) {
  const std::string dir = makeTempDir();
  const std::string client = binPath("vodovorev") + " {name} --nodes 3000" + extra;
  std::vector<std::string> argv = {binPath("bt-referee"),
                                   "--engine",
                                   "name=A",
                                   "cmd=" + client,
                                   "--engine",
                                   "name=B",
                                   "cmd=" + client,
                                   "--games",
                                   std::to_string(games),
                                   "--concurrency",
                                   "4",
                                   "--move-time",
                                   "300",
                                   "--results",
                                   dir + "/results.jsonl",
                                   "--stderr-dir",
                                   dir + "/logs"};
  argv.insert(argv.end(), options.begin(), options.end());
  ChildProcess child(argv, dir);
  SmallMatch m;
  m.out = child.readAll(1800.0);
  m.status = child.wait(60.0);
  m.err = child.readStderr();
  std::string error;
  EXPECT_TRUE(read_results_file(dir + "/results.jsonl", m.records, error)) << error;
  return m;
}

bool repeats(const SmallMatch& m, int count) {
  return contains(m.out, "Duplicate games (same moves as an earlier game with the same colours): " +
                             std::to_string(count) + "\n");
}

// Two default clients play one game per seat order over and over; each pair's opening, played
// by both clients as the referee hands it to them, makes every game another.
TEST(RefereeVodovorev, OpeningsMakeDefaultClientsPlayDistinctGames) {
  const SmallMatch plain = defaultClients(8, "");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_TRUE(repeats(plain, 6)) << plain.out;  // games 3 to 8 repeat games 1 and 2

  const std::string file = makeTempDir() + "/openings.txt";
  std::ofstream(file) << "# four openings\nf2e3 c7d6\na2a3\nh2g3 b7c6 g3h4\nd2d3 e7e6\n";
  const std::vector<std::vector<std::string>> openings = {
      {"f2e3", "c7d6"}, {"a2a3"}, {"h2g3", "b7c6", "g3h4"}, {"d2d3", "e7e6"}};
  const SmallMatch m = defaultClients(8, " --opening {opening}", {"--openings", file});
  ASSERT_EQ(m.status, 0) << m.out << m.err;
  EXPECT_TRUE(repeats(m, 0)) << m.out;
  ASSERT_EQ(m.records.size(), 8u);
  std::set<std::vector<std::string>> games;
  std::set<std::pair<std::string, std::vector<std::string>>> byColours;
  for (const GameRecord& g : m.records) {
    SCOPED_TRACE(g.game);
    const std::vector<std::string>& opening = openings[static_cast<size_t>((g.game - 1) / 2)];
    EXPECT_EQ(g.opening, opening);
    EXPECT_TRUE(g.termination == Termination::kFarRow || g.termination == Termination::kLastCapture)
        << g.reason();
    ASSERT_GT(g.moves.size(), opening.size());
    for (size_t k = 0; k < opening.size(); k++) {
      int from, to;
      ASSERT_TRUE(parse_move_text(opening[k], from, to));
      EXPECT_EQ(g.moves[k], format_move_line(from, to));
    }
    games.insert(g.moves);
    byColours.insert({g.names[0], g.moves});
  }
  // The same engine on both sides plays a pair's opening out the same way with the colours
  // swapped: not a repeat, which takes the same colours.
  EXPECT_EQ(games.size(), 4u);
  EXPECT_EQ(byColours.size(), 8u);
}

// Seeds alone make them differ too: the playouts' random choices follow the game's seed.
TEST(RefereeVodovorev, SeedsMakeDefaultClientsPlayDistinctGames) {
  const SmallMatch m = defaultClients(6, " --seed {seed}", {"--seed", "11"});
  ASSERT_EQ(m.status, 0) << m.out << m.err;
  EXPECT_TRUE(repeats(m, 0)) << m.out;
  ASSERT_EQ(m.records.size(), 6u);
  for (const GameRecord& g : m.records) {
    EXPECT_TRUE(g.seeded);
    EXPECT_EQ(g.seed, game_seed(11, g.game));
  }
}

// The client plays its game out and then fails to write its records (a device that is always
// full, made for the test): the result stands, and the record and the referee say how the
// client ended.
TEST(RefereeVodovorev, ClientThatCannotWriteItsRecordsIsReported) {
  const std::string dir = makeTempDir();
  const std::string full = dir + "/full";
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0644, makedev(1, 7)), 0) << strerror(errno);
  ChildProcess child(
      {binPath("bt-referee"), "--engine", "name=Vodo",
       "cmd=" + binPath("vodovorev") + " {name} --strong --move-time 20 --record " + full,
       "--engine", "name=Greedy", "cmd=" + binPath("bt-baseline") + " {name}", "--games", "1",
       "--move-time", "300", "--results", dir + "/results.jsonl", "--stderr-dir", dir + "/logs"},
      dir);
  const std::string out = child.readAll(600.0);
  EXPECT_EQ(child.wait(60.0), 0) << out;
  const std::string err = child.readStderr();
  EXPECT_TRUE(contains(err, "bt-referee: game 1: engine Vodo exited with status 6")) << err;
  std::vector<GameRecord> records;
  std::string error;
  ASSERT_TRUE(read_results_file(dir + "/results.jsonl", records, error)) << error;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].termination == Termination::kFarRow ||
              records[0].termination == Termination::kLastCapture)
      << records[0].reason();
  EXPECT_EQ(records[0].failedExit[0], 6);
  EXPECT_EQ(records[0].failedExit[1], 0);
  // The client said why on its standard error.
  EXPECT_NE(readFile(dir + "/logs/game-0001-Vodo.stderr"), "");
}

}  // namespace

// bt-selfplay end to end: a whole game with a small node limit, replayed move by move against
// the rules; the logs it appends; the same seed gives the same game; bad options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "support/process.h"

namespace {

ProgramRun runSelfplay(const std::vector<std::string>& args, const std::string& dir) {
  return runProgram("bt-selfplay", args, dir, 240.0);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct Play {
  int seat, from, to;
  bool capture;
};

// "1 (NAME) plays 50 to 42 " or "... plays 11 to  2 (capture)".
bool parsePlay(const std::string& line, const std::string& name, Play& p) {
  const std::string middle = " (" + name + ") plays ";
  if (line.size() < 2 || line.compare(1, middle.size(), middle) != 0) return false;
  p.seat = line[0] - '0';
  const std::string rest = line.substr(1 + middle.size());
  char tail[16] = {};
  int n = sscanf(rest.c_str(), "%d to %d %15s", &p.from, &p.to, tail);
  if (n < 2) return false;
  p.capture = n == 3 && std::string(tail) == "(capture)";
  return n == 2 || p.capture;
}

const char kName[] = "BT(UCT_N-e20000_C-100_e-0, -1, 20000)";

TEST(BtSelfplay, PlaysALegalGameAndScoresTheWinner) {
  const std::string dir = makeTempDir();
  ProgramRun r = runSelfplay({"--nodes", "20000", "--seed", "7"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Not a terminal: no escape sequences, only lines.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

  // Replay every play on a fresh position: each must be legal, seats alternate from 0.
  BreakthroughGameState state;
  setup_opening(state);
  std::vector<Play> plays;
  std::vector<std::string> rest;
  for (const std::string& line : lines(r.out)) {
    Play p;
    if (parsePlay(line, kName, p)) {
      plays.push_back(p);
    } else {
      rest.push_back(line);
    }
  }
  ASSERT_FALSE(plays.empty());
  for (size_t i = 0; i < plays.size(); i++) {
    const Play& p = plays[i];
    ASSERT_FALSE(state.Done()) << "play " << i << " after the end";
    EXPECT_EQ(p.seat, static_cast<int>(i % 2)) << "play " << i;
    BreakthroughMove* m = state.findLegalMove(p.from, p.to);
    ASSERT_NE(m, nullptr) << "illegal play " << i << ": " << p.from << " to " << p.to;
    EXPECT_EQ(m->capture, p.capture) << "play " << i;
    state.ApplyMove(m);
    delete m;
  }
  ASSERT_TRUE(state.Done());
  const int w = state.Winner();
  ASSERT_TRUE(w == 0 || w == 1);
  EXPECT_EQ(w, plays.back().seat);

  const std::vector<std::string> expectedRest = {
      "bt-selfplay: 1 game, seed 7, node limit 20000 per search",
      "Player 0 got " + std::string(w == 0 ? "1" : "0"),
      "Player 1 got " + std::string(w == 1 ? "1" : "0"),
      "game 1: seat " + std::to_string(w) + " wins after " + std::to_string(plays.size()) +
          " plays",
      "score table after 1 game",
      "seat 0  " + std::string(kName) + (w == 0 ? "  1 win" : "  0 wins"),
      "seat 1  " + std::string(kName) + (w == 1 ? "  1 win" : "  0 wins"),
  };
  EXPECT_EQ(rest, expectedRest);

  // The logs: the driver's header and one entry per play; one node-log line per search.
  const std::string header = std::string("*** new game started ***\n") +
                             "*** Players 1 added (type = " + kName + ") ***\n" +
                             "*** Players 2 added (type = " + kName + ") ***\n";
  const std::string moves = readFile(dir + "/moves.out");
  EXPECT_EQ(moves.compare(0, header.size(), header), 0);
  EXPECT_EQ(countOf(moves, "\t"), static_cast<int>(plays.size()));
  const std::string nodes = readFile(dir + "/nodes.out");
  EXPECT_EQ(nodes.compare(0, header.size(), header), 0);
  EXPECT_EQ(countOf(nodes, "UCT_N-e20000_C-100_e-0\t"), static_cast<int>(plays.size()));

  // The same seed again, in the same directory: the same game, and the logs grow.
  ProgramRun again = runSelfplay({"--seed", "7", "--nodes", "20000"}, dir);
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(again.out, r.out);
  const std::string moves2 = readFile(dir + "/moves.out");
  EXPECT_EQ(moves2, moves + moves);
  const std::string nodes2 = readFile(dir + "/nodes.out");
  EXPECT_EQ(nodes2.size(), 2 * nodes.size());
  EXPECT_EQ(nodes2.compare(0, nodes.size(), nodes), 0);
}

// Two games: the second starts from the opening again and both are counted.
TEST(BtSelfplay, SeveralGamesAddUpInTheScoreTable) {
  const std::string dir = makeTempDir();
  ProgramRun r = runSelfplay({"--games", "2", "--nodes", "3000", "--seed", "11"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string name = "BT(UCT_N-e3000_C-100_e-0, -1, 3000)";
  int wins[2] = {0, 0};
  BreakthroughGameState state;
  setup_opening(state);
  int games = 0;
  for (const std::string& line : lines(r.out)) {
    Play p;
    if (parsePlay(line, name, p)) {
      BreakthroughMove* m = state.findLegalMove(p.from, p.to);
      ASSERT_NE(m, nullptr) << line;
      state.ApplyMove(m);
      delete m;
    } else if (line.rfind("game ", 0) == 0) {
      ASSERT_TRUE(state.Done()) << line;
      wins[state.Winner()]++;
      games++;
      state.Reset(0);
    }
  }
  EXPECT_EQ(games, 2);
  EXPECT_NE(r.out.find("score table after 2 games\n"), std::string::npos);
  for (int seat = 0; seat < 2; seat++) {
    const std::string row = "seat " + std::to_string(seat) + "  " + name + "  " +
                            std::to_string(wins[seat]) + (wins[seat] == 1 ? " win\n" : " wins\n");
    EXPECT_NE(r.out.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(countOf(readFile(dir + "/moves.out"), "*** new game started ***"), 1);
}

// The client's options after its name reach the players' search.
TEST(BtSelfplay, PlaysWithTheClientsStrongSearch) {
  const std::string dir = makeTempDir();
  ProgramRun r = runSelfplay({"--games", "1", "--strong", "--nodes", "20000", "--seed", "4"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("game 1: seat "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("seat 0  BT(MCTS-solver_T-1_P-16_A-0.4_C-0.3_N-20000, -1, -1)"),
            std::string::npos)
      << r.out;
}

// A move time alone stops the client's own UCT, with no node limit of its own.
TEST(BtSelfplay, AMoveTimeStopsTheClientsUCT) {
  const std::string dir = makeTempDir();
  ProgramRun r = runSelfplay({"--move-time", "3", "--seed", "5"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("bt-selfplay: 1 game, seed 5, move time 3 ms per search\n", 0), 0u)
      << r.out;
  const std::string name = "BT(UCT_N-e4294967295_C-100_e-0, -1, -1)";
  int plays = 0;
  for (const std::string& line : lines(r.out)) {
    Play p;
    plays += parsePlay(line, name, p);
  }
  EXPECT_GT(plays, 0) << r.out;
  EXPECT_NE(r.out.find("seat 0  " + name), std::string::npos) << r.out;
  EXPECT_EQ(countOf(readFile(dir + "/nodes.out"), "UCT_N-e4294967295_C-100_e-0\t"), plays);
}

TEST(BtSelfplay, BadOptionsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--games", "0"},
      {"--games", "2x"},
      {"--nodes"},
      {"--nodes", "0"},
      {"--seed", "-1"},
      {"--seed", "4294967296"},
      {"--bogus"},
      {"stray"},
      {"--without", "eval"},
      {"--strong", "--threads", "0"},
      // The strong engine's options without it.
      {"--threads", "2"},
      {"--root-parallel"},
      {"--exploration", "0.2"},
  };
  const std::string dir = makeTempDir();
  for (const std::vector<std::string>& args : cases) {
    ProgramRun r = runSelfplay(args, dir);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_EQ(r.err.rfind("bt-selfplay: ", 0), 0u) << args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("bt-selfplay --help"), std::string::npos) << args.back() << ": " << r.err;
  }
  // Nothing was played, so nothing was logged.
  EXPECT_EQ(readFile(dir + "/moves.out"), "");
  ProgramRun help = runSelfplay({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: bt-selfplay [OPTIONS]"), std::string::npos) << help.out;
  for (const char* option : {"--games", "--nodes", "--seed"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// --games and --seed take the decimal words of their ranges and nothing else.
TEST(BtSelfplay, NumberOptionsTakeOnlyNumbersOfTheirRange) {
  const struct {
    const char* option;
    std::vector<std::string> words;
  } options[] = {
      {"--games", {"-1", "+1", "0x10", "1e3", "", " 2", "1000001", "18446744073709551616", "nan"}},
      {"--seed", {"-1", "+1", "0x10", "1e3", "", "4294967296", "100000000000000000000", "inf"}},
      {"--nodes", {"0x10", "", "-5", "1e3"}},
  };
  const std::string dir = makeTempDir();
  for (const auto& o : options) {
    for (const std::string& word : o.words) {
      SCOPED_TRACE(std::string(o.option) + " '" + word + "'");
      // A small budget first, so that a program that took the word ends soon.
      const ProgramRun r = runSelfplay({"--nodes", "100", o.option, word}, dir);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(std::string("bt-selfplay: ") + o.option, 0), 0u) << r.err;
    }
  }
  EXPECT_EQ(readFile(dir + "/moves.out"), "");
}

// The driver's logs planted as symbolic links are never written through: each is reported
// once, and the game is the one played without them. Weights that are one of the logs are
// refused before anything is played.
TEST(BtSelfplay, LogsThatAreLinksAreNotFollowed) {
  const std::vector<std::string> args = {"--nodes", "3000", "--seed", "9"};
  const std::string plainDir = makeTempDir();
  const ProgramRun plain = runSelfplay(args, plainDir);
  ASSERT_EQ(plain.status, 0) << plain.err;

  const std::string dir = makeTempDir();
  std::ofstream(dir + "/target") << "keep\n";
  ASSERT_EQ(symlink("target", (dir + "/moves.out").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir + "/nodes.out").c_str()), 0);
  const ProgramRun r = runSelfplay(args, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err,
            "The log moves.out is a symbolic link: it is not followed, and not written.\n"
            "The log nodes.out is a symbolic link: it is not followed, and not written.\n");
  EXPECT_EQ(readFile(dir + "/target"), "keep\n");
  struct stat st;
  EXPECT_NE(lstat((dir + "/nowhere").c_str(), &st), 0) << "the link's target was made";

  const std::string weights = readFile(std::string(BT_SOURCE_DIR) + "/breakthrough/weights.txt");
  ASSERT_FALSE(weights.empty());
  for (const char* log : {"moves.out", "nodes.out"}) {
    SCOPED_TRACE(log);
    const std::string own = makeTempDir();
    std::ofstream(own + "/" + log) << weights;
    const ProgramRun refused = runSelfplay({"--strong", "--nodes", "100", "--weights", log}, own);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--weights: '" + std::string(log) + "' is also the log '" + log +
                               "' of the working directory"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(readFile(own + "/" + log), weights);
  }
}

}  // namespace

// The real client process over pipes: start-up, --help, seats, relayed moves, echoes,
// diagnostics, exit statuses, and one whole game against a scripted opponent on a board of the
// test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "breakthrough/Client.h"
#include "breakthrough/SearchRecord.h"
#include "support/process.h"

namespace {

// A search is 1,000,000 applied moves: well under a second in Release, far longer under the
// sanitizers.
constexpr double kMoveTimeout = 180.0;
constexpr double kQuickTimeout = 30.0;

// ---- a Breakthrough board of the test's own ----

// cells[8 * row + col]: 0 empty, 1 seat 0 (moves to higher rows), 2 seat 1.
struct Board {
  int cells[64];
  int toMove = 0;
  int winner = -1;

  Board() {
    for (int sq = 0; sq < 64; sq++) cells[sq] = sq < 16 ? 1 : sq >= 48 ? 2 : 0;
  }
  // Every legal (from, to) of the side to move, rows and columns scanned upwards.
  std::vector<std::pair<int, int>> moves() const {
    std::vector<std::pair<int, int>> out;
    if (winner >= 0) return out;
    const int me = toMove + 1, dir = toMove == 0 ? 1 : -1;
    for (int row = 0; row < 8; row++) {
      for (int col = 0; col < 8; col++) {
        if (cells[8 * row + col] != me) continue;
        const int r = row + dir;
        if (r < 0 || r > 7) continue;
        for (int dc = -1; dc <= 1; dc++) {
          const int c = col + dc;
          if (c < 0 || c > 7) continue;
          const int target = cells[8 * r + c];
          if (dc == 0 ? target == 0 : target != me) out.push_back({8 * row + col, 8 * r + c});
        }
      }
    }
    return out;
  }
  bool legal(int from, int to) const {
    for (const auto& m : moves()) {
      if (m.first == from && m.second == to) return true;
    }
    return false;
  }
  void apply(int from, int to) {
    const int me = toMove + 1;
    cells[to] = me;
    cells[from] = 0;
    const int farRow = toMove == 0 ? 7 : 0;
    bool opponentLeft = false;
    for (int v : cells) opponentLeft = opponentLeft || v == 3 - me;
    if (to / 8 == farRow || !opponentLeft) winner = toMove;
    toMove = 1 - toMove;
  }
};

std::string moveText(int from, int to, bool upperFile = false) {
  char buf[64];
  const char f1 = static_cast<char>('a' + from % 8), f2 = static_cast<char>('a' + to % 8);
  snprintf(buf, sizeof buf, "MOVE %c %d TO %c %d", upperFile ? static_cast<char>(toupper(f1)) : f1,
           from / 8 + 1, f2, to / 8 + 1);
  return buf;
}

// The squares of a move line in the client's notation; false unless it is exactly that form.
bool parseMove(const std::string& line, int& from, int& to) {
  char f1, f2;
  int r1, r2;
  if (sscanf(line.c_str(), "MOVE %c %d TO %c %d", &f1, &r1, &f2, &r2) != 4) return false;
  if (f1 < 'a' || f1 > 'h' || f2 < 'a' || f2 > 'h' || r1 < 1 || r1 > 8 || r2 < 1 || r2 > 8) {
    return false;
  }
  from = (f1 - 'a') + 8 * (r1 - 1);
  to = (f2 - 'a') + 8 * (r2 - 1);
  return moveText(from, to) == line;
}

// ---- the process ----

class ClientProcess : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override {
    std::remove((dir + "/nodes.out").c_str());
    rmdir(dir.c_str());
  }
  void start(const std::vector<std::string>& args = {"Vod"}) {
    std::vector<std::string> argv = {binPath("vodovorev")};
    argv.insert(argv.end(), args.begin(), args.end());
    child.reset(new ChildProcess(argv, dir));
    ASSERT_TRUE(child->started());
  }
  void expectLine(const std::string& expected, double timeout = kQuickTimeout) {
    std::string line;
    ASSERT_TRUE(child->readLine(line, timeout)) << "waiting for " << expected;
    EXPECT_EQ(line, expected);
  }
  // The client's next move line, checked against the board and applied to it.
  std::string expectMove(Board& board) {
    std::string line;
    EXPECT_TRUE(child->readLine(line, kMoveTimeout)) << "no move from the client";
    int from = -1, to = -1;
    EXPECT_TRUE(parseMove(line, from, to)) << line;
    EXPECT_TRUE(board.legal(from, to)) << line;
    if (board.legal(from, to)) board.apply(from, to);
    return line;
  }
  int finish(std::string& err) {
    const int status = child->wait(kMoveTimeout);
    err = child->readStderr(kQuickTimeout);
    return status;
  }
  // The client, started with args, moves at once as seat 0; the input then ends while it waits
  // for the echo, and it exits with status 3. Its move; its standard error in err.
  std::string moveFirstThenLoseInput(const std::vector<std::string>& args, std::string& err) {
    start(args);
    expectLine("#name Vod");
    EXPECT_TRUE(child->write("BEGIN BREAKTHROUGH Vod Opp\n"));
    Board board;
    const std::string move = expectMove(board);
    child->closeInput();
    EXPECT_EQ(finish(err), 3);
    return move;
  }
  // The client through /bin/sh, with its limits set first ("ulimit -f 8").
  void startUnder(const std::string& limits, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", limits + " && exec \"$0\" \"$@\"",
                                     binPath("vodovorev")};
    argv.insert(argv.end(), args.begin(), args.end());
    child.reset(new ChildProcess(argv, dir));
    ASSERT_TRUE(child->started());
  }
  // A whole game of the client, named Vod, as seat 0 against the first legal move of the test's
  // board, then FINAL. The client's move lines; ended tells whether the game ended on the board
  // with legal moves only.
  std::vector<std::string> playWholeGameFirst(bool& ended) {
    std::vector<std::string> sent;
    ended = false;
    expectLine("#name Vod");
    if (!child->write("BEGIN BREAKTHROUGH Vod Opp\n")) return sent;
    Board board;
    for (int ply = 0; board.winner < 0 && ply < 400; ply++) {
      if (board.toMove == 1) {
        const std::pair<int, int> m = board.moves()[0];
        board.apply(m.first, m.second);
        if (!child->write(moveText(m.first, m.second) + "\n")) return sent;
        continue;
      }
      std::string line;
      int from = -1, to = -1;
      if (!child->readLine(line, kMoveTimeout) || !parseMove(line, from, to) ||
          !board.legal(from, to)) {
        ADD_FAILURE() << "no legal move from the client: '" << line << "'";
        return sent;
      }
      board.apply(from, to);
      sent.push_back(line);
      if (!child->write(line + "\n")) return sent;
    }
    ended = board.winner >= 0;
    child->write(board.winner == 0 ? "FINAL Vod BEATS Opp\n" : "FINAL Opp BEATS Vod\n");
    return sent;
  }
  std::vector<std::string> nodeLog() {
    std::vector<std::string> lines;
    std::istringstream in(readFile(dir + "/nodes.out"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string dir;
  std::unique_ptr<ChildProcess> child;
};

// Whether text is a non-empty run of decimal digits.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void expectNodeLogLine(const std::string& line) {
  const std::string prefix = "UCT_N-e1000000_C-100_e-0\t";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
  const std::string rest = line.substr(prefix.size());
  const size_t tab = rest.find('\t');
  ASSERT_NE(tab, std::string::npos) << line;
  const std::string iterations = rest.substr(0, tab), nodes = rest.substr(tab + 1);
  ASSERT_TRUE(allDigits(iterations) && allDigits(nodes)) << line;
  EXPECT_GE(std::stol(nodes), 1000000);
  // The limit is checked between iterations, and one iteration applies at most the rest of
  // a game: 8 x 6 + 8 x 7 advances a side.
  EXPECT_LE(std::stol(nodes), 1000000 - 1 + 2 * 104);
  EXPECT_GT(std::stol(iterations), 1);
}

TEST_F(ClientProcess, SeatZeroMovesFirstWithoutReading) {
  // No echo: the input ends while the client waits for it.
  std::string err;
  moveFirstThenLoseInput({"Vod"}, err);
  EXPECT_EQ(err, "Input from the server ended while waiting for the echo of my move.\n");
  ASSERT_EQ(nodeLog().size(), 1u);
  expectNodeLogLine(nodeLog()[0]);
}

TEST_F(ClientProcess, SeatOneWaitsThenAnswersRelayedMoves) {
  start();
  expectLine("#name Vod");
  ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH Opp Vod\n"));
  std::string line;
  EXPECT_FALSE(child->readLine(line, 1.0)) << "seat 1 sent before the opponent moved: " << line;

  Board board;
  board.apply(9, 17);
  ASSERT_TRUE(child->write("MOVE B 2 TO b 3\n"));  // upper-case file
  const std::string first = expectMove(board);
  ASSERT_TRUE(child->write("MOVE a 1 TO a 1\n"));  // a wrong echo
  ASSERT_TRUE(child->write("HELLO there\n"));      // unknown while waiting for the move
  ASSERT_TRUE(child->write("FINAL Vod BEATS\n"));  // three words: unknown too
  const auto reply = board.moves()[0];
  board.apply(reply.first, reply.second);
  ASSERT_TRUE(child->write(moveText(reply.first, reply.second, true) + "  \r\n"));
  const std::string second = expectMove(board);
  ASSERT_TRUE(child->write(second + " \t\n"));  // trailing white space: a correct echo
  ASSERT_TRUE(child->write("FINAL Vod BEATS Opp\n"));
  std::string err;
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, "Expected echo of '" + first +
                     "'. Received 'MOVE a 1 TO a 1'\n"
                     "Unknown command of 'HELLO there' from the server\n"
                     "Unknown command of 'FINAL Vod BEATS' from the server\n"
                     "I, Vod, have won!\n");
  EXPECT_EQ(child->readAll(1.0), "");
  const std::vector<std::string> log = nodeLog();
  ASSERT_EQ(log.size(), 2u);
  for (const std::string& l : log) expectNodeLogLine(l);
}

TEST_F(ClientProcess, FinalOutcomes) {
  struct Case {
    const char* final;
    const char* expected;
  };
  const Case cases[] = {
      {"FINAL Vod BEATS Opp", "I, Vod, have won!\n"},
      {"FINAL Opp BEATS Vod", "I, Vod, have lost.\n"},
      {"FINAL Someone BEATS Vod",
       "Did not find expected players in FINAL command.\nFound 'Someone' and 'Vod'.\n"
       "Expected 'Vod' and 'Opp'.\nReceived message 'FINAL Someone BEATS Vod'\n"},
      {"FINAL   Opp   BEATS   Vod  ", "I, Vod, have lost.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.final);
    start();
    // Lines before BEGIN, among them BEGIN lines of 3 and 5 words, are skipped silently.
    ASSERT_TRUE(
        child->write("hello\nBEGIN BREAKTHROUGH Opp\nBEGIN BREAKTHROUGH Opp Vod x\n"
                     "BEGIN BREAKTHROUGH Opp Vod\n" +
                     std::string(c.final) + "\n"));
    std::string err;
    EXPECT_EQ(finish(err), 0);
    EXPECT_EQ(err, c.expected);
    EXPECT_EQ(child->readAll(1.0), "#name Vod\n");
  }
}

TEST_F(ClientProcess, BeginWithoutTheNameQuits) {
  start();
  ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH Alice Bob\n"));
  std::string err;
  EXPECT_EQ(finish(err), 1);
  EXPECT_EQ(child->readAll(1.0), "#name Vod\n#quit\n");
  EXPECT_EQ(err,
            "Did not find 'Vod', my name, in the BEGIN BREAKTHROUGH command.\n"
            "Found 'Alice' and 'Bob' as player names.\n"
            "Received message 'BEGIN BREAKTHROUGH Alice Bob'\n");
}

TEST_F(ClientProcess, EndOfInputBeforeTheMatchIsOver) {
  struct Case {
    const char* input;
    const char* waiting;
  };
  const Case cases[] = {
      {"", "the BEGIN line"},
      {"hello\nBEGIN BREAKTHROUGH Opp\n", "the BEGIN line"},
      {"BEGIN BREAKTHROUGH Opp Vod\n", "the opponent's move"},
      {"BEGIN BREAKTHROUGH Opp Vod\nHELLO\n", "the opponent's move"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    start();
    ASSERT_TRUE(child->write(c.input));
    child->closeInput();
    std::string err;
    EXPECT_EQ(finish(err), 3);
    const std::string diagnostic =
        std::string("Input from the server ended while waiting for ") + c.waiting + ".\n";
    if (std::string(c.input).find("HELLO") != std::string::npos) {
      EXPECT_EQ(err, "Unknown command of 'HELLO' from the server\n" + diagnostic);
    } else {
      EXPECT_EQ(err, diagnostic);
    }
    EXPECT_EQ(child->readAll(1.0), "#name Vod\n");
  }
}

TEST_F(ClientProcess, UnusableNamesAreRefusedBeforeAnyOutput) {
  const std::vector<std::string> names = {
      "", std::string(65516, 'n'), "two words", "tab\tname", "line\nbreak", "ctl\x01x", " lead"};
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    start({n});
    std::string err;
    EXPECT_EQ(finish(err), 2);
    EXPECT_EQ(child->readAll(1.0), "");
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  }
}

TEST_F(ClientProcess, HelpAndMisplacedOptionsBeforeAnyOutput) {
  start({"--help"});
  std::string err;
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(child->readAll(1.0), client_usage());

  start({"--strong", "Vod"});
  EXPECT_EQ(finish(err), 2);
  EXPECT_EQ(child->readAll(1.0), "");
  EXPECT_EQ(err.rfind("vodovorev: '--strong' is not a name", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
}

TEST_F(ClientProcess, NamesThatFit) {
  // The longest name still fits a BEGIN line of 65536 characters with a one-letter opponent.
  const std::string longest(65515, 'n');
  start({longest});
  expectLine("#name " + longest);
  ASSERT_TRUE(
      child->write("BEGIN BREAKTHROUGH O " + longest + "\nFINAL " + longest + " BEATS O\n"));
  std::string err;
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, "I, " + longest + ", have won!\n");

  const std::string fits(200, 'm');  // short enough for the BEGIN and FINAL lines
  start({fits});
  expectLine("#name " + fits);
  ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH O " + fits + "\nFINAL " + fits + " BEATS O\n"));
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, "I, " + fits + ", have won!\n");

  // Without an argument: Vodovorev and a number below 100.
  start({});
  std::string line;
  ASSERT_TRUE(child->readLine(line, kQuickTimeout));
  const std::string prefix = "#name Vodovorev";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix);
  const std::string number = line.substr(prefix.size());
  EXPECT_TRUE(allDigits(number) && number.size() <= 2 && (number.size() == 1 || number[0] != '0'))
      << line;
  child->closeInput();
  EXPECT_EQ(finish(err), 3);
}

TEST_F(ClientProcess, UnusableOptionsAreRefusedBeforeAnyOutput) {
  const std::vector<std::vector<std::string>> cases = {
      {"Vod", "--fast"},
      {"Vod", "--move-time"},
      {"Vod", "--strong", "--threads", "0"},
      {"Vod", "--without", "solver"},
      // The strong engine's options are refused without it, not given to the client's UCT.
      {"Vod", "--threads", "2"},
      {"Vod", "--move-time", "50", "--root-parallel"},
      {"Vod", "--exploration", "0.2"},
      // Openings the rules refuse, and seeds that are no whole number of 64 bits.
      {"Vod", "--opening", "f2e4"},
      {"Vod", "--opening", "f2e3,,c7d6"},
      {"Vod", "--opening", "f2e3 c7d6"},
      {"Vod", "--opening", ""},
      {"Vod", "--strong", "--opening", "c7d6"},
      {"Vod", "--opening"},
      {"Vod", "--seed", "-1"},
      {"Vod", "--seed", "18446744073709551616"},
      {"Vod", "--seed", "1e3"},
      // The clock's options, and a clock with a move time.
      {"Vod", "--game-time", "0"},
      {"Vod", "--increment", "20"},
      {"Vod", "--moves-to-go", "40"},
      {"Vod", "--game-time", "2s", "--moves-to-go", "0"},
      {"Vod", "--strong", "--game-time", "2s", "--move-time", "20"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    start(args);
    std::string err;
    EXPECT_EQ(finish(err), 2);
    EXPECT_EQ(child->readAll(1.0), "");
    EXPECT_NE(err.find("Cannot play with those options: "), std::string::npos) << err;
  }
}

// Weights files that are not the models' are refused, with the reason, before "#name"; so is a
// record file that cannot be opened.
TEST_F(ClientProcess, BadWeightsAndRecordFilesAreRefusedBeforeAnyOutput) {
  std::string whole;
  {
    std::ifstream in(std::string(BT_SOURCE_DIR) + "/breakthrough/weights.txt");
    std::ostringstream text;
    text << in.rdbuf();
    whole = text.str();
  }
  ASSERT_FALSE(whole.empty());
  const std::string other = "bt-model move-groups=1" + whole.substr(whole.find(' ', 9));
  std::string nonNumber = whole;
  nonNumber.replace(nonNumber.rfind('\n', nonNumber.size() - 2) + 1, 1, "x");
  const struct {
    const char* what;
    std::string text;  // written to the file (the missing file is never written)
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"missing", "", {"--weights", dir + "/missing.txt"}, "No such file or directory"},
      {"a directory", "", {"--weights", dir}, "is a directory"},
      {"valid, then blanks past the limit",
       whole + std::string((1 << 20) + 1 - whole.size(), ' '),
       {"--weights", dir + "/w.txt"},
       "larger than the limit of 1 MiB for a weights file"},
      {"truncated",
       whole.substr(0, whole.rfind('\n', whole.size() / 2) + 1),
       {"--weights", dir + "/w.txt"},
       "section"},
      {"another layout", other, {"--weights", dir + "/w.txt"}, "another feature layout"},
      {"a non-number", nonNumber, {"--weights", dir + "/w.txt"}, "not a finite number"},
      {"an unwritable record file", "", {"--record", dir + "/no/such/dir/records.txt"}, "--record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.text.empty()) {
      std::ofstream(dir + "/w.txt", std::ios::trunc) << c.text;
    }
    std::vector<std::string> args = {"Vod", "--strong"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    start(args);
    child->closeInput();  // a client that took the file ends at once
    std::string err;
    EXPECT_EQ(finish(err), 2);
    EXPECT_EQ(child->readAll(1.0), "");
    EXPECT_NE(err.find("Cannot play with those options: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
  std::remove((dir + "/w.txt").c_str());
  // The shipped file itself is read, and needs --strong.
  start({"Vod", "--weights", std::string(BT_SOURCE_DIR) + "/breakthrough/weights.txt"});
  std::string err;
  EXPECT_EQ(finish(err), 2);
  EXPECT_NE(err.find("--weights needs --strong"), std::string::npos) << err;
  start({"Vod", "--strong", "--weights", std::string(BT_SOURCE_DIR) + "/breakthrough/weights.txt"});
  expectLine("#name Vod");
}

// The client plays the opening for its side without a search, with either engine, and
// searches once the opponent has left it.
TEST_F(ClientProcess, FollowsAnOpeningThenSearches) {
  for (const char* engine : {"", "--strong"}) {
    SCOPED_TRACE(engine);
    // A fixed seed, so that the strong search's choice is the same on every run.
    std::vector<std::string> args = {
        "Vod", "--opening", "F2E3,c7d6,e3e4,d6d5,a2a3", "--nodes", "2000", "--seed", "7"};
    if (engine[0] != '\0') args.push_back(engine);
    start(args);
    expectLine("#name Vod");
    ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH Vod Opp\n"));
    expectLine("MOVE f 2 TO e 3");
    ASSERT_TRUE(child->write("MOVE f 2 TO e 3\nMOVE c 7 TO d 6\n"));
    expectLine("MOVE e 3 TO e 4");
    EXPECT_TRUE(nodeLog().empty());  // no search yet
    Board board;
    board.apply(13, 20);
    board.apply(50, 43);
    board.apply(20, 28);
    board.apply(48, 40);  // a7a6 where the opening has d6d5
    ASSERT_TRUE(child->write("MOVE e 3 TO e 4\nMOVE a 7 TO a 6\n"));
    const std::string searched = expectMove(board);
    EXPECT_NE(searched, "MOVE a 2 TO a 3");
    child->closeInput();
    std::string err;
    EXPECT_EQ(finish(err), 3);
    EXPECT_EQ(nodeLog().size(), 1u);
    std::remove((dir + "/nodes.out").c_str());
  }
}

// The seed gives the playouts another stream: the same seed the same move, other seeds other
// moves (at a small budget, where the playouts' draws decide), and no seed the usual move.
TEST_F(ClientProcess, SeedsChangeTheSearchReproducibly) {
  std::string err;
  const auto first = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"Vod", "--nodes", "2000"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string move = moveFirstThenLoseInput(args, err);
    std::remove((dir + "/nodes.out").c_str());
    return move;
  };
  const std::string unseeded = first({});
  EXPECT_EQ(first({}), unseeded);
  std::set<std::string> moves;
  for (const char* seed : {"0", "1", "2", "3", "4", "5", "6", "18446744073709551615"}) {
    const std::string move = first({"--seed", seed});
    EXPECT_EQ(first({"--seed", seed}), move) << seed;
    moves.insert(move);
  }
  EXPECT_GE(moves.size(), 2u);
}

// A move time stops the client's own search: with a deadline that never comes and the client's
// budget it plays the default client's move, and a short one stops well short of the budget.
TEST_F(ClientProcess, AMoveTimeStopsTheClientsOwnSearch) {
  std::string moves[2];
  const std::vector<std::string> runs[2] = {
      {"Vod"}, {"Vod", "--move-time", "86400000", "--nodes", "1000000"}};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    std::string err;
    moves[k] = moveFirstThenLoseInput(runs[k], err);
    ASSERT_EQ(nodeLog().size(), 1u);
    expectNodeLogLine(nodeLog()[0]);
    std::remove((dir + "/nodes.out").c_str());
  }
  EXPECT_EQ(moves[1], moves[0]);

  std::string err;
  moveFirstThenLoseInput({"Vod", "--move-time", "5"}, err);
  const std::vector<std::string> log = nodeLog();
  ASSERT_EQ(log.size(), 1u);
  // UCT's line, without a node limit of its own.
  const std::string prefix = "UCT_N-e4294967295_C-100_e-0\t";
  ASSERT_EQ(log[0].substr(0, prefix.size()), prefix) << log[0];
  const std::string nodes = log[0].substr(log[0].rfind('\t') + 1);
  ASSERT_TRUE(allDigits(nodes)) << log[0];
  EXPECT_LT(std::stol(nodes), 1000000) << log[0];
}

// Lines are read whole: long names fit, nothing is read out of the middle of a line, and a
// line over 64 KiB is dropped whole.
TEST_F(ClientProcess, LongLinesAreReadWhole) {
  const std::string me(200, 'm'), opponent(100, 'o');
  start({me});
  expectLine("#name " + me);
  ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH " + opponent + " " + me + "\n"));
  Board board;
  // A move after 254 characters of something else is no move.
  ASSERT_TRUE(child->write(std::string(254, 'x') + "MOVE a 2 TO a 3\n"));
  // Nor is one at the end of a line too long to keep.
  ASSERT_TRUE(child->write(std::string(70000, 'z') + " MOVE a 2 TO a 3\n"));
  board.apply(9, 17);
  ASSERT_TRUE(child->write("MOVE b 2 TO b 3\n"));
  const std::string sent = expectMove(board);
  ASSERT_TRUE(child->write(sent + "\nFINAL " + me + " BEATS " + opponent + "\n"));
  std::string err;
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, "Unknown command of '" + std::string(254, 'x') +
                     "MOVE a 2 TO a 3' from the server\n"
                     "Discarded a line of more than 65536 characters from the server.\n"
                     "I, " +
                     me + ", have won!\n");
}

// Each way a relayed move can be unappliable: the client says so once, takes it as the
// opponent's pass and goes on moving its own pieces, legally, on its own board.
TEST_F(ClientProcess, UnappliableRelayedMovesArePasses) {
  start({"Me"});
  expectLine("#name Me");
  ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH Opp Me\n"));
  Board board;
  const char* bad[] = {
      "MOVE b 2 TO b 4",           // not a legal move
      "MOVE g 7 TO g 6",           // a piece of the client's own side
      "MOVE i 9 TO j 10",          // off the board
      "MOVE e 4294967298 TO e 3",  // e2 once the rank wrapped
      "MOVE elephant 2x TO e 3",   // e2 once the words were cut short
  };
  std::string expected;
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(child->write(std::string(line) + "\n"));
    expected += std::string("Ignored the move '") + line +
                "' from the server: it is no legal move of my opponent here, so my opponent "
                "passes.\n";
    board.toMove = 1;  // the pass
    const std::string sent = expectMove(board);
    ASSERT_FALSE(HasFailure()) << sent;
    ASSERT_TRUE(child->write(sent + "\n"));
    // And a legal reply, after which the client moves again.
    const auto reply = board.moves()[0];
    board.apply(reply.first, reply.second);
    ASSERT_TRUE(child->write(moveText(reply.first, reply.second) + "\n"));
    const std::string next = expectMove(board);
    ASSERT_FALSE(HasFailure()) << next;
    ASSERT_TRUE(child->write(next + "\n"));
  }
  ASSERT_TRUE(child->write("FINAL Me BEATS Opp\n"));
  std::string err;
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, expected + "I, Me, have won!\n");
}

// The opponent forfeits during the client's turn: FINAL comes in place of the echo.
TEST_F(ClientProcess, FinalInPlaceOfTheEcho) {
  start({"X"});
  expectLine("#name X");
  ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH X Y\n"));
  Board board;
  expectMove(board);
  ASSERT_TRUE(child->write("FINAL X BEATS Y\n"));
  std::string err;
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, "I, X, have won!\n");
  EXPECT_EQ(child->readAll(1.0), "");
}

// Runs the client under /bin/sh with the given redirection of its output.
std::unique_ptr<ChildProcess> startRedirected(const std::string& shell, const std::string& dir) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", shell, binPath("vodovorev")}, dir);
}

TEST_F(ClientProcess, OutputThatCannotBeWrittenEndsTheClient) {
  struct Case {
    const char* shell;
    int status;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"exec \"$0\" Vod >/dev/full", 4, "Cannot write to the server: No space left on device.\n"},
      {"exec \"$0\" Vod >&-", 4, "Cannot write to the server: Bad file descriptor.\n"},
      // Nobody reads the output: the first line that finds the reader gone ends it.
      {"{ \"$0\" Vod; echo \"status $?\" >&2; } | true", 0,
       "Ended by SIGPIPE: the server no longer reads.\nstatus 141\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    child = startRedirected(c.shell, dir);
    child->write("BEGIN BREAKTHROUGH Vod Opp\n");
    std::string err;
    EXPECT_EQ(finish(err), c.status);
    EXPECT_EQ(err, c.diagnostic);
    // Nothing is searched blind; the pipe may still take the name line and fail at the move.
    if (c.status == 4) {
      EXPECT_EQ(nodeLog().size(), 0u);
    }
  }
}

TEST_F(ClientProcess, SigtermEndsTheClientWithADiagnostic) {
  start();
  expectLine("#name Vod");
  ASSERT_TRUE(child->write("BEGIN BREAKTHROUGH Vod Opp\n"));
  // Most likely inside the first search, which starts as soon as BEGIN is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(child->pid(), SIGTERM);
  std::string err;
  EXPECT_EQ(finish(err), 143);
  EXPECT_TRUE(err == "Ended by SIGTERM during a search.\n" || err == "Ended by SIGTERM.\n") << err;
}

// Whole games. The opponent plays the first legal move of the test's own board and writes
// every fourth move with an upper-case file; the client must only ever send legal moves.
class WholeGame : public ClientProcess, public ::testing::WithParamInterface<int> {};

TEST_P(WholeGame, AgainstAScriptedOpponent) {
  const int clientSeat = GetParam();
  start();
  expectLine("#name Vod");
  ASSERT_TRUE(child->write(clientSeat == 0 ? "BEGIN BREAKTHROUGH Vod Opp\n"
                                           : "BEGIN BREAKTHROUGH Opp Vod\n"));
  Board board;
  int ownMoves = 0;
  std::string record;  // the game so far, for failure messages
  for (int ply = 0; board.winner < 0; ply++) {
    ASSERT_LT(ply, 400) << "the game does not end";
    if (board.toMove != clientSeat) {
      const std::vector<std::pair<int, int>> moves = board.moves();
      ASSERT_FALSE(moves.empty());
      board.apply(moves[0].first, moves[0].second);
      record += moveText(moves[0].first, moves[0].second) + "\n";
      ASSERT_TRUE(child->write(moveText(moves[0].first, moves[0].second, ply % 4 == 0) + "\n"));
    } else {
      const std::string sent = expectMove(board);
      ASSERT_FALSE(HasFailure()) << "after " << ownMoves << " moves of the client:\n" << record;
      record += sent + "  (client)\n";
      ownMoves++;
      ASSERT_TRUE(child->write(sent + "\n"));
    }
  }
  // Ended by the far row or by the last capture.
  bool reached = false, opponentLeft = false;
  const int winnerCell = board.winner + 1;
  for (int sq = 0; sq < 64; sq++) {
    if (board.cells[sq] == winnerCell && sq / 8 == (board.winner == 0 ? 7 : 0)) reached = true;
    if (board.cells[sq] == 3 - winnerCell) opponentLeft = true;
  }
  EXPECT_TRUE(reached || !opponentLeft);

  const bool won = board.winner == clientSeat;
  ASSERT_TRUE(child->write(won ? "FINAL Vod BEATS Opp\n" : "FINAL Opp BEATS Vod\n"));
  std::string err;
  EXPECT_EQ(finish(err), 0);
  EXPECT_EQ(err, won ? "I, Vod, have won!\n" : "I, Vod, have lost.\n");
  EXPECT_EQ(child->readAll(1.0), "");
  EXPECT_EQ(static_cast<int>(nodeLog().size()), ownMoves);
  // A full search against the first legal move every time should never lose.
  EXPECT_TRUE(won) << record;
}

INSTANTIATE_TEST_SUITE_P(Seats, WholeGame, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& seat) {
                           return seat.param == 0 ? std::string("ClientFirst")
                                                  : std::string("ClientSecond");
                         });

// ---- the game clock ----

// Whole games on the client's own clock against the first legal move, each move timed on the
// test's side: from the moment the test wrote the line that asks for it (BEGIN, or the opponent's
// move) to the moment the client's move arrived, which takes in more than the client itself can
// see. The test keeps the clock as a server would: no move may take more than is left, and what
// is left gains the increment after each move and the base again after each period. Where the
// client's moves take more than the base in all, it counted what the clock gained.
struct ClockCase {
  const char* what;
  std::vector<std::string> args;
  int seat;
  int64_t baseMs, incrementMs;
  int movesToGo;
  bool beyondTheBase;  // its moves take more than the base in all
};

class ClockedGame : public ClientProcess {
 protected:
  // Plays c's game to its end on the board, then FINAL; the client's moves in own, their time
  // in total.
  void play(const ClockCase& c, int& own, std::chrono::microseconds& total) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    start(c.args);
    expectLine("#name Vod");
    Board board;
    std::chrono::microseconds left = milliseconds(c.baseMs);
    Clock::time_point asked = Clock::now();
    ASSERT_TRUE(child->write(c.seat == 0 ? "BEGIN BREAKTHROUGH Vod Opp\n"
                                         : "BEGIN BREAKTHROUGH Opp Vod\n"));
    while (board.winner < 0) {
      ASSERT_LT(own, 200) << "the game does not end";
      if (board.toMove != c.seat) {
        const std::pair<int, int> m = board.moves()[0];
        board.apply(m.first, m.second);
        asked = Clock::now();
        ASSERT_TRUE(child->write(moveText(m.first, m.second) + "\n"));
        continue;
      }
      const std::string sent = expectMove(board);
      const auto used = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked);
      ASSERT_FALSE(HasFailure());
      own++;
      EXPECT_LE(used, left) << "move " << own << " took " << used.count() << " us of "
                            << left.count();
      left -= used;
      total += used;
      left += milliseconds(c.incrementMs);
      if (c.movesToGo > 0 && own % c.movesToGo == 0) left += milliseconds(c.baseMs);
      ASSERT_TRUE(child->write(sent + "\n"));
    }
    finalWon_ = board.winner == c.seat;
    ASSERT_TRUE(child->write(finalWon_ ? "FINAL Vod BEATS Opp\n" : "FINAL Opp BEATS Vod\n"));
  }
  bool finalWon_ = false;
};

TEST_F(ClockedGame, NeverTakesMoreThanItsClockHolds) {
  const ClockCase cases[] = {
      {"2 s + 20 ms, moving first",
       {"Vod", "--game-time", "2s", "--increment", "20"},
       0,
       2000,
       20,
       0,
       false},
      {"2 s + 20 ms, moving second",
       {"Vod", "--game-time", "2s", "--increment", "20ms"},
       1,
       2000,
       20,
       0,
       false},
      {"the strong search, 2 s + 20 ms",
       {"Vod", "--strong", "--game-time", "2000", "--increment", "20"},
       0,
       2000,
       20,
       0,
       false},
      // A client that forgot the increments would keep its moves within the 300 ms in all.
      {"300 ms + 100 ms",
       {"Vod", "--game-time", "300", "--increment", "100"},
       1,
       300,
       100,
       0,
       true},
      {"the strong search, 300 ms + 100 ms",
       {"Vod", "--strong", "--game-time", "300", "--increment", "100"},
       1,
       300,
       100,
       0,
       false},
      // Every game lasts 6 moves or more: the base comes again at least once.
      {"1 s every 3 moves",
       {"Vod", "--game-time", "1s", "--moves-to-go", "3"},
       0,
       1000,
       0,
       3,
       true},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.what);
    int own = 0;
    std::chrono::microseconds total{0};
    play(c, own, total);
    if (HasFatalFailure()) return;
    ASSERT_GE(own, 6);
    if (c.beyondTheBase) {
      EXPECT_GT(total, std::chrono::milliseconds(c.baseMs))
          << own << " moves took " << total.count() << " us";
    }
    std::string err;
    EXPECT_EQ(finish(err), 0);
    EXPECT_EQ(err, finalWon_ ? "I, Vod, have won!\n" : "I, Vod, have lost.\n");
    EXPECT_EQ(static_cast<int>(nodeLog().size()), own);
    std::remove((dir + "/nodes.out").c_str());
  }
}

// ---- files ----

#if !defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves more address space than the limits below allow.

// Weights from a device that never ends are read in pieces up to the limit of a weights file,
// then refused, under a memory cap far below what reading it whole would take.
TEST_F(ClientProcess, WeightsFromAnEndlessDeviceAreRefusedAtTheLimit) {
  std::vector<std::string> devices = {"/dev/zero"};
  if (mknod((dir + "/zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    devices.push_back(dir + "/zero");
  } else {
    ADD_FAILURE() << "cannot make a test device: " << strerror(errno);
  }
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    startUnder("ulimit -v 1000000", {"Vod", "--strong", "--weights", device});
    std::string err;
    EXPECT_EQ(finish(err), 2);
    EXPECT_EQ(child->readAll(1.0), "");
    EXPECT_EQ(err.rfind("Cannot play with those options: --weights: '" + device +
                            "': larger than the limit of 1 MiB for a weights file.\n",
                        0),
              0u)
        << err;
  }
}

// Memory that runs out ends the client with a message and its status, never an abort: a node
// budget whose store cannot be reserved under the cap.
TEST_F(ClientProcess, OutOfMemoryEndsWithAMessage) {
  const unsigned long long physical =
      static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  // The store asks for a quarter of physical memory; the cap allows an eighth, at most 1 GB.
  const unsigned long long capKiB = std::min(physical / 8, 1ULL << 30) >> 10;
  startUnder("ulimit -v " + std::to_string(capKiB), {"Vod", "--nodes", "1000000000000"});
  std::string err;
  EXPECT_EQ(finish(err), 7);
  EXPECT_EQ(err, "vodovorev: out of memory\n");
  EXPECT_EQ(child->readAll(1.0), "");
}
#endif

// A records file the client would write through a link, into a FIFO nobody reads, onto its own
// weights or into its node log is refused before "#name", and nothing is created or changed.
TEST_F(ClientProcess, RecordAndWeightsFilesThatCannotServeAreRefused) {
  const std::string weights = std::string(BT_SOURCE_DIR) + "/breakthrough/weights.txt";
  const std::string shipped = readFile(weights);
  ASSERT_FALSE(shipped.empty());
  std::ofstream(dir + "/w.txt") << shipped;
  std::ofstream(dir + "/target") << "keep\n";
  ASSERT_EQ(symlink("target", (dir + "/linked").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/a-dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(link((dir + "/w.txt").c_str(), (dir + "/hard").c_str()), 0);
  ASSERT_EQ(symlink("w.txt", (dir + "/w-link").c_str()), 0);
  const std::string w = dir + "/w.txt";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {"a planted link",
       {"--record", dir + "/linked"},
       "is a symbolic link, which is not followed"},
      {"a directory", {"--record", dir + "/a-dir"}, "Is a directory"},
      {"a FIFO nobody reads", {"--record", dir + "/fifo"}, "is a FIFO that no process reads"},
      {"the weights",
       {"--weights", w, "--record", w},
       "--record: '" + w + "' is also the input --weights '" + w + "': give it another name"},
      {"a hard link of the weights",
       {"--weights", w, "--record", dir + "/hard"},
       "is also the input --weights"},
      {"the weights through a link",
       {"--weights", dir + "/w-link", "--record", w},
       "is also the input --weights"},
      {"the node log",
       {"--record", "nodes.out"},
       "--record: 'nodes.out' is also the log 'nodes.out' of the working directory"},
      {"the node log by its full name",
       {"--record", dir + "/nodes.out"},
       "is also the log 'nodes.out' of the working directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"Vod", "--strong"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    start(args);
    child->closeInput();
    std::string err;
    EXPECT_EQ(finish(err), 2);
    EXPECT_EQ(child->readAll(1.0), "");
    EXPECT_EQ(err.rfind("Cannot play with those options: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
  EXPECT_EQ(readFile(dir + "/target"), "keep\n");
  EXPECT_EQ(readFile(w), shipped);
  struct stat st;
  EXPECT_NE(lstat((dir + "/nodes.out").c_str(), &st), 0);

  // Weights that are the node log would have the log appended to them.
  std::ofstream(dir + "/nodes.out") << shipped;
  start({"Vod", "--strong", "--weights", "nodes.out"});
  std::string err;
  EXPECT_EQ(finish(err), 2);
  EXPECT_NE(err.find("--weights: 'nodes.out' is also the log 'nodes.out' of the working directory"),
            std::string::npos)
      << err;
  EXPECT_EQ(readFile(dir + "/nodes.out"), shipped);
}

// A small file system of the test's own, unmounted when the test ends (lazily, so that a
// client still holding a file there cannot keep it mounted).
struct SmallDisk {
  explicit SmallDisk(const std::string& where) : path(where) {
    mounted =
        mkdir(path.c_str(), 0755) == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  std::string path;
  bool mounted = false;
};

// Records that cannot all be written leave the file at its last whole record, with a message
// and status 6: under a file-size limit (no signal ends the client), on a full file system and
// on a device that takes nothing. Without a limit every search's record is appended whole.
TEST_F(ClientProcess, RecordsThatCannotBeWrittenLeaveTheFileWhole) {
  // Whole lines of 4000 bytes: what a file-size limit of 4096 bytes, or the one page a file
  // has on the full file system, leaves room for is shorter than any record.
  std::string before;
  for (int i = 0; i < 40; i++) before += std::string(99, 'a' + i % 26) + "\n";
  SmallDisk disk(dir + "/disk");
  if (disk.mounted) {
    std::ofstream(disk.path + "/records.txt") << before;
    const int fd = open((disk.path + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
  }
  const bool device = mknod((dir + "/full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  const struct {
    const char* what;
    std::string limits;  // run under /bin/sh first, if any
    std::string path;
    bool ready;         // the mount or the device could be made
    bool file;          // a file that starts with the lines before (else the device)
    const char* error;  // empty: written
  } cases[] = {
      {"no limit", "", dir + "/records.txt", true, true, ""},
      {"a file-size limit", "ulimit -f 8", dir + "/limited.txt", true, true, "File too large"},
      {"a full file system", "", disk.path + "/records.txt", disk.mounted, true,
       "No space left on device"},
      {"a device that is full", "", dir + "/full", device, false, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.ready) {
      ADD_FAILURE() << "cannot mount a file system or make a device node (run as root)";
      continue;
    }
    // The full file system's file was written before the disk was filled.
    if (c.file && c.path != disk.path + "/records.txt") std::ofstream(c.path) << before;
    const std::vector<std::string> args = {"Vod",    "--strong", "--nodes",  "300",
                                           "--seed", "3",        "--record", c.path};
    if (c.limits.empty()) {
      start(args);
    } else {
      startUnder(c.limits, args);
    }
    bool ended = false;
    const std::vector<std::string> sent = playWholeGameFirst(ended);
    std::string err;
    const int status = finish(err);
    if (!ended) {
      ADD_FAILURE() << "the game did not end: " << err;
      continue;
    }
    if (c.error[0] == '\0') {
      EXPECT_EQ(status, 0) << err;
      const std::string text = readFile(c.path);
      ASSERT_EQ(text.compare(0, before.size(), before), 0);
      std::istringstream records(text.substr(before.size()));
      size_t n = 0;
      for (std::string line; std::getline(records, line); n++) {
        SearchRecord r;
        std::string why;
        EXPECT_TRUE(parse_record_line(line, r, why)) << why << ": " << line;
      }
      EXPECT_EQ(n, sent.size());
      EXPECT_EQ(text.back(), '\n');
      continue;
    }
    EXPECT_EQ(status, 6) << err;
    EXPECT_NE(
        err.find("Cannot write the records of the game to '" + c.path + "': " + c.error + ".\n"),
        std::string::npos)
        << err;
    if (c.file) {
      EXPECT_EQ(readFile(c.path), before);
    }
  }
}

// A node log planted as a symbolic link is never written through: the client says so once and
// plays the game it plays without one, move for move.
TEST_F(ClientProcess, ANodeLogThatIsALinkIsNotFollowed) {
  start({"Vod", "--nodes", "2000"});
  bool ended = false;
  const std::vector<std::string> plain = playWholeGameFirst(ended);
  ASSERT_TRUE(ended);
  std::string err;
  ASSERT_EQ(finish(err), 0);
  EXPECT_EQ(err, "I, Vod, have won!\n");
  ASSERT_EQ(nodeLog().size(), plain.size());
  std::remove((dir + "/nodes.out").c_str());

  const struct {
    const char* what;
    const char* target;  // its text, or null for a link to nothing
  } cases[] = {{"a link to a file", "keep\n"}, {"a link to nothing", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir + "/target";
    std::remove(target.c_str());
    if (c.target != nullptr) std::ofstream(target) << c.target;
    ASSERT_EQ(symlink("target", (dir + "/nodes.out").c_str()), 0);
    start({"Vod", "--nodes", "2000"});
    EXPECT_EQ(playWholeGameFirst(ended), plain);
    EXPECT_TRUE(ended);
    EXPECT_EQ(finish(err), 0);
    EXPECT_EQ(err,
              "The log nodes.out is a symbolic link: it is not followed, and not written.\n"
              "I, Vod, have won!\n");
    struct stat st;
    if (c.target != nullptr) {
      EXPECT_EQ(readFile(target), c.target);
    } else {
      EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link's target was made";
    }
    ASSERT_EQ(lstat((dir + "/nodes.out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::remove((dir + "/nodes.out").c_str());
  }
}

// Every number option of the client takes its range's decimal words and nothing else.
TEST_F(ClientProcess, NumberOptionsRefuseWordsThatAreNoNumberOfTheirRange) {
  const std::vector<std::string> notWhole = {"-1",
                                             "+1",
                                             "18446744073709551616",
                                             "100000000000000000000",
                                             "",
                                             "0x10",
                                             "1e3",
                                             " 5",
                                             "5 ",
                                             "nan",
                                             "inf",
                                             "1.5"};
  const std::vector<std::string> notReal = {"nan", "-nan", "inf",  "-inf", "1e999",
                                            "",    "x",    "-0.5", " 0.5", "0.5x"};
  const std::vector<std::string> strong = {"--strong"}, clock = {"--game-time", "1000"};
  const struct {
    const char* option;
    bool whole;
    std::vector<std::string> needs;  // what else the option needs
  } options[] = {{"--nodes", true, {}},
                 {"--move-time", true, {}},
                 {"--seed", true, {}},
                 {"--threads", true, strong},
                 {"--playout-plies", true, strong},
                 {"--exploration", false, strong},
                 {"--minimax-weight", false, strong},
                 {"--prior-weight", false, strong},
                 {"--game-time", true, {}},
                 {"--increment", true, clock},
                 {"--moves-to-go", true, clock}};
  for (const auto& o : options) {
    for (const std::string& word : o.whole ? notWhole : notReal) {
      SCOPED_TRACE(std::string(o.option) + " '" + word + "'");
      std::vector<std::string> args = {"Vod", o.option, word};
      args.insert(args.end(), o.needs.begin(), o.needs.end());
      start(args);
      std::string err;
      EXPECT_EQ(finish(err), 2);
      EXPECT_EQ(child->readAll(1.0), "");
      EXPECT_EQ(err.rfind(std::string("Cannot play with those options: ") + o.option + " takes", 0),
                0u)
          << err;
    }
  }
}

}  // namespace

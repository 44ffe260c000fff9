// The sparring engine: its move choice by policy and seed, and its side of the protocol as a
// process (name, seats, echo, relayed moves, FINAL, end of input, refusals).
#include "tools/baseline/engine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "breakthrough/rules/Notation.h"
#include "support/positions.h"
#include "support/process.h"

namespace {

// The moves a policy picks from a position over many seeds.
std::set<std::pair<int, int>> choices(BaselinePolicy policy, const std::vector<const char*>& a,
                                      const std::vector<const char*>& b, int turn,
                                      double greedyChance = 0.0) {
  std::set<std::pair<int, int>> seen;
  for (uint64_t seed = 1; seed <= 200; seed++) {
    BreakthroughPosition s;
    setPositionNamed(s, a, b, turn);
    BaselineChooser chooser(policy, seed, greedyChance);
    int from, to;
    EXPECT_TRUE(chooser.choose(s, from, to));
    seen.insert({from, to});
  }
  return seen;
}

using Moves = std::set<std::pair<int, int>>;

TEST(BaselineChooser, GreedyPrefersWinsThenCaptures) {
  // c7 can step to b8, c8 or d8 (all on the far row); a3 can capture b4 or step.
  EXPECT_EQ(choices(BaselinePolicy::kGreedy, {"c7", "a3"}, {"b4", "h6"}, 0),
            (Moves{{squareNamed("c7"), squareNamed("b8")},
                   {squareNamed("c7"), squareNamed("c8")},
                   {squareNamed("c7"), squareNamed("d8")}}));
  // No win: the two captures d4xc5 and d4xe5, both of them over the seeds.
  EXPECT_EQ(
      choices(BaselinePolicy::kGreedy, {"d4", "a1"}, {"c5", "e5", "h8"}, 0),
      (Moves{{squareNamed("d4"), squareNamed("c5")}, {squareNamed("d4"), squareNamed("e5")}}));
  // Capturing the last piece wins too, even though a step is available.
  EXPECT_EQ(choices(BaselinePolicy::kGreedy, {"d4", "a1"}, {"e5"}, 0),
            (Moves{{squareNamed("d4"), squareNamed("e5")}}));
  // The second player wins on row 1.
  EXPECT_EQ(
      choices(BaselinePolicy::kGreedy, {"h4"}, {"a2", "e6"}, 1),
      (Moves{{squareNamed("a2"), squareNamed("a1")}, {squareNamed("a2"), squareNamed("b1")}}));
}

TEST(BaselineChooser, RandomCoversEveryLegalMove) {
  BreakthroughPosition s;
  s.setOpening();
  Moves legal;
  s.forEachMove(0, [&](int, int from, int to, bool) {
    legal.insert({from, to});
    return false;
  });
  ASSERT_EQ(legal.size(), 22u);
  BaselineChooser chooser(BaselinePolicy::kRandom, 5);
  Moves seen;
  for (int k = 0; k < 2000; k++) {
    int from, to;
    ASSERT_TRUE(chooser.choose(s, from, to));
    EXPECT_TRUE(legal.count({from, to})) << from << " " << to;
    seen.insert({from, to});
  }
  EXPECT_EQ(seen, legal);
  // The random policy takes no notice of a win on offer: over the seeds it plays others too.
  EXPECT_GT(choices(BaselinePolicy::kRandom, {"c7", "a3"}, {"b4", "h6"}, 0).size(), 3u);
}

TEST(BaselineChooser, PeakedFallsOffLinearlyFromThePeak) {
  const struct {
    double value, peak, width, chance;
  } cases[] = {
      {1.0, 1.0, 2.0, 1.0}, {1.5, 1.0, 2.0, 0.75}, {0.0, 1.0, 2.0, 0.5},
      {3.0, 1.0, 2.0, 0.0}, {-5.0, 1.0, 2.0, 0.0}, {-0.25, -0.5, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(peaked_greedy_chance(c.value, c.peak, c.width), c.chance)
        << c.value << " " << c.peak << " " << c.width;
  }
  // At the peak it plays the greedy moves, far from it any move; in between both.
  const Moves wins = {{squareNamed("c7"), squareNamed("b8")},
                      {squareNamed("c7"), squareNamed("c8")},
                      {squareNamed("c7"), squareNamed("d8")}};
  EXPECT_EQ(choices(BaselinePolicy::kPeaked, {"c7", "a3"}, {"b4", "h6"}, 0, 1.0), wins);
  const Moves anywhere = choices(BaselinePolicy::kPeaked, {"c7", "a3"}, {"b4", "h6"}, 0, 0.0);
  EXPECT_EQ(anywhere, choices(BaselinePolicy::kRandom, {"c7", "a3"}, {"b4", "h6"}, 0));
  const Moves half = choices(BaselinePolicy::kPeaked, {"c7", "a3"}, {"b4", "h6"}, 0, 0.5);
  EXPECT_GT(half.size(), wins.size());
  for (const auto& m : wins) EXPECT_TRUE(half.count(m));
}

TEST(BaselineChooser, SeedsReproduce) {
  auto sequence = [](uint64_t seed) {
    BreakthroughPosition s;
    s.setOpening();
    BaselineChooser chooser(BaselinePolicy::kRandom, seed);
    std::vector<int> moves;
    int from, to;
    while (moves.size() < 60 && chooser.choose(s, from, to)) {
      EXPECT_TRUE(s.playLegal(from, to));
      moves.push_back(from * 64 + to);
    }
    return moves;
  };
  EXPECT_EQ(sequence(42), sequence(42));
  EXPECT_NE(sequence(42), sequence(43));
}

struct Baseline {
  explicit Baseline(const std::vector<std::string>& args) : child(argv(args)) {}
  static std::vector<std::string> argv(const std::vector<std::string>& args) {
    std::vector<std::string> v = {binPath("bt-baseline")};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }
  std::string line() {
    std::string l;
    EXPECT_TRUE(child.readLine(l, 10.0));
    return l;
  }
  ChildProcess child;
};

TEST(BaselineProtocol, FirstSeatGame) {
  Baseline b({"X", "--policy", "greedy", "--seed", "1"});
  EXPECT_EQ(b.line(), "#name X");
  b.child.write("hello\nBEGIN BREAKTHROUGH X\nBEGIN BREAKTHROUGH X Y\n");
  BreakthroughPosition board;
  board.setOpening();
  // Its first move comes without waiting; every move it sends is legal on our board.
  for (int turn = 0; turn < 3; turn++) {
    const std::string move = b.line();
    int from, to;
    ASSERT_TRUE(parse_move_line(move, from, to)) << move;
    ASSERT_TRUE(board.playLegal(from, to)) << move;
    b.child.write(move + "\n");  // the echo
    // Our reply: the last legal move generated, relayed with an upper-case file.
    int replyFrom = -1, replyTo = -1;
    board.forEachMove(board.toMove(), [&](int, int f, int t, bool) {
      replyFrom = f;
      replyTo = t;
      return false;
    });
    std::string reply = format_move_line(replyFrom, replyTo);
    reply[5] = static_cast<char>(toupper(reply[5]));
    ASSERT_TRUE(board.playLegal(replyFrom, replyTo));
    b.child.write(reply + "\n");
  }
  b.child.write(b.line() + "\n");  // its fourth move, echoed
  b.child.write("FINAL Y BEATS X\n");
  EXPECT_EQ(b.child.wait(10.0), 0);
  const std::string err = b.child.readStderr();
  EXPECT_NE(err.find("I, X, have lost."), std::string::npos) << err;
  EXPECT_EQ(err.find("Expected echo"), std::string::npos) << err;
}

TEST(BaselineProtocol, SecondSeatWaitsAndWins) {
  Baseline b({"Y", "--seed", "3"});
  EXPECT_EQ(b.line(), "#name Y");
  b.child.write("BEGIN BREAKTHROUGH X Y\n");
  std::string early;
  EXPECT_FALSE(b.child.readLine(early, 0.3)) << "moved before the first player: " << early;
  b.child.write("MOVE a 2 TO a 3\n");
  const std::string move = b.line();
  int from, to;
  ASSERT_TRUE(parse_move_line(move, from, to)) << move;
  EXPECT_GE(from, 48);  // one of its own pieces on rows 7 and 8
  // A wrong echo (a move of the other side, never its own) is reported, not fatal.
  b.child.write("MOVE b 2 TO b 3\n");
  b.child.write("FINAL Y BEATS X\n");
  EXPECT_EQ(b.child.wait(10.0), 0);
  const std::string err = b.child.readStderr();
  EXPECT_NE(err.find("I, Y, have won!"), std::string::npos) << err;
  EXPECT_NE(err.find("Expected echo of '" + move + "'. Received 'MOVE b 2 TO b 3'"),
            std::string::npos)
      << err;
}

// The opening's moves are its own while the game follows the line; once the line is over or
// the opponent leaves it, it chooses its moves again.
TEST(BaselineProtocol, PlaysTheOpeningWhileTheGameFollowsIt) {
  {
    Baseline b({"X", "--seed", "1", "--opening", "f2e3,c7d6,e3e4,d6d5"});
    EXPECT_EQ(b.line(), "#name X");
    b.child.write("BEGIN BREAKTHROUGH X Y\n");
    EXPECT_EQ(b.line(), "MOVE f 2 TO e 3");
    b.child.write("MOVE f 2 TO e 3\nMOVE c 7 TO d 6\n");
    EXPECT_EQ(b.line(), "MOVE e 3 TO e 4");
    b.child.write("MOVE e 3 TO e 4\nMOVE d 6 TO d 5\n");
    const std::string after = b.line();  // the line is over: a move of its own
    int from, to;
    EXPECT_TRUE(parse_move_line(after, from, to)) << after;
    b.child.write(after + "\nFINAL X BEATS Y\n");
    EXPECT_EQ(b.child.wait(10.0), 0);
  }
  {
    // The opponent leaves the line with d6d5 instead of d6c5: the line's e4e5 would follow,
    // but off the line the greedy engine takes the piece on d5, its only capture.
    Baseline b({"X", "--policy", "greedy", "--seed", "1", "--opening", "f2e3,c7d6,e3e4,d6c5,e4e5"});
    b.line();
    b.child.write("BEGIN BREAKTHROUGH X Y\n");
    EXPECT_EQ(b.line(), "MOVE f 2 TO e 3");
    b.child.write("MOVE f 2 TO e 3\nMOVE c 7 TO d 6\n");
    EXPECT_EQ(b.line(), "MOVE e 3 TO e 4");
    b.child.write("MOVE e 3 TO e 4\nMOVE d 6 TO d 5\n");
    EXPECT_EQ(b.line(), "MOVE e 4 TO d 5");
    b.child.write("MOVE e 4 TO d 5\nFINAL X BEATS Y\n");
    EXPECT_EQ(b.child.wait(10.0), 0);
  }
}

// The client's reports on the result: a FINAL line in place of the echo ends the game without
// an echo report, and one that names other players says whom it named.
TEST(BaselineProtocol, FinalReports) {
  struct Case {
    const char* final;
    const char* report;
  };
  const Case cases[] = {
      {"FINAL X BEATS Y", "I, X, have won!\n"},
      {"FINAL Y BEATS X", "I, X, have lost.\n"},
      {"FINAL X BEATS W",
       "Did not find expected players in FINAL command.\nFound 'X' and 'W'.\n"
       "Expected 'X' and 'Y'.\nReceived message 'FINAL X BEATS W'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.final);
    Baseline b({"X", "--seed", "1"});
    EXPECT_EQ(b.line(), "#name X");
    b.child.write("BEGIN BREAKTHROUGH X Y\n");
    int from, to;
    const std::string move = b.line();
    EXPECT_TRUE(parse_move_line(move, from, to)) << move;
    b.child.write(std::string(c.final) + "\n");
    EXPECT_EQ(b.child.wait(10.0), 0);
    EXPECT_EQ(b.child.readStderr(), c.report);
  }
}

TEST(BaselineProtocol, LinesAreReadWhole) {
  Baseline b({"Y", "--seed", "3"});
  EXPECT_EQ(b.line(), "#name Y");
  // The BEGIN line holds long names; the move at the end of a line too long to keep is no
  // move, and the one after it is.
  const std::string x(300, 'x');
  b.child.write("BEGIN BREAKTHROUGH " + x + " Y\n" + std::string(70000, 'z') +
                " MOVE a 2 TO a 3\nMOVE b 2 TO b 3\n");
  const std::string move = b.line();
  int from, to;
  ASSERT_TRUE(parse_move_line(move, from, to)) << move;
  EXPECT_GE(from, 48);
  b.child.write(move + "\nFINAL Y BEATS " + x + "\n");
  EXPECT_EQ(b.child.wait(10.0), 0);
  EXPECT_EQ(b.child.readStderr(),
            "Discarded a line of more than 65536 characters from the server.\nI, Y, have won!\n");
}

TEST(BaselineProtocol, EndsAndRefusals) {
  {
    Baseline b({"Z"});
    EXPECT_EQ(b.line(), "#name Z");
    b.child.closeInput();
    EXPECT_EQ(b.child.wait(10.0), 3);
    EXPECT_EQ(b.child.readStderr(),
              "Input from the server ended while waiting for the BEGIN line.\n");
  }
  {
    Baseline b({"Z"});
    EXPECT_EQ(b.line(), "#name Z");
    b.child.write("BEGIN BREAKTHROUGH X Y\n");
    EXPECT_EQ(b.line(), "#quit");
    EXPECT_EQ(b.child.wait(10.0), 1);
    EXPECT_EQ(b.child.readStderr(),
              "Did not find 'Z', my name, in the BEGIN BREAKTHROUGH command.\n"
              "Found 'X' and 'Y' as player names.\n"
              "Received message 'BEGIN BREAKTHROUGH X Y'\n");
  }
  {
    Baseline b({"Z"});
    b.line();
    b.child.write("BEGIN BREAKTHROUGH X Z\nMOVE a 2 TO a 3\n");
    b.line();
    b.child.closeInput();  // the echo never comes
    EXPECT_EQ(b.child.wait(10.0), 3);
    EXPECT_EQ(b.child.readStderr(),
              "Input from the server ended while waiting for the echo of my move.\n");
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"Z", "--policy", "clever"},
                                               {"Z", "--seed", "x"},
                                               {"two words"},
                                               {"Z", "--bogus"},
                                               {"Z", "--policy", "peaked", "--width", "0"},
                                               {"Z", "--policy", "peaked", "--width", "-1"},
                                               {"Z", "--policy", "peaked", "--value", "nan"},
                                               {"Z", "--policy", "peaked", "--peak", "x"},
                                               {"Z", "--opening", "f2e3,f2e3"},
                                               {"Z", "--opening", "f2e3,,c7d6"},
                                               {"Z", "--opening", "e2e5"}}) {
    Baseline b(args);
    EXPECT_EQ(b.child.wait(10.0), 2);
  }
}

// Plays script (see TheClientsMatchLoop) against the engine that command starts; it must end
// with status 0 after writing nothing more and reporting err.
void playAsSecondSeat(const std::vector<std::string>& command,
                      const std::vector<std::string>& script, const std::string& err) {
  ChildProcess child(command, makeTempDir());  // the client's nodes.out goes there
  std::string line;
  ASSERT_TRUE(child.readLine(line, 10.0));
  EXPECT_EQ(line, "#name E");
  child.write("BEGIN BREAKTHROUGH O E\n");
  for (const std::string& step : script) {
    if (step != "<move>") {
      child.write(step + "\n");
      continue;
    }
    std::string move;
    ASSERT_TRUE(child.readLine(move, 5.0)) << "no move of its own";
    int from, to;
    ASSERT_TRUE(parse_move_line(move, from, to)) << move;
    EXPECT_GE(from, squareNamed("a7")) << move;  // a piece of the second seat
    child.write(move + "\n");
  }
  EXPECT_EQ(child.wait(10.0), 0);
  EXPECT_EQ(child.readAll(1.0), "");
  EXPECT_EQ(child.readStderr(), err);
}

// The match loop both engines run: the same server lines give both the same reports, exit
// statuses and lines sent, their own moves aside (of which the seat is checked). Each row is
// played as the second seat after "BEGIN BREAKTHROUGH O E"; "<move>" stands for the engine's
// move, which is echoed.
TEST(BaselineProtocol, TheClientsMatchLoop) {
  const std::string won = "I, E, have won!\n";
  const auto ignored = [](const std::string& line) {
    return "Ignored the move '" + line +
           "' from the server: it is no legal move of my opponent here, so my opponent "
           "passes.\n";
  };
  const auto unknown = [](const std::string& line) {
    return "Unknown command of '" + line + "' from the server\n";
  };
  const struct {
    const char* what;
    std::vector<std::string> script;
    std::string err;
  } cases[] = {
      {"a relayed move that is not legal is the opponent's pass",
       {"MOVE b 2 TO b 4", "<move>", "FINAL E BEATS O"},
       ignored("MOVE b 2 TO b 4") + won},
      {"a square off the board names no legal move: a pass too",
       {"MOVE b 2 TO b 9", "<move>", "FINAL E BEATS O"},
       ignored("MOVE b 2 TO b 9") + won},
      {"the fourth word of a relayed move is not read",
       {"MOVE b 2 XX b 3", "<move>", "FINAL E BEATS O"},
       won},
      {"a '#' line means nothing to the engine",
       {"#comment", "FINAL E BEATS O"},
       unknown("#comment") + won},
      {"an empty line keeps its newline, white space its first character",
       {"", "   ", "FINAL E BEATS O"},
       unknown("\n") + unknown(" ") + won},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{binPath("bt-baseline"), "E", "--seed", "1"},
          std::vector<std::string>{binPath("vodovorev"), "E", "--nodes", "300"}}) {
      SCOPED_TRACE(std::string(c.what) + ": " + command[0]);
      playAsSecondSeat(command, c.script, c.err);
    }
  }
}

// Both engines end at once, with the same message and status, when their first line cannot
// be written (standard output open for reading only).
TEST(BaselineProtocol, AnUnwritableOutputEndsItAsItEndsTheClient) {
  const std::string dir = makeTempDir();
  FILE* f = fopen((dir + "/in").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("BEGIN BREAKTHROUGH O E\n", f);
  fclose(f);
  f = fopen((dir + "/out").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  for (const char* program : {"bt-baseline", "vodovorev"}) {
    SCOPED_TRACE(program);
    const ProgramRun run =
        runCommand("/bin/sh", {"-c", "exec \"$0\" E <in 1<out", binPath(program)}, dir, 10.0);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "Cannot write to the server: Bad file descriptor.\n");
  }
}

// Every number option takes the decimal words of its range and nothing else: no sign, base
// prefix or exponent on a seed, nothing past 64 bits, no NaN or infinity.
TEST(BaselineProtocol, NumberOptionsTakeOnlyNumbersOfTheirRange) {
  const struct {
    const char* option;
    std::vector<std::string> refused, taken;
  } options[] = {
      {"--seed",
       {"-1", "+1", "18446744073709551616", "100000000000000000000", "", "0x10", "1e3", " 5", "5 ",
        "nan", "1.5"},
       {"0", "18446744073709551615"}},
      {"--value",
       {"nan", "inf", "-inf", "1e999", "", "x", "1e10", "-1e10", "0.5x"},
       {"-1e9", "0.25"}},
      {"--peak", {"nan", "-inf", "", "2e9"}, {"1e9"}},
      {"--width", {"nan", "inf", "0", "-1", "", "1e10"}, {"1e-9", "1e9"}},
  };
  for (const auto& o : options) {
    for (const std::string& word : o.refused) {
      SCOPED_TRACE(std::string(o.option) + " '" + word + "'");
      Baseline b({"Z", "--policy", "peaked", o.option, word});
      b.child.closeInput();  // an engine that took the word ends at once
      EXPECT_EQ(b.child.wait(10.0), 2);
      EXPECT_EQ(b.child.readAll(1.0), "");
      const std::string err = b.child.readStderr();
      EXPECT_EQ(err.rfind(std::string("bt-baseline: ") + o.option, 0), 0u) << err;
    }
    for (const std::string& word : o.taken) {
      SCOPED_TRACE(std::string(o.option) + " '" + word + "'");
      Baseline b({"Z", "--policy", "peaked", o.option, word});
      EXPECT_EQ(b.line(), "#name Z");
      b.child.closeInput();
      EXPECT_EQ(b.child.wait(10.0), 3);
    }
  }
}

}  // namespace

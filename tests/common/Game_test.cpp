// The generic game driver: the play loop with its move limit, scoring, standings, the logs and
// the failure paths, on the counting game with players that follow a script.
#include "common/Game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/test_game.h"

namespace {

// The driver appends to moves.out and nodes.out in the working directory.
class GameTest : public InTempDir {
 protected:
  std::string log(const char* file) const { return fileText(file); }
};

std::string captured() {
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Plays a fixed amount each turn (0: no move at all) and notes what it is told.
class ScriptPlayer : public Player {
 public:
  ScriptPlayer(const char* name, int amount) : Player(nullptr), name_(name), amount_(amount) {}
  _Move* Play() override {
    if (amount_ == 0) return nullptr;
    CountMove* m = static_cast<CountMove*>(gameState->getNewMove());
    m->amount = amount_;
    return m;
  }
  void Played(int seat, _Move* m) override {
    played.emplace_back(seat, static_cast<CountMove*>(m)->amount);
  }
  void addScore(double v) override { scores.push_back(v); }
  const char* getName() override { return name_; }

  std::vector<std::pair<int, int>> played;
  std::vector<double> scores;

 private:
  const char* name_;
  int amount_;
};

// A counting game with a driver and two seated players; the position owns the players.
struct Match {
  Match(int target, int a0 = 3, int a1 = 3) : game(target, 3), driver(&game) {
    p0 = new ScriptPlayer("P0", a0);
    p1 = new ScriptPlayer("P1", a1);
    driver.addPlayer(p0);
    driver.addPlayer(p1);
    game.Reset(0);
  }
  CountGame game;
  Game driver;
  ScriptPlayer* p0;
  ScriptPlayer* p1;
};

const char kHeader[] =
    "*** new game started ***\n"
    "*** Players 1 added (type = P0) ***\n"
    "*** Players 2 added (type = P1) ***\n";

// Target 10 in steps of 3: 3, 6, 9, 12; seat 1 makes the fourth play and wins.
TEST_F(GameTest, PlaysAWholeGameAndScoresItOnce) {
  Match m(10);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(m.driver.Play(), 0);
  EXPECT_EQ(captured(),
            "0 (P0) plays +3\ncounter 3, seat 1 to move\n"
            "1 (P1) plays +3\ncounter 6, seat 0 to move\n"
            "0 (P0) plays +3\ncounter 9, seat 1 to move\n"
            "1 (P1) plays +3\nPlayer 0 got 0\nPlayer 1 got 1\ncounter 12, seat 0 to move\n");
  EXPECT_EQ(m.game.counter, 12);
  EXPECT_EQ(m.driver.score(0), 0.0);
  EXPECT_EQ(m.driver.score(1), 1.0);
  EXPECT_EQ(m.driver.Winner(), 1);
  EXPECT_EQ(m.p0->scores, (std::vector<double>{0.0}));
  EXPECT_EQ(m.p1->scores, (std::vector<double>{1.0}));
  // Every player hears of every play, with the seat that made it.
  const std::vector<std::pair<int, int>> plays = {{0, 3}, {1, 3}, {0, 3}, {1, 3}};
  EXPECT_EQ(m.p0->played, plays);
  EXPECT_EQ(m.p1->played, plays);
  ASSERT_EQ(m.driver.moveHistory.size(), 4u);
  for (_Move* mv : m.driver.moveHistory) EXPECT_EQ(mv->nextMove, nullptr);
  EXPECT_EQ(log("moves.out"), std::string(kHeader) + "0:P0\t+31:P1\t+30:P0\t+31:P1\t+3");
  EXPECT_EQ(log("nodes.out"), kHeader);
  // A finished game makes no further play and scores nothing.
  ::testing::internal::CaptureStdout();
  m.driver.Play();
  EXPECT_EQ(captured(), "");
  EXPECT_EQ(m.driver.moveHistory.size(), 4u);
}

TEST_F(GameTest, MoveLimitEndsThePlayAndScoresTheCurrentPosition) {
  struct Case {
    unsigned limit;
    int target;
    const char* out;
    double seat1;  // seat 1's tally afterwards
  };
  const Case cases[] = {
      {3, 100,
       "0 (P0) plays +3\ncounter 3, seat 1 to move\n"
       "1 (P1) plays +3\ncounter 6, seat 0 to move\n"
       "0 (P0) plays +3\ncounter 9, seat 1 to move\n"
       "Player 0 got 0\nPlayer 1 got 0\n",
       0.0},
      // A limit of 0 still lets one play through.
      {0, 100, "0 (P0) plays +3\ncounter 3, seat 1 to move\nPlayer 0 got 0\nPlayer 1 got 0\n", 0.0},
      // The last allowed play ends the game: scored by the play and again by the limit.
      {4, 10,
       "0 (P0) plays +3\ncounter 3, seat 1 to move\n"
       "1 (P1) plays +3\ncounter 6, seat 0 to move\n"
       "0 (P0) plays +3\ncounter 9, seat 1 to move\n"
       "1 (P1) plays +3\nPlayer 0 got 0\nPlayer 1 got 1\ncounter 12, seat 0 to move\n"
       "Player 0 got 0\nPlayer 1 got 1\n",
       2.0},
      // A limit the game never reaches: scored once.
      {5, 10,
       "0 (P0) plays +3\ncounter 3, seat 1 to move\n"
       "1 (P1) plays +3\ncounter 6, seat 0 to move\n"
       "0 (P0) plays +3\ncounter 9, seat 1 to move\n"
       "1 (P1) plays +3\nPlayer 0 got 0\nPlayer 1 got 1\ncounter 12, seat 0 to move\n",
       1.0},
  };
  for (const Case& c : cases) {
    Match m(c.target);
    m.driver.setMoveLimit(c.limit);
    ::testing::internal::CaptureStdout();
    m.driver.Play();
    EXPECT_EQ(captured(), c.out) << "limit " << c.limit;
    EXPECT_EQ(m.driver.score(1), c.seat1) << "limit " << c.limit;
    EXPECT_EQ(m.driver.score(0), 0.0);
  }
}

// With a limit of 0 even a game that is already over is scored: no play, then the limit rule.
TEST_F(GameTest, FinishedGameAndAZeroLimit) {
  Match m(10);
  m.game.counter = 10;
  m.game.turn = 1;  // seat 0 made the last play
  ::testing::internal::CaptureStdout();
  m.driver.Play();
  EXPECT_EQ(captured(), "");
  m.driver.setMoveLimit(0);
  ::testing::internal::CaptureStdout();
  m.driver.Play();
  EXPECT_EQ(captured(), "Player 0 got 1\nPlayer 1 got 0\n");
  EXPECT_TRUE(m.driver.moveHistory.empty());
}

TEST_F(GameTest, QuietDriverStillLogs) {
  Match m(100);
  m.driver.verbose = false;
  m.driver.setMoveLimit(2);
  ::testing::internal::CaptureStdout();
  m.driver.Play();
  EXPECT_EQ(captured(),
            "counter 3, seat 1 to move\ncounter 6, seat 0 to move\n"
            "Player 0 got 0\nPlayer 1 got 0\n");
  EXPECT_EQ(log("moves.out"), std::string(kHeader) + "0:P0\t+31:P1\t+3");
}

TEST_F(GameTest, AddScorePrintsWholeNumbersAndRaisesTheTally) {
  Match m(10);
  ::testing::internal::CaptureStdout();
  m.driver.addScore(1, 1.0);
  m.driver.addScore(1, 1.0);
  m.driver.addScore(0, 0.25);
  EXPECT_EQ(captured(), "Player 1 got 1\nPlayer 1 got 1\nPlayer 0 got 0\n");
  EXPECT_EQ(m.driver.score(1), 2.0);
  EXPECT_EQ(m.game.playerScores[0], 0.25);
  EXPECT_EQ(m.p1->scores, (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(m.p0->scores, (std::vector<double>{0.25}));
}

TEST_F(GameTest, Standings) {
  struct Case {
    std::vector<double> scores;
    int winner;
    std::vector<bool> won;
    std::vector<int> ranks;
  };
  const Case cases[] = {
      {{1, 1}, 0, {false, false}, {0, 0}},
      {{0, 1}, 1, {false, true}, {1, 0}},
      {{2, 5, 5}, 1, {false, false, false}, {2, 0, 0}},
      {{3, 1, 2}, 0, {true, false, false}, {0, 2, 1}},
      {{-1, -3, -2}, 0, {true, false, false}, {0, 2, 1}},
  };
  for (const Case& c : cases) {
    CountGame game(10, 3);
    Game driver(&game);
    for (size_t i = 0; i < c.scores.size(); i++) driver.addPlayer(new ScriptPlayer("P", 1));
    for (size_t i = 0; i < c.scores.size(); i++) game.playerScores[i] = c.scores[i];
    EXPECT_EQ(driver.Winner(), c.winner);
    for (size_t i = 0; i < c.scores.size(); i++) {
      EXPECT_EQ(driver.PlayerWon(static_cast<int>(i)), c.won[i]) << i;
      EXPECT_EQ(driver.Rank(static_cast<int>(i)), c.ranks[i]) << i;
    }
  }
  // Without players.
  CountGame game(10, 3);
  Game driver(&game);
  EXPECT_EQ(driver.Winner(), 0);
  EXPECT_EQ(driver.Rank(0), 0);
}

// The logs are only ever appended to, by every driver.
TEST_F(GameTest, LogsAccumulateOverDrivers) {
  FILE* f = fopen("moves.out", "w");
  ASSERT_NE(f, nullptr);
  fputs("earlier run\n", f);
  fclose(f);
  {
    Match m(100);
    m.driver.setMoveLimit(1);
    ::testing::internal::CaptureStdout();
    m.driver.Play();
    captured();
  }
  {
    Match m(100, 2, 2);
    m.driver.setMoveLimit(2);
    ::testing::internal::CaptureStdout();
    m.driver.Play();
    captured();
  }
  EXPECT_EQ(log("moves.out"),
            std::string("earlier run\n") + kHeader + "0:P0\t+3" + kHeader + "0:P0\t+21:P1\t+2");
  EXPECT_EQ(log("nodes.out"), std::string(kHeader) + kHeader);
}

TEST_F(GameTest, MissingPlayerSkipsThePlay) {
  CountGame game(10, 3);
  Game driver(&game);
  ScriptPlayer* p = new ScriptPlayer("P0", 3);
  driver.addPlayer(p);
  game.Reset(0);
  game.turn = 1;  // a seat nobody holds
  ::testing::internal::CaptureStdout();
  driver.doOnePlay();
  EXPECT_EQ(captured(), "Next Player is null!\n");
  EXPECT_EQ(game.counter, 0);
  EXPECT_TRUE(driver.moveHistory.empty());
  EXPECT_TRUE(p->played.empty());
  EXPECT_EQ(log("moves.out"), "*** new game started ***\n*** Players 1 added (type = P0) ***\n");
}

// A player without a move: the first legal move is played in its place, the rest go back.
TEST_F(GameTest, MissingMoveIsReplacedByTheFirstLegalMove) {
  Match m(10, 0, 2);
  m.game.freeMove(m.game.getMoves());
  const int pool = poolSize(m.game);
  ::testing::internal::CaptureStdout();
  m.driver.doOnePlay();
  EXPECT_EQ(captured(), "Next Move is null!!\n0 (P0) plays +3\n");
  EXPECT_EQ(m.game.counter, 3);
  EXPECT_EQ(poolSize(m.game), pool - 1);
  ASSERT_EQ(m.driver.moveHistory.size(), 1u);
  EXPECT_EQ(m.driver.moveHistory[0]->nextMove, nullptr);
  EXPECT_EQ(m.p1->played, (std::vector<std::pair<int, int>>{{0, 3}}));
  EXPECT_EQ(log("moves.out"), std::string(kHeader) + "0:P0\t+3");
}

TEST_F(GameTest, ResetDropsHistoryAndTallyButNotThePosition) {
  Match m(10);
  ::testing::internal::CaptureStdout();
  m.driver.Play();
  captured();
  ASSERT_EQ(m.driver.score(1), 1.0);
  m.driver.Reset();
  EXPECT_TRUE(m.driver.moveHistory.empty());
  EXPECT_EQ(m.driver.score(0), 0.0);
  EXPECT_EQ(m.driver.score(1), 0.0);
  EXPECT_EQ(m.game.counter, 12);
  // The next game, once the position is reset, plays and scores afresh.
  m.game.Reset(0);
  ::testing::internal::CaptureStdout();
  m.driver.Play();
  captured();
  EXPECT_EQ(m.driver.moveHistory.size(), 4u);
  EXPECT_EQ(m.driver.score(1), 1.0);
}

TEST_F(GameTest, SeventhPlayerIsRefused) {
  CountGame game(10, 3);
  Game driver(&game);
  for (int i = 0; i < 6; i++) driver.addPlayer(new ScriptPlayer("P", 1));
  ScriptPlayer extra("X", 1);
  ::testing::internal::CaptureStderr();
  driver.addPlayer(&extra);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(driver.playerCount, 6);
  EXPECT_EQ(game.numPlayers, 6);
  EXPECT_EQ(extra.gameState, nullptr);
  for (int i = 0; i < 6; i++) EXPECT_NE(driver.players[i], &extra);
  std::string expected = "*** new game started ***\n";
  for (int i = 1; i <= 6; i++) {
    expected += "*** Players " + std::to_string(i) + " added (type = P) ***\n";
  }
  EXPECT_EQ(log("moves.out"), expected);
  EXPECT_EQ(log("nodes.out"), expected);
}

TEST_F(GameTest, NullPositionIsReportedAndRefusesPlay) {
  ::testing::internal::CaptureStderr();
  Game driver(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error, gamestate passed into Game class is NULL\n");
  EXPECT_TRUE(driver.Done());
  ScriptPlayer p("P0", 1);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  driver.addPlayer(&p);
  EXPECT_EQ(driver.Play(), 0);
  driver.doOnePlay();
  driver.Reset();
  driver.Print();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(captured(), "");
  EXPECT_EQ(driver.playerCount, 0);
  EXPECT_EQ(p.gameState, nullptr);
  EXPECT_TRUE(driver.moveHistory.empty());
  EXPECT_EQ(driver.Winner(), 0);
}

// Construction zeroes all six scores and links the position back to its driver.
TEST_F(GameTest, ConstructionClaimsThePosition) {
  CountGame game(10, 3);
  for (double& v : game.playerScores) v = 7.0;
  Game driver(&game);
  EXPECT_EQ(game.game, &driver);
  for (double v : game.playerScores) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(driver.moveLimit, 4294967295U);
  EXPECT_TRUE(driver.verbose);
}

}  // namespace

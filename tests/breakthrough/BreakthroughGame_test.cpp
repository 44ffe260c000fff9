// The Breakthrough game driver: it resets its position before the first game only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Notation.h"
#include "support/process.h"

namespace {

class BreakthroughGameTest : public InTempDir {};

// Plays the given moves ("b2b3") in order; null once they run out or one is not legal.
class ScriptedPlayer : public Player {
 public:
  explicit ScriptedPlayer(std::vector<std::string> moves)
      : Player(nullptr), moves_(std::move(moves)) {}
  _Move* Play() override {
    if (next_ >= moves_.size()) return nullptr;
    int from, to;
    if (!parse_move_text(moves_[next_++], from, to)) return nullptr;
    return static_cast<BreakthroughGameState*>(gameState)->findLegalMove(from, to);
  }
  const char* getName() override { return "scripted"; }

 private:
  std::vector<std::string> moves_;
  size_t next_ = 0;
};

// The opening by hand: seat 0 on rows 0 and 1, seat 1 on rows 6 and 7.
std::vector<int> openingBoard() {
  std::vector<int> b(64, 0);
  for (int s = 0; s < 16; s++) b[s] = 1;
  for (int s = 48; s < 64; s++) b[s] = 2;
  return b;
}

std::vector<int> boardOf(const BreakthroughGameState& s) {
  return std::vector<int>(s.board, s.board + 64);
}

void playQuietly(Game& g) {
  ::testing::internal::CaptureStdout();
  g.Play();
  ::testing::internal::GetCapturedStdout();
}

TEST_F(BreakthroughGameTest, FirstPlayStartsFromTheOpeningEvenWithoutAReset) {
  for (bool scrambled : {false, true}) {
    BreakthroughGameState state;
    BreakthroughGame driver(&state);
    EXPECT_FALSE(driver.hasReset);
    driver.addPlayer(new ScriptedPlayer({"b2b3"}));
    driver.addPlayer(new ScriptedPlayer({"g7g6"}));
    if (scrambled) {
      // Whatever the position holds before the first game is thrown away.
      state.Reset(0);
      state.board[9] = 0;
      state.board[30] = 2;
      state.turn = 1;
    }
    driver.setMoveLimit(1);
    playQuietly(driver);
    EXPECT_TRUE(driver.hasReset);
    std::vector<int> expected = openingBoard();
    expected[9] = 0;  // b2 to b3
    expected[17] = 1;
    EXPECT_EQ(boardOf(state), expected) << "scrambled " << scrambled;
    EXPECT_EQ(state.turn, 1);
    ASSERT_EQ(driver.moveHistory.size(), 1u);
  }
}

TEST_F(BreakthroughGameTest, SecondPlayContinuesWithoutAReset) {
  BreakthroughGameState state;
  BreakthroughGame driver(&state);
  driver.addPlayer(new ScriptedPlayer({"b2b3", "b3b4"}));
  driver.addPlayer(new ScriptedPlayer({"g7g6"}));
  driver.setMoveLimit(1);
  playQuietly(driver);
  playQuietly(driver);
  playQuietly(driver);
  std::vector<int> expected = openingBoard();
  expected[9] = 0;
  expected[25] = 1;  // b2 - b3 - b4
  expected[54] = 0;  // g7 to g6
  expected[46] = 2;
  EXPECT_EQ(boardOf(state), expected);
  EXPECT_EQ(driver.moveHistory.size(), 3u);
}

// A whole game between first-listed-move players; a finished game makes no further play and
// is not reset.
TEST_F(BreakthroughGameTest, FinishedGameStaysFinished) {
  BreakthroughGameState state;
  BreakthroughGame driver(&state);
  driver.addPlayer(new Player(nullptr));
  driver.addPlayer(new Player(nullptr));
  playQuietly(driver);
  ASSERT_TRUE(state.Done());
  const size_t plays = driver.moveHistory.size();
  // Every play moves a piece one row on: a game has at most 2 x 16 x 7 plays.
  EXPECT_GT(plays, 0u);
  EXPECT_LE(plays, 224u);
  const int winner = state.Winner();
  EXPECT_EQ(driver.score(winner), 1.0);
  EXPECT_EQ(driver.score(1 - winner), 0.0);
  const std::vector<int> finalBoard = boardOf(state);
  playQuietly(driver);
  EXPECT_EQ(driver.moveHistory.size(), plays);
  EXPECT_EQ(boardOf(state), finalBoard);
  EXPECT_EQ(driver.score(winner), 1.0);
}

}  // namespace

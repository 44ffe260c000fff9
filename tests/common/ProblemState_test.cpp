// Single-player problem base: its one player, the do-nothing defaults, and the fatal ones.
#include "common/ProblemState.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/Player.h"
#include "support/test_game.h"

// Checks how the base problem state handles the single raw player pointer it holds. Adding a
// player deletes the one before it and deletePlayers deletes the current one and clears the
// pointer, but the destructor deletes nothing, and the deaths counter shared with the players
// makes each deletion visible. The remaining base operations either do nothing or end the process
// with status 1.
TEST(ProblemState, DefaultsDoNothing) {
  ProblemState ps;
  EXPECT_EQ(ps.singlePlayer, nullptr);
  EXPECT_EQ(ps.getPlayer(0), nullptr);
  ps.Reset(3);
  _Move m;
  ps.ApplyMove(&m);
  ps.UndoMove(&m);
  EXPECT_EQ(ps.getMoveHash(&m), 0U);
  EXPECT_EQ(ps.singlePlayer, nullptr);
}

TEST(ProblemState, OnePlayerWhateverTheSeat) {
  int deaths = 0;
  ProblemState ps;
  CountedPlayer* first = new CountedPlayer(&deaths);
  ps.addPlayer(first);
  EXPECT_EQ(ps.singlePlayer, first);
  for (int seat : {-1, 0, 1, 5, 100}) EXPECT_EQ(ps.getPlayer(seat), first) << seat;
  // On the stack and not added to ps, so it counts itself in deaths at the end of the test, after
  // the last check.
  CountedPlayer stranger(&deaths);
  EXPECT_EQ(ps.getPlayerNum(first), 0);
  EXPECT_EQ(ps.getPlayerNum(&stranger), 0);
  EXPECT_EQ(ps.getPlayerNum(nullptr), 0);
  // Seating is not told to the player.
  EXPECT_EQ(first->gameState, nullptr);

  CountedPlayer* second = new CountedPlayer(&deaths);
  ps.addPlayer(second);
  EXPECT_EQ(deaths, 1);  // the replaced player is deleted
  EXPECT_EQ(ps.getPlayer(0), second);

  ps.deletePlayers();
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(ps.singlePlayer, nullptr);
  // The first call left a null pointer, so this one deletes nothing and the count stays at 2.
  ps.deletePlayers();
  EXPECT_EQ(deaths, 2);
}

TEST(ProblemState, DestructorLeavesThePlayerAlone) {
  int deaths = 0;
  CountedPlayer* p = new CountedPlayer(&deaths);
  {
    ProblemState ps;
    ps.addPlayer(p);
  }
  EXPECT_EQ(deaths, 0);
  // The test still owns the player here; had ps deleted it, this would be a double delete.
  delete p;
  EXPECT_EQ(deaths, 1);
}

TEST(ProblemStateDeathTest, BaseOperationsAreFatal) {
  ProblemState ps;
  // The messages go to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ps.Print(0);
      },
      testing::ExitedWithCode(1), "^Can't call virtual GS::Print\n$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ps.Done();
      },
      testing::ExitedWithCode(1), "^Can't call virtual PS::Done\n$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ps.getMoves();
      },
      testing::ExitedWithCode(1), "^Can't call virtual ProblemState::Move\n$");
}

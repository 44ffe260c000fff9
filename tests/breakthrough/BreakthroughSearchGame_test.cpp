// The value-type Breakthrough position of the templated searches: the same moves as the game,
// apply and undo that restore everything, playouts that leave the position alone, guarded
// playout moves.
#include "breakthrough/BreakthroughSearchGame.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/positions.h"

namespace {

using Move = BreakthroughSearchGame::Move;

TEST(BreakthroughSearchGame, ListsTheGamesMovesInItsOrder) {
  BreakthroughSearchGame p;
  Move moves[BreakthroughSearchGame::kMaxMoves];
  const int n = p.moves(moves);
  // From the opening: a1 and h1 have two steps each, the other rank-1 pieces none, the 8
  // rank-2 pieces 22 between them (a2 and h2 two, the rest three).
  ASSERT_EQ(n, 22);
  // Last generated first: the h2 piece's +9 step would leave the board, so its last is +7.
  EXPECT_EQ(moves[0], breakthrough_code::make(squareNamed("h2"), squareNamed("g3"), false));
  EXPECT_EQ(moves[n - 1], breakthrough_code::make(squareNamed("a2"), squareNamed("a3"), false));
}

TEST(BreakthroughSearchGame, RandomGamesApplyAndUndoExactly) {
  for (uint32_t game = 0; game < 20; game++) {
    BreakthroughSearchGame p;
    p.seed(game + 1);
    std::vector<Move> line;
    std::vector<BreakthroughSearchGame> before;
    Move moves[BreakthroughSearchGame::kMaxMoves];
    uint32_t r = game * 2654435761u + 1;
    while (p.winner() < 0) {
      const int n = p.moves(moves);
      ASSERT_GT(n, 0);
      r = r * 1103515245u + 12345u;
      const Move m = moves[(r >> 16) % static_cast<uint32_t>(n)];
      before.push_back(p);
      line.push_back(m);
      p.apply(m);
      ASSERT_LT(line.size(), 400u);
    }
    EXPECT_EQ(p.winner(), 1 - p.toMove());
    EXPECT_EQ(p.moves(moves), 0);  // nothing to play once decided
    while (!line.empty()) {
      p.undo(line.back());
      line.pop_back();
      ASSERT_TRUE(p.samePosition(before.back())) << "game " << game << " ply " << line.size();
      before.pop_back();
    }
    EXPECT_TRUE(p.samePosition(BreakthroughSearchGame()));
  }
}

TEST(BreakthroughSearchGame, CopiesAreIndependent) {
  BreakthroughSearchGame a;
  Move moves[BreakthroughSearchGame::kMaxMoves];
  a.moves(moves);
  BreakthroughSearchGame b = a;
  b.apply(moves[0]);
  EXPECT_FALSE(a.samePosition(b));
  EXPECT_TRUE(a.samePosition(BreakthroughSearchGame()));
  a = b;
  EXPECT_TRUE(a.samePosition(b));
}

TEST(BreakthroughSearchGame, PlayoutsLeaveThePositionAsTheyFoundIt) {
  for (bool guard : {false, true}) {
    for (int plies : {-1, 0, 3, 12}) {
      BreakthroughSearchGame p;
      p.guardThreats = guard;
      p.seed(7);
      uint64_t applied = 0;
      const double v = p.playout(plies, applied);
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
      if (plies >= 0) {
        EXPECT_EQ(applied, static_cast<uint64_t>(plies));
      } else {
        // A full playout ends the game, and no game from the opening ends within 12 plies.
        EXPECT_TRUE(v == 0.0 || v == 1.0);
        EXPECT_GT(applied, 12u);
      }
      EXPECT_TRUE(p.samePosition(BreakthroughSearchGame())) << guard << " " << plies;
    }
  }
}

TEST(BreakthroughSearchGame, GuardedPlayoutsWinOrStopTheRunner) {
  struct Case {
    const char* what;
    std::vector<const char*> seat0, seat1;
    double value;  // of a one-ply playout for seat 0 to move
  } cases[] = {
      // Greedy order alone takes a1xb2 (piece 0 first); the guard steps onto the far row.
      {"a winning step beats an earlier capture", {"a1", "e7"}, {"b2", "h8", "g8"}, 1.0},
  };
  for (const Case& c : cases) {
    BreakthroughGameState s;
    setPositionNamed(s, c.seat0, c.seat1, 0);
    s.addPlayer(new BreakthroughPlayer(nullptr));
    s.addPlayer(new BreakthroughPlayer(nullptr));
    BreakthroughSearchGame p(s);
    p.guardThreats = true;
    uint64_t applied = 0;
    EXPECT_EQ(p.playout(1, applied), c.value) << c.what;
  }
  // Without a winning step, the guard captures the lone runner on b2 (c1xb2) where the greedy
  // rule takes e3 with f2, the first piece in index order with a capture; seat 1 then has a
  // runner left, which the evaluation counts as lost for seat 0.
  BreakthroughGameState s;
  setPositionNamed(s, {"h1", "f2", "c1", "d5"}, {"e3", "b2", "h8"}, 0);
  s.addPlayer(new BreakthroughPlayer(nullptr));
  s.addPlayer(new BreakthroughPlayer(nullptr));
  for (bool guard : {false, true}) {
    BreakthroughSearchGame p(s);
    p.guardThreats = guard;
    uint64_t applied = 0;
    const double v = p.playout(1, applied);
    if (guard) {
      EXPECT_GT(v, 0.0);
    } else {
      EXPECT_EQ(v, 0.0);
    }
  }
}

}  // namespace

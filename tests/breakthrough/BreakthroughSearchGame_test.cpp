// The value-type Breakthrough position of the templated searches: the same moves as the game,
// apply and undo that restore everything, copies that stand apart.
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

}  // namespace

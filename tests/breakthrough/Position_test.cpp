// The position core: the generation order and its early stop, the bit sets rebuilt from the
// fields, the captured-piece look-up, and the uniform choice over positions with captures,
// which the playout never asks for.
#include "breakthrough/Position.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "support/positions.h"
#include "support/random_sim.h"
#include "utils/simd.h"

namespace {

using Moves = std::vector<std::pair<int, int>>;

TEST(Position, OpeningOrderAndEarlyStop) {
  BreakthroughPosition s;
  s.setOpening();
  // Rows 0 and 1 are full, so row 0 cannot move; a2 (piece 8) has no +7 step.
  const Moves first = {{8, 16}, {8, 17}, {9, 17}, {9, 16}, {9, 18}};
  Moves seen;
  EXPECT_TRUE(s.forEachMove(0, [&](int, int from, int to, bool) {
    seen.push_back({from, to});
    return seen.size() == first.size();
  }));
  EXPECT_EQ(seen, first);
  int count = 0;
  EXPECT_FALSE(s.forEachMove(1, [&](int, int, int, bool) { return ++count > 22; }));
  EXPECT_EQ(count, 22);
}

TEST(Position, SyncReadsBoardAndLists) {
  BreakthroughPosition s;
  for (int& v : s.board) v = 0;
  for (auto& row : s.pieces) {
    for (int& sq : row) sq = -1;
  }
  s.board[10] = 1;
  s.board[20] = 2;
  s.board[30] = 3;   // no value of the game: in no set
  s.board[31] = -4;  // likewise
  s.pieces[0][5] = 10;
  s.pieces[1][2] = 20;
  s.pieces[1][3] = 70;  // off the board: not listed
  s.syncBitSets();
  const uint64_t empty = ~((1ULL << 10) | (1ULL << 20) | (1ULL << 30) | (1ULL << 31));
  EXPECT_EQ(s.cells[0], empty);
  EXPECT_EQ(s.cells[1], 1ULL << 10);
  EXPECT_EQ(s.cells[2], 1ULL << 20);
  EXPECT_EQ(s.listed[0], 1ULL << 10);
  EXPECT_EQ(s.listed[1], 1ULL << 20);
  for (int sq = 0; sq < 64; sq++) {
    EXPECT_EQ(s.pieceOn[0][sq], sq == 10 ? 5 : -1) << sq;
    EXPECT_EQ(s.pieceOn[1][sq], sq == 20 ? 2 : -1) << sq;
  }
}

TEST(Position, CapturedPieceIsTheFirstListedOrNone) {
  BreakthroughGameState s;
  setup_opening(s);
  setPosition(s, {18}, {-1, -1, 27, 60}, 0);
  EXPECT_EQ(s.capturedPiece(27, 1), 2);
  EXPECT_EQ(s.capturedPiece(60, 1), 3);
  EXPECT_EQ(s.capturedPiece(28, 1), -1);
  EXPECT_EQ(s.capturedPiece(18, 1), -1);  // seat 0's piece
  s.board[28] = 2;                        // shown, but in no list
  s.syncBitSets();
  EXPECT_EQ(s.capturedPiece(28, 1), -1);
}

// The uniform choice against the base's reservoir sampling over the move list, with the
// same generator, on positions of random games, captures included.
TEST(Position, UniformMoveIsTheReservoirChoiceOverTheList) {
  BreakthroughGameState s;
  setup_opening(s);
  int withCaptures = 0;
  forEachRandomPosition(s, 30, 5, [&](int) {
    if (s.Done()) return;
    const BreakthroughPosition::Sources src = s.sources(s.turn);
    if ((src.capture[0] | src.capture[1]) != 0) withCaptures++;
    mt_random core = s.rng;
    BreakthroughStep m;
    ASSERT_TRUE(s.uniformMove(s.turn, src, core, m));
    _Move* base = s.GameState::getRandomMove();
    const BreakthroughMove* b = static_cast<BreakthroughMove*>(base);
    ASSERT_EQ(m.from, b->from);
    ASSERT_EQ(m.to, b->to);
    ASSERT_EQ(m.piece, b->pieceIndex);
    ASSERT_EQ(m.capture, b->capture);
    ASSERT_EQ(core.stateIndex, s.rng.stateIndex);
    s.freeMove(base);
  });
  EXPECT_GT(withCaptures, 100);
}

}  // namespace

// The playout loop at every SIMD level on offer (the AVX2 one is compiled apart) plays what
// the scalar one plays: the same end, the same number of moves, the same draws.
TEST(Position, PlayOutIsTheSameAtEverySimdLevel) {
  const Simd widest = simd();
  std::mt19937 pick(31);
  for (int start = 0; start < 200; start++) {
    // A start a few random moves into a game, with the generator at a position of its own.
    BreakthroughPosition from;
    from.setOpening();
    mt_random rng;
    rng.srand(static_cast<uint32_t>(start));
    for (int k = static_cast<int>(pick() % 40); k > 0 && from.gameOver == 0; k--) {
      BreakthroughStep m;
      const BreakthroughPosition::Sources s = from.sources(from.turn);
      if (!from.uniformMove(from.turn, s, rng, m)) break;
      from.play(m, m.capture ? from.capturedPiece(m.to, 1 - from.turn) : 0);
    }
    if (from.gameOver != 0) continue;
    ASSERT_TRUE(useSimd(Simd::kScalar));
    BreakthroughPosition plain = from;
    mt_random plainRng = rng;
    const uint64_t plainMoves = plain.playOut(plainRng);
    for (Simd level : {Simd::kSse2, Simd::kAvx2}) {
      if (!useSimd(level)) continue;
      SCOPED_TRACE(static_cast<int>(level));
      BreakthroughPosition wide = from;
      mt_random wideRng = rng;
      EXPECT_EQ(wide.playOut(wideRng), plainMoves) << "start " << start;
      EXPECT_TRUE(wide == plain) << "start " << start;
      EXPECT_EQ(wideRng.rand_long(), mt_random(plainRng).rand_long()) << "start " << start;
    }
  }
  useSimd(widest);
}

// The position core: the generation order and its early stop, the bit sets rebuilt from the
// fields, the captured-piece look-up, and the uniform choice over positions with captures,
// which the playout never asks for.
#include "breakthrough/Position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "support/positions.h"
#include "support/random_sim.h"
#include "support/simd_levels.h"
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

bool sameGenerator(const mt_random& a, const mt_random& b) {
  return a.stateIndex == b.stateIndex &&
         memcmp(a.stateVector, b.stateVector, sizeof a.stateVector) == 0 &&
         memcmp(a.draws, b.draws, sizeof a.draws) == 0;
}

// playOut against the loop that writes every field at every move, from the same position
// and generator: the same number of moves, the same end in every field, the same generator.
void expectPlayOutAsFieldByField(const BreakthroughPosition& from, const mt_random& rng) {
  BreakthroughPosition kept = from, fields = from;
  mt_random keptRng = rng, fieldsRng = rng;
  ASSERT_EQ(kept.playOut(keptRng), fields.playOutFieldByField(fieldsRng));
  ASSERT_TRUE(kept == fields);
  ASSERT_TRUE(sameGenerator(keptRng, fieldsRng));
}

// From positions of random games, with the generator anywhere in its block, so that the
// draws of some fallbacks cross its end.
TEST(Position, PlayOutFromPositionsOfPlayIsTheFieldByFieldPlayout) {
  for (Simd level : levelsHere()) {
    SCOPED_TRACE(levelName(level));
    useSimd(level);
    BreakthroughGameState s;
    setup_opening(s);
    int played = 0;
    forEachRandomPosition(s, 12, 7, [&](int game) {
      ASSERT_TRUE(s.setsAgree());
      mt_random rng;
      rng.srand(static_cast<uint32_t>(game));
      for (int i = static_cast<int>(s.rng.rand_long() % 700); i > 0; i--) rng.rand_long();
      expectPlayOutAsFieldByField(s, rng);
      played++;
    });
    EXPECT_GT(played, 500);
  }
  levelsHere();
}

struct SetUpCase {
  const char* name;
  std::vector<int> seat0, seat1;
  int turn;
  // Fields written after setPosition, as set-up code may.
  std::function<void(BreakthroughPosition&)> change;
  bool agree;
};

// Positions that set-up code can make: where the sets disagree the playout must be the field
// by field one, and where they agree with odd lists it must still play what that one plays.
TEST(Position, PlayOutFromSetUpPositionsIsTheFieldByFieldPlayout) {
  const std::vector<int> few0 = {8, 9, 10, 19, 21, 30}, few1 = {44, 45, 36, 52, 53, 38};
  const auto none = [](BreakthroughPosition&) {};
  const SetUpCase cases[] = {
      {"as set up", few0, few1, 0, none, true},
      {"seat 1 to move", few0, few1, 1, none, true},
      {"seat 2 to move", few0, few1, 2, none, true},
      {"decided", few0, few1, 0, [](BreakthroughPosition& p) { p.gameOver = 1; }, true},
      {"no piece of seat 1", few0, {}, 0, none, true},
      {"no piece of seat 0", {}, few1, 0, none, true},
      {"a count off by one", few0, few1, 0, [](BreakthroughPosition& p) { p.pieceCount[1]++; },
       false},
      {"a board value of no seat", few0, few1, 0,
       [](BreakthroughPosition& p) {
         p.board[27] = 3;
         p.syncBitSets();
       },
       false},
      {"a shown piece that no list holds",
       {18, 8},
       {60, 55},
       0,
       [](BreakthroughPosition& p) {
         p.board[27] = 2;
         p.syncBitSets();
       },
       false},
      {"two pieces on one square, counted once",
       {18, 18, 9, 10},
       few1,
       0,
       [](BreakthroughPosition& p) { p.pieceCount[0] = 3; },
       true},
      {"two pieces on one square, counted twice", {18, 18, 9, 10}, few1, 0, none, false},
      // Piece 0 is listed on 18, with a capture on 27, but the square names piece 1 (on 17,
      // out of reach of seat 1's lone piece, so that the name never outlives it): the greedy
      // rule finds no capture there, and the uniform choice has captures.
      {"a square that names another piece",
       {18, 17},
       {27},
       0,
       [](BreakthroughPosition& p) { p.pieceOn[0][18] = 1; },
       true},
      {"pieces off the board that are not -1", few0, few1, 0,
       [](BreakthroughPosition& p) {
         p.pieces[0][6] = 70;
         p.pieces[0][7] = -5;
         p.pieces[1][6] = 64;
       },
       true},
  };
  for (Simd level : levelsHere()) {
    SCOPED_TRACE(levelName(level));
    useSimd(level);
    for (const SetUpCase& c : cases) {
      SCOPED_TRACE(c.name);
      BreakthroughGameState s;
      setup_opening(s);
      setPosition(s, c.seat0, c.seat1, c.turn);
      c.change(s);
      EXPECT_EQ(s.setsAgree(), c.agree);
      for (uint32_t seed = 0; seed < 20; seed++) {
        mt_random rng;
        rng.srand(seed);
        testing::internal::CaptureStdout();
        expectPlayOutAsFieldByField(s, rng);
        testing::internal::GetCapturedStdout();
      }
    }
  }
  levelsHere();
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

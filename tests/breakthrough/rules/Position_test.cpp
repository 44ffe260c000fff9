// The position core: the generation order and its early stop, the bit sets rebuilt from the
// fields, the captured-piece look-up, and the uniform choice over positions with captures,
// which the playout never asks for.
#include "breakthrough/rules/Position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "support/open_position.h"
#include "support/positions.h"
#include "support/random_sim.h"
#include "support/simd_levels.h"
#include "utils/simd.h"

namespace {

using Moves = std::vector<std::pair<int, int>>;

TEST(Position, OpeningOrderAndEarlyStop) {
  OpenPosition s;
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
  OpenPosition s;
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
  std::function<void(OpenPosition&)> change;
  bool agree;
};

// Positions that set-up code can make: where the sets disagree the playout must be the field
// by field one, and where they agree with odd lists it must still play what that one plays.
TEST(Position, PlayOutFromSetUpPositionsIsTheFieldByFieldPlayout) {
  const std::vector<int> few0 = {8, 9, 10, 19, 21, 30}, few1 = {44, 45, 36, 52, 53, 38};
  const auto none = [](OpenPosition&) {};
  const SetUpCase cases[] = {
      {"as set up", few0, few1, 0, none, true},
      {"seat 1 to move", few0, few1, 1, none, true},
      {"seat 2 to move", few0, few1, 2, none, true},
      {"decided", few0, few1, 0, [](OpenPosition& p) { p.gameOver = 1; }, true},
      {"no piece of seat 1", few0, {}, 0, none, true},
      {"no piece of seat 0", {}, few1, 0, none, true},
      {"a count off by one", few0, few1, 0, [](OpenPosition& p) { p.pieceCount[1]++; }, false},
      {"a board value of no seat", few0, few1, 0,
       [](OpenPosition& p) {
         p.board[27] = 3;
         p.syncBitSets();
       },
       false},
      {"a shown piece that no list holds",
       {18, 8},
       {60, 55},
       0,
       [](OpenPosition& p) {
         p.board[27] = 2;
         p.syncBitSets();
       },
       false},
      {"two pieces on one square, counted once",
       {18, 18, 9, 10},
       few1,
       0,
       [](OpenPosition& p) { p.pieceCount[0] = 3; },
       true},
      {"two pieces on one square, counted twice", {18, 18, 9, 10}, few1, 0, none, false},
      // Piece 0 is listed on 18, with a capture on 27, but the square names piece 1 (on 17,
      // out of reach of seat 1's lone piece, so that the name never outlives it): the greedy
      // rule finds no capture there, and the uniform choice has captures.
      {"a square that names another piece",
       {18, 17},
       {27},
       0,
       [](OpenPosition& p) { p.pieceOn[0][18] = 1; },
       true},
      {"pieces off the board that are not -1", few0, few1, 0,
       [](OpenPosition& p) {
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
      OpenPosition s;
      setFields(s, c.seat0, c.seat1, c.turn);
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
    OpenPosition from;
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
    OpenPosition plain = from;
    mt_random plainRng = rng;
    const uint64_t plainMoves = plain.playOut(plainRng);
    for (Simd level : {Simd::kSse2, Simd::kAvx2}) {
      if (!useSimd(level)) continue;
      SCOPED_TRACE(static_cast<int>(level));
      OpenPosition wide = from;
      mt_random wideRng = rng;
      EXPECT_EQ(wide.playOut(wideRng), plainMoves) << "start " << start;
      EXPECT_TRUE(wide == plain) << "start " << start;
      EXPECT_EQ(wideRng.rand_long(), mt_random(plainRng).rand_long()) << "start " << start;
    }
  }
  useSimd(widest);
}

namespace {

// Every move of every position of random games, played with doMove and taken back with
// undoMove, leaves the position exactly as it was, bit sets included, and plays what the
// framework's ApplyMove plays.
TEST(Position, DoMoveAndUndoMoveNeedNothingFromTheCaller) {
  BreakthroughGameState s;
  setup_opening(s);
  int checked = 0;
  forEachRandomPosition(s, 6, 3, [&](int) {
    if (s.Done()) return;
    const BreakthroughPosition before = s;
    s.forEachMove(s.turn, [&](int, int from, int to, bool capture) {
      const BreakthroughPosition::Move m = breakthrough_code::make(from, to, capture);
      BreakthroughPosition core = before;
      BreakthroughPosition::Undo undo;
      core.doMove(m, undo);
      BreakthroughMove* record = s.findLegalMove(from, to);
      EXPECT_NE(record, nullptr);
      if (record == nullptr) return true;
      s.ApplyMove(record);
      EXPECT_TRUE(core == static_cast<const BreakthroughPosition&>(s)) << from << "-" << to;
      s.UndoMove(record);
      s.freeMove(record);
      core.undoMove(m, undo);
      EXPECT_TRUE(core == before) << from << "-" << to;
      checked++;
      return false;
    });
  });
  EXPECT_GT(checked, 1000);
}

TEST(Position, LegalMoveBySquares) {
  struct Case {
    const char* name;
    std::vector<const char*> seat0, seat1;
    int turn;
    const char *from, *to;
    bool legal, capture;
  };
  const Case cases[] = {
      {"a straight step", {"b2"}, {"g7"}, 0, "b2", "b3", true, false},
      {"a diagonal capture", {"d4"}, {"e5", "a8"}, 0, "d4", "e5", true, true},
      {"a straight step onto a piece", {"d4"}, {"d5", "a8"}, 0, "d4", "d5", false, false},
      {"a diagonal onto an own piece", {"d4", "e5"}, {"a8"}, 0, "d4", "e5", false, false},
      {"two rows", {"b2"}, {"g7"}, 0, "b2", "b4", false, false},
      {"backwards", {"b3"}, {"g7"}, 0, "b3", "b2", false, false},
      {"the other seat's piece", {"b2"}, {"g7"}, 0, "g7", "g6", false, false},
      {"seat 1 down the board", {"b2"}, {"g7"}, 1, "g7", "h6", true, false},
      {"off the a file", {"a2"}, {"g7"}, 0, "a2", "h2", false, false},
      {"an empty square", {"b2"}, {"g7"}, 0, "c2", "c3", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BreakthroughPosition p;
    setPositionNamed(p, c.seat0, c.seat1, c.turn);
    const BreakthroughPosition before = p;
    BreakthroughPosition::Move m = breakthrough_code::kNone;
    const int from = squareNamed(c.from), to = squareNamed(c.to);
    EXPECT_EQ(p.legalMove(from, to, m), c.legal);
    EXPECT_EQ(p.playLegal(from, to), c.legal);
    if (!c.legal) {
      EXPECT_TRUE(p == before);
      continue;
    }
    EXPECT_EQ(m, breakthrough_code::make(from, to, c.capture));
    EXPECT_EQ(p.at(from), 0);
    EXPECT_EQ(p.at(to), c.turn + 1);
    EXPECT_EQ(p.toMove(), 1 - c.turn);
    EXPECT_EQ(p.count(1 - c.turn), before.count(1 - c.turn) - (c.capture ? 1 : 0));
  }
  // Nothing is legal once the game is decided.
  BreakthroughPosition won;
  setPositionNamed(won, {"b7"}, {"g7"}, 0);
  ASSERT_TRUE(won.playLegal(squareNamed("b7"), squareNamed("b8")));
  EXPECT_TRUE(won.decided());
  EXPECT_EQ(won.winner(), 0);
  BreakthroughPosition::Move m;
  EXPECT_FALSE(won.legalMove(squareNamed("g7"), squareNamed("g6"), m));
}

TEST(Position, SetUpKeepsThePositionConsistent) {
  BreakthroughPosition p;
  p.clear(1);
  EXPECT_TRUE(p.place(0, 3, 20));
  EXPECT_TRUE(p.place(1, 0, 44));
  struct Refused {
    const char* name;
    int seat, piece, square;
  };
  const Refused refused[] = {
      {"an occupied square", 1, 1, 20}, {"a piece already placed", 0, 3, 21},
      {"off the board", 0, 4, 64},      {"a negative square", 0, 4, -1},
      {"no such seat", 2, 0, 30},       {"no such piece", 0, 16, 30},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    const BreakthroughPosition before = p;
    EXPECT_FALSE(p.place(r.seat, r.piece, r.square));
    EXPECT_TRUE(p == before);
  }
  EXPECT_TRUE(bitSetsInStep(p));
  EXPECT_TRUE(p.setsAgree());
  EXPECT_EQ(p.toMove(), 1);
  EXPECT_FALSE(p.decided());
  EXPECT_EQ(p.count(0), 1);
  EXPECT_EQ(p.square(0, 3), 20);
  EXPECT_EQ(p.pieceAt(0, 20), 3);
  EXPECT_EQ(p.piecesOf(1), uint64_t{1} << 44);
  // The generator sees what was placed.
  int moves = 0;
  p.forEachMove(1, [&](int k, int from, int, bool) {
    EXPECT_EQ(k, 0);
    EXPECT_EQ(from, 44);
    return ++moves > 3;
  });
  EXPECT_EQ(moves, 3);
}

}  // namespace

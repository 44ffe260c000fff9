// Breakthrough position, move generation, apply/undo, the greedy playout move, hashing,
// display and the player. Expected values come from hand calculation or from the slow
// row-and-column references below, never from the generator under test.
#include "breakthrough/Breakthrough.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/UCT.h"
#include "breakthrough/ClientSearch.h"
#include "support/positions.h"
#include "support/random_sim.h"
#include "support/recorded_state.h"
#include "support/test_game.h"

namespace {

// ---- fixtures and helpers ----

// Every field of the position that the game owns, bit sets included, flattened for
// comparison.
std::vector<int> snapshot(const BreakthroughGameState& s) {
  std::vector<int> v(s.board, s.board + 64);
  v.insert(v.end(), &s.pieces[0][0], &s.pieces[0][0] + 32);
  v.push_back(s.pieceCount[0]);
  v.push_back(s.pieceCount[1]);
  v.push_back(s.turn);
  v.push_back(s.gameOver);
  for (uint64_t bits :
       {s.occupied(0), s.occupied(1), s.occupied(2), s.piecesOf(0), s.piecesOf(1)}) {
    v.push_back(static_cast<int>(bits & 0xFFFFFFFFU));
    v.push_back(static_cast<int>(bits >> 32));
  }
  for (int p = 0; p < 2; p++) {
    for (int sq = 0; sq < 64; sq++) v.push_back(s.pieceAt(p, sq));
  }
  return v;
}

struct Mv {
  int pieceIndex, from, to;
  bool capture;
  int capturedIndex;
  bool operator==(const Mv& o) const {
    return pieceIndex == o.pieceIndex && from == o.from && to == o.to && capture == o.capture &&
           capturedIndex == o.capturedIndex;
  }
};

std::ostream& operator<<(std::ostream& os, const Mv& m) {
  return os << "piece " << m.pieceIndex << " " << m.from << "->" << m.to
            << (m.capture ? " x" + std::to_string(m.capturedIndex) : std::string());
}

Mv fieldsOf(const _Move* m) {
  const BreakthroughMove* b = static_cast<const BreakthroughMove*>(m);
  return {b->pieceIndex, b->from, b->to, b->capture, b->capturedIndex};
}

// The list as returned, checking on the way that each move was filled in for the mover.
std::vector<Mv> listOf(const BreakthroughGameState& s, _Move* list) {
  std::vector<Mv> out;
  for (_Move* m = list; m != nullptr; m = m->nextMove) {
    EXPECT_EQ(static_cast<BreakthroughMove*>(m)->player, s.turn);
    out.push_back(fieldsOf(m));
  }
  return out;
}

// Leaves garbage in every field of the pool's moves, as a long search would.
void dirtyPool(BreakthroughGameState& s) {
  std::vector<_Move*> taken;
  for (int i = 0; i < 150; i++) taken.push_back(s.getNewMove());
  for (_Move* m : taken) {
    BreakthroughMove* b = static_cast<BreakthroughMove*>(m);
    b->player = 7;
    b->from = 33;
    b->to = 44;
    b->pieceIndex = 11;
    b->capturedIndex = 13;
    b->capture = true;
    b->sortKey = 99;
    s.freeMove(m);
  }
}

int firstIndexOf(const BreakthroughGameState& s, int seat, int square) {
  for (int k = 0; k < 16; k++) {
    if (s.pieces[seat][k] == square) return k;
  }
  return -1;
}

// Slow reference generator in row and column terms: the legal moves in list order (the
// reverse of generation order, pieces by index, straight, diagonals, then captures).
std::vector<Mv> referenceMoves(const BreakthroughGameState& s) {
  const int p = s.turn, q = 1 - p, dir = p == 0 ? 1 : -1;
  // The diagonal tried first leans towards file a for seat 0 and towards file h for seat 1.
  const int firstDc = p == 0 ? -1 : 1;
  std::vector<Mv> gen;
  for (int k = 0; k < 16; k++) {
    const int sq = s.pieces[p][k];
    if (sq < 0) continue;
    const int r = sq / 8, c = sq % 8, nr = r + dir;
    if (nr < 0 || nr > 7) continue;
    if (s.board[nr * 8 + c] == 0) gen.push_back({k, sq, nr * 8 + c, false, 0});
    for (int dc : {firstDc, -firstDc}) {
      const int nc = c + dc;
      if (nc >= 0 && nc < 8 && s.board[nr * 8 + nc] == 0)
        gen.push_back({k, sq, nr * 8 + nc, false, 0});
    }
    for (int dc : {firstDc, -firstDc}) {
      const int nc = c + dc, t = nr * 8 + nc;
      if (nc >= 0 && nc < 8 && s.board[t] == q + 1)
        gen.push_back({k, sq, t, true, firstIndexOf(s, q, t)});
    }
  }
  return std::vector<Mv>(gen.rbegin(), gen.rend());
}

bool sameRng(const mt_random& a, const mt_random& b) {
  return a.stateIndex == b.stateIndex &&
         memcmp(a.stateVector, b.stateVector, sizeof a.stateVector) == 0;
}

// Slow reference of the playout move: the greedy rule in row and column terms; otherwise the
// base's reservoir sampling over getMoves() with a copy of the position's generator.
struct RefChoice {
  Mv move;
  bool greedy;
  mt_random rng;
};

RefChoice referenceRandomMove(BreakthroughGameState& s) {
  const int p = s.turn, q = 1 - p, dir = p == 0 ? 1 : -1, firstDc = p == 0 ? -1 : 1;
  for (int k = 0; k < 16; k++) {
    const int sq = s.pieces[p][k];
    if (sq < 0) continue;
    const int r = sq / 8, c = sq % 8, nr = r + dir;
    if (nr < 0 || nr > 7) continue;
    if (nr == (p == 0 ? 7 : 0)) {
      if (s.board[nr * 8 + c] == 0) return {{k, sq, nr * 8 + c, false, 0}, true, s.rng};
      for (int dc : {firstDc, -firstDc}) {
        const int nc = c + dc;
        if (nc >= 0 && nc < 8 && s.board[nr * 8 + nc] == 0) {
          return {{k, sq, nr * 8 + nc, false, 0}, true, s.rng};
        }
      }
    }
    for (int dc : {firstDc, -firstDc}) {
      const int nc = c + dc, t = nr * 8 + nc;
      if (nc >= 0 && nc < 8 && s.board[t] == q + 1) {
        return {{k, sq, t, true, firstIndexOf(s, q, t)}, true, s.rng};
      }
    }
  }
  mt_random rng = s.rng;
  _Move* list = s.getMoves();
  _Move* choice = list;
  double n = 1.0;
  for (_Move* x = list->nextMove; x != nullptr; x = x->nextMove) {
    n += 1.0;
    if (rng.rand_double() < 1.0 / n) choice = x;
  }
  RefChoice out{fieldsOf(choice), false, rng};
  s.freeMove(list);
  return out;
}

::testing::AssertionResult invariantsHold(const BreakthroughGameState& s) {
  if (!bitSetsInStep(s)) return ::testing::AssertionFailure() << "bit sets out of step";
  for (int p = 0; p < 2; p++) {
    int live = 0;
    for (int k = 0; k < 16; k++) {
      const int sq = s.pieces[p][k];
      if (sq == -1) continue;
      if (sq < 0 || sq > 63) return ::testing::AssertionFailure() << "square " << sq;
      live++;
    }
    if (live != s.pieceCount[p]) {
      return ::testing::AssertionFailure()
             << "seat " << p << " count " << s.pieceCount[p] << " but " << live << " live pieces";
    }
  }
  for (int sq = 0; sq < 64; sq++) {
    int owners = 0, owner = 0;
    for (int p = 0; p < 2; p++) {
      for (int k = 0; k < 16; k++) {
        if (s.pieces[p][k] == sq) {
          owners++;
          owner = p + 1;
        }
      }
    }
    if (owners > 1) return ::testing::AssertionFailure() << "two pieces on " << sq;
    if (s.board[sq] != owner) {
      return ::testing::AssertionFailure()
             << "board[" << sq << "] = " << s.board[sq] << " but pieces say " << owner;
    }
  }
  if (!s.Done()) {
    for (int k = 0; k < 16; k++) {
      if (s.pieces[0][k] >= 56) return ::testing::AssertionFailure() << "seat 0 on far row";
      if (s.pieces[1][k] >= 0 && s.pieces[1][k] <= 7) {
        return ::testing::AssertionFailure() << "seat 1 on far row";
      }
    }
    if (s.pieceCount[0] == 0 || s.pieceCount[1] == 0) {
      return ::testing::AssertionFailure() << "a side without pieces while not over";
    }
  }
  return ::testing::AssertionSuccess();
}

class BreakthroughTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.addPlayer(new BreakthroughPlayer(nullptr));
    s.addPlayer(new BreakthroughPlayer(nullptr));
    s.Reset(0);
  }

  // The legal move from one square to another; the test owns it.
  _Move* takeMove(int from, int to) { return s.findLegalMove(from, to); }

  BreakthroughGameState s;
};

// ---- opening and move generation ----

TEST(BreakthroughSetup, OpeningSeatsTwoPlayers) {
  BreakthroughGameState s;
  setup_opening(s);
  EXPECT_EQ(s.numPlayers, 2);
  EXPECT_NE(s.getPlayer(0), nullptr);
  EXPECT_NE(s.getPlayer(1), nullptr);
  EXPECT_EQ(s.turn, 0);
  for (int k = 0; k < 16; k++) {
    EXPECT_EQ(s.pieces[0][k], k);
    EXPECT_EQ(s.pieces[1][k], 48 + k);
  }
}

TEST_F(BreakthroughTest, FindLegalMove) {
  BreakthroughMove* m = s.findLegalMove(13, 20);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->pieceIndex, 13);
  EXPECT_FALSE(m->capture);
  EXPECT_EQ(m->nextMove, nullptr);
  s.freeMove(m);
  EXPECT_EQ(s.findLegalMove(13, 29), nullptr);  // two rows
  EXPECT_EQ(s.findLegalMove(5, 13), nullptr);   // onto an own piece
  EXPECT_EQ(s.findLegalMove(48, 40), nullptr);  // not seat 0's piece
  setPosition(s, {27}, {35, 36}, 0);
  m = s.findLegalMove(27, 36);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->capture);
  EXPECT_EQ(m->capturedIndex, 1);
  s.freeMove(m);
  EXPECT_EQ(s.findLegalMove(27, 35), nullptr);  // straight captures nothing
}

TEST_F(BreakthroughTest, OpeningListsAllTwentyTwoMovesInReverseGenerationOrder) {
  dirtyPool(s);
  // By hand: only rank 2 moves; per piece straight, +7 (not on file a), +9 (not on file h),
  // highest piece first and its last candidate first.
  const std::vector<Mv> expected = {
      {15, 15, 22, false, 0}, {15, 15, 23, false, 0}, {14, 14, 23, false, 0},
      {14, 14, 21, false, 0}, {14, 14, 22, false, 0}, {13, 13, 22, false, 0},
      {13, 13, 20, false, 0}, {13, 13, 21, false, 0}, {12, 12, 21, false, 0},
      {12, 12, 19, false, 0}, {12, 12, 20, false, 0}, {11, 11, 20, false, 0},
      {11, 11, 18, false, 0}, {11, 11, 19, false, 0}, {10, 10, 19, false, 0},
      {10, 10, 17, false, 0}, {10, 10, 18, false, 0}, {9, 9, 18, false, 0},
      {9, 9, 16, false, 0},   {9, 9, 17, false, 0},   {8, 8, 17, false, 0},
      {8, 8, 16, false, 0}};
  _Move* list = s.getMoves();
  EXPECT_EQ(listOf(s, list), expected);
  s.freeMove(list);

  _Move* first = takeMove(8, 16);
  ASSERT_NE(first, nullptr);
  s.ApplyMove(first);
  s.freeMove(first);
  EXPECT_EQ(s.turn, 1);
  list = s.getMoves();
  std::vector<Mv> seat1 = listOf(s, list);
  ASSERT_EQ(seat1.size(), 22u);
  // Seat 1 moves from row 6: piece 7 on h7 comes first, piece 0 on a7 last.
  EXPECT_EQ(seat1.front(), (Mv{7, 55, 46, false, 0}));
  EXPECT_EQ(seat1.back(), (Mv{0, 48, 40, false, 0}));
  s.freeMove(list);
}

struct GenCase {
  const char* name;
  std::vector<int> seat0, seat1;
  int turn;
  std::vector<Mv> expected;  // list order
};

TEST_F(BreakthroughTest, GenerationTable) {
  const GenCase cases[] = {
      // 24 (a4) must not reach 31 (h4) by +7, 39 (h5) not 48 (a7) by +9: both hold
      // opposing pieces that a wrapping diagonal would capture.
      {"seat 0 at files a and h",
       {24, 39},
       {31, 48},
       0,
       {{1, 39, 46, false, 0},
        {1, 39, 47, false, 0},
        {0, 24, 33, false, 0},
        {0, 24, 32, false, 0}}},
      // The same position with seat 1 to move: 31 (h4) not to 24 by -7, 48 (a7) not to 39.
      {"seat 1 at files h and a",
       {24, 39},
       {31, 48},
       1,
       {{1, 48, 41, false, 0},
        {1, 48, 40, false, 0},
        {0, 31, 22, false, 0},
        {0, 31, 23, false, 0}}},
      // 27 blocked straight by 35, captures 34 and 36; 26 blocked by 34, steps to 33 and
      // captures 35; 19 is blocked by its own 27 and 26 and steps to 28 only.
      {"seat 0 blocked and capturing",
       {27, 26, 19},
       {35, 34, 36},
       0,
       {{2, 19, 28, false, 0},
        {1, 26, 35, true, 0},
        {1, 26, 33, false, 0},
        {0, 27, 36, true, 2},
        {0, 27, 34, true, 1}}},
      // Seat 1's piece 1 on 36 (piece 0 captured) faces 28 straight, captures 29 and 27.
      {"seat 1 blocked and capturing",
       {28, 29, 27},
       {-1, 36},
       1,
       {{1, 36, 27, true, 2}, {1, 36, 29, true, 1}}},
      // Captured piece found at its first index, with gaps in the row.
      {"captured index with gaps",
       {-1, -1, 20},
       {-1, -1, -1, -1, -1, 29, 60},
       0,
       {{2, 20, 29, true, 5}, {2, 20, 27, false, 0}, {2, 20, 28, false, 0}}},
      // A seat-1 piece one step from its far row steps onto it in three ways.
      {"seat 1 next to its far row",
       {40},
       {9},
       1,
       {{0, 9, 0, false, 0}, {0, 9, 2, false, 0}, {0, 9, 1, false, 0}}},
  };
  for (const GenCase& c : cases) {
    SCOPED_TRACE(c.name);
    setPosition(s, c.seat0, c.seat1, c.turn);
    dirtyPool(s);
    _Move* list = s.getMoves();
    EXPECT_EQ(listOf(s, list), c.expected);
    EXPECT_EQ(referenceMoves(s), c.expected);  // the reference agrees with the hand values
    s.freeMove(list);
  }
}

TEST_F(BreakthroughTest, PlaceholderWhenTheSideHasNoMove) {
  // Seat 0 without pieces but the game not marked over: nothing to generate.
  setPosition(s, {}, {60}, 0);
  const int pool = poolSize(s);
  _Move* m = s.getMoves();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->nextMove, nullptr);
  EXPECT_EQ(m->sortKey, 0);
  EXPECT_EQ(static_cast<BreakthroughMove*>(m)->player, 0);
  EXPECT_EQ(fieldsOf(m), (Mv{0, 0, 0, false, 0}));
  EXPECT_EQ(poolSize(s), pool);  // a fresh heap move, not taken from the pool

  const std::vector<int> before = snapshot(s);
  s.ApplyMove(m);
  EXPECT_EQ(snapshot(s), before);
  s.UndoMove(m);
  EXPECT_EQ(snapshot(s), before);
  delete m;
}

// ---- decided games ----

struct WinCase {
  const char* name;
  std::vector<int> seat0, seat1;
  int turn, from, to, remaining;  // remaining: the loser's piece count afterwards
};

TEST_F(BreakthroughTest, DecidingMovesEndTheGame) {
  const WinCase cases[] = {
      {"seat 0 straight to the far row", {50}, {10}, 0, 50, 58, 1},
      {"seat 0 captures onto the far row", {50}, {59, 10}, 0, 50, 59, 1},
      {"seat 0 diagonal step to the far row", {49}, {57, 9}, 0, 49, 58, 2},
      {"seat 1 straight to the far row", {50}, {9}, 1, 9, 1, 1},
      {"seat 1 diagonal to a1", {50}, {9}, 1, 9, 0, 1},
      {"seat 0 takes the last piece", {18}, {27}, 0, 18, 27, 0},
      {"seat 1 takes the last piece", {-1, -1, 27}, {-1, 36}, 1, 36, 27, 0},
  };
  for (const WinCase& c : cases) {
    SCOPED_TRACE(c.name);
    setPosition(s, c.seat0, c.seat1, c.turn);
    _Move* m = takeMove(c.from, c.to);
    ASSERT_NE(m, nullptr);
    s.ApplyMove(m);
    const int mover = c.turn, loser = 1 - c.turn;
    EXPECT_TRUE(s.Done());
    EXPECT_EQ(s.gameOver, 1);
    EXPECT_EQ(s.Winner(), mover);
    EXPECT_EQ(s.turn, loser);
    EXPECT_EQ(s.getNextPlayerNum(), loser);
    EXPECT_EQ(s.getPreviousPlayerNum(), mover);
    EXPECT_EQ(s.getPreviousPlayer(), s.getPlayer(mover));
    EXPECT_EQ(s.getNextPlayer(), s.getPlayer(loser));
    EXPECT_EQ(s.score(mover), 1.0);
    EXPECT_EQ(s.score(loser), 0.0);
    EXPECT_EQ(s.pieceCount[loser], c.remaining);
    EXPECT_EQ(s.getMoves(), nullptr);
    s.UndoMove(m);
    EXPECT_FALSE(s.Done());
    s.freeMove(m);
  }
}

TEST_F(BreakthroughTest, NonDecidingCaptureLeavesTheGameOpen) {
  setPosition(s, {18}, {27, 60}, 0);
  _Move* m = takeMove(18, 27);
  ASSERT_NE(m, nullptr);
  s.ApplyMove(m);
  EXPECT_FALSE(s.Done());
  EXPECT_EQ(s.pieceCount[1], 1);
  EXPECT_EQ(s.pieces[1][0], -1);
  EXPECT_EQ(s.board[27], 1);
  EXPECT_EQ(s.board[18], 0);
  s.freeMove(m);
}

// ---- apply and undo ----

TEST_F(BreakthroughTest, ApplyUndoRestoresEveryField) {
  struct Case {
    const char* name;
    std::vector<int> seat0, seat1;
    int turn, from, to;
  };
  const Case cases[] = {
      {"opening step", {}, {}, 0, 12, 20},
      {"seat 0 capture", {27, 26}, {35, 34, 36}, 0, 27, 34},
      {"seat 1 capture of a high index", {-1, 3, 29}, {-1, -1, -1, 36}, 1, 36, 29},
      {"winning capture", {50}, {59, 10}, 0, 50, 59},
      {"last-piece capture", {18}, {27}, 0, 18, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.seat0.empty())
      s.Reset(0);
    else
      setPosition(s, c.seat0, c.seat1, c.turn);
    const std::vector<int> before = snapshot(s);
    _Move* m = takeMove(c.from, c.to);
    ASSERT_NE(m, nullptr);
    s.ApplyMove(m);
    EXPECT_NE(snapshot(s), before);
    EXPECT_TRUE(invariantsHold(s));
    s.UndoMove(m);
    EXPECT_EQ(snapshot(s), before);
    s.freeMove(m);
  }
}

TEST_F(BreakthroughTest, ResetRestoresTheOpeningAfterPlay) {
  BreakthroughGameState fresh;
  fresh.addPlayer(new BreakthroughPlayer(nullptr));
  fresh.addPlayer(new BreakthroughPlayer(nullptr));
  fresh.Reset(0);
  setPosition(s, {18, -1, 50}, {27}, 1);
  s.gameOver = 1;
  s.Reset(0);
  EXPECT_EQ(snapshot(s), snapshot(fresh));
  for (int k = 0; k < 16; k++) {
    EXPECT_EQ(s.pieces[0][k], k);
    EXPECT_EQ(s.pieces[1][k], 48 + k);
  }
  EXPECT_EQ(s.turn, 0);
  EXPECT_EQ(s.gameOver, 0);
}

TEST(BreakthroughReset, WithoutPlayersOnlyClearsGameOver) {
  BreakthroughGameState s;
  EXPECT_EQ(s.numPlayers, 0);
  EXPECT_EQ(s.gameOver, 0);
  s.board[5] = 2;
  s.pieces[0][3] = 40;
  s.pieceCount[1] = 7;
  s.turn = 1;
  s.gameOver = 1;
  BreakthroughPosition expected = s;
  expected.setDecided(false);
  s.Reset(0);
  EXPECT_TRUE(static_cast<BreakthroughPosition&>(s) == expected);
}

// Breakthrough passes the property every game must pass, bit sets included in the position.
TEST_F(BreakthroughTest, RandomGamesWithUndo) {
  const int played = randomSimWithUndo(
      s, [](const BreakthroughGameState& b) { return BreakthroughPosition(b); }, /*games=*/100,
      /*seed=*/7);
  // A piece needs six moves from rank 2 to rank 8, so no game is shorter than 11 moves.
  EXPECT_GE(played, 100 * 11);
}

// Random games: the generator and the playout move match the reference everywhere and the
// invariants, bit sets included, hold after every move.
TEST_F(BreakthroughTest, RandomGamesFollowTheReference) {
  std::mt19937 pick(20240611);
  int fallbacks = 0, greedy = 0;
  for (int game = 0; game < 120; game++) {
    s.Reset(0);
    std::vector<std::pair<_Move*, std::vector<int>>> line;
    while (!s.Done()) {
      ASSERT_TRUE(invariantsHold(s));
      const std::vector<int> here = snapshot(s);
      _Move* list = s.getMoves();
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(listOf(s, list), referenceMoves(s)) << "game " << game << " ply " << line.size();
      std::vector<_Move*> moves;
      for (_Move* m = list; m != nullptr;) {
        _Move* next = m->nextMove;
        m->nextMove = nullptr;
        moves.push_back(m);
        m = next;
      }

      // The playout move, checked against the reference (rng state included), on every ply.
      RefChoice ref = referenceRandomMove(s);
      ASSERT_EQ(snapshot(s), here);
      _Move* r = s.getRandomMove();
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->nextMove, nullptr);
      EXPECT_EQ(static_cast<BreakthroughMove*>(r)->player, s.turn);
      ASSERT_EQ(fieldsOf(r), ref.move) << "game " << game << " ply " << line.size();
      ASSERT_TRUE(sameRng(s.rng, ref.rng)) << "game " << game << " ply " << line.size();
      (ref.greedy ? greedy : fallbacks)++;

      // Odd games follow the playout move, even games a uniform pick of the test's own.
      _Move* chosen;
      if (game % 2 == 1) {
        chosen = r;
        for (_Move* m : moves) s.freeMove(m);
      } else {
        s.freeMove(r);
        const size_t i = std::uniform_int_distribution<size_t>(0, moves.size() - 1)(pick);
        chosen = moves[i];
        for (size_t j = 0; j < moves.size(); j++) {
          if (j != i) s.freeMove(moves[j]);
        }
      }
      s.ApplyMove(chosen);
      line.push_back({chosen, here});
    }
    ASSERT_TRUE(invariantsHold(s));
    EXPECT_EQ(s.getMoves(), nullptr);
    const int w = s.Winner();
    bool farRow = false;
    for (int k = 0; k < 16; k++) {
      const int sq = s.pieces[w][k];
      if (sq >= 0 && (w == 0 ? sq >= 56 : sq <= 7)) farRow = true;
    }
    EXPECT_TRUE(farRow || s.pieceCount[1 - w] == 0);
    while (!line.empty()) {
      s.UndoMove(line.back().first);
      ASSERT_EQ(snapshot(s), line.back().second);
      s.freeMove(line.back().first);
      line.pop_back();
    }
  }
  // Both branches of the playout move were exercised many times.
  EXPECT_GT(fallbacks, 1000);
  EXPECT_GT(greedy, 1000);
}

// ---- refusals ----

// Square 27 shows a seat-1 piece that no entry of seat 1's row holds. Move generation and the
// playout move both look at the board, so both find the capture, report it, and return it
// with no captured index; applying and undoing it changes nothing.
TEST_F(BreakthroughTest, CaptureOfAnUnlistedPieceIsReportedAndRefused) {
  const struct {
    const char* source;
    _Move* (*take)(BreakthroughGameState&);
  } sources[] = {
      {"getMoves", [](BreakthroughGameState& b) { return b.getMoves(); }},
      {"getRandomMove", [](BreakthroughGameState& b) { return b.getRandomMove(); }},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.source);
    setPosition(s, {18}, {60}, 0);
    s.board[27] = 2;
    s.syncBitSets();
    const std::vector<int> before = snapshot(s);
    testing::internal::CaptureStdout();
    _Move* m = source.take(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in capture pieces!\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fieldsOf(m), (Mv{0, 18, 27, true, -1}));
    s.ApplyMove(m);
    EXPECT_EQ(snapshot(s), before);
    s.UndoMove(m);
    EXPECT_EQ(snapshot(s), before);
    s.freeMove(m);
  }
}

// ---- compact move codes ----

// Along random games: one code per listed move, in list order, and each code makes the move
// the list holds, field for field, for the side to move; a code asked for by its place is the
// code at that place.
TEST_F(BreakthroughTest, MoveCodesNameTheListedMovesInOrder) {
  const int positions = forEachRandomPosition(s, 20, 2024, [&](int game) {
    std::vector<MoveCode> codes;
    s.getMoveCodes(codes);
    EXPECT_EQ(s.getMoveCount(), codes.size()) << "game " << game;
    for (size_t k = 0; k < codes.size(); k++) {
      EXPECT_EQ(s.getMoveCode(static_cast<int>(k)), codes[k]) << "game " << game << ", place " << k;
    }
    if (s.Done()) {
      EXPECT_TRUE(codes.empty()) << "a decided game has no moves";
      return;
    }
    _Move* list = s.getMoves();
    size_t i = 0;
    for (_Move* m = list; m != nullptr; m = m->nextMove, i++) {
      ASSERT_LT(i, codes.size());
      _Move* made = s.getMoveFromCode(codes[i]);
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(fieldsOf(made), fieldsOf(m)) << "game " << game << ", move " << i;
      EXPECT_EQ(static_cast<BreakthroughMove*>(made)->player, s.turn);
      EXPECT_EQ(made->nextMove, nullptr);
      s.freeMove(made);
    }
    EXPECT_EQ(i, codes.size());
    s.freeMove(list);
  });
  EXPECT_GT(positions, 500);
}

TEST_F(BreakthroughTest, MoveCodesOfPositionsWithoutMoves) {
  // The placeholder has a code of its own, which makes the placeholder again.
  setPosition(s, {}, {60}, 0);
  std::vector<uint16_t> codes;
  s.getMoveCodes(codes);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(s.getMoveCount(), 1u);
  EXPECT_EQ(s.getMoveCode(0), codes[0]);
  _Move* m = s.getMoveFromCode(codes[0]);
  EXPECT_EQ(fieldsOf(m), (Mv{0, 0, 0, false, 0}));
  EXPECT_EQ(static_cast<BreakthroughMove*>(m)->player, 0);
  delete m;
  // A capture of an unlisted piece: reported once, when the codes are made.
  setPosition(s, {18}, {60}, 0);
  s.board[27] = 2;
  s.syncBitSets();
  codes.clear();
  testing::internal::CaptureStdout();
  s.getMoveCodes(codes);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in capture pieces!\n");
  ASSERT_EQ(codes.size(), 3u);  // c3-c4, c3-b4 and the capture on d4
  // Counted, with the same report; by place, the same codes, and nothing reported.
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.getMoveCount(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in capture pieces!\n");
  testing::internal::CaptureStdout();
  for (int k = 0; k < 3; k++) EXPECT_EQ(s.getMoveCode(k), codes[static_cast<size_t>(k)]) << k;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  _Move* list = s.getMoves();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in capture pieces!\n");
  testing::internal::CaptureStdout();
  size_t i = 0;
  for (_Move* l = list; l != nullptr; l = l->nextMove, i++) {
    _Move* made = s.getMoveFromCode(codes[i]);
    EXPECT_EQ(fieldsOf(made), fieldsOf(l));
    s.freeMove(made);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  s.freeMove(list);
}

// Along random games: every code played on the core leaves the position exactly as ApplyMove
// of the move made from the code does (a twin plays that), and takeBackPlayed restores it, without
// a move of the pool kept.
TEST_F(BreakthroughTest, CodesPlayedOnTheCoreDoWhatTheirMovesDo) {
  s.freeMove(s.getNewMove());
  const int pool = poolSize(s);
  int played = 0;
  forEachRandomPosition(s, 20, 77, [&](int game) {
    const std::vector<int> before = snapshot(s);
    std::vector<MoveCode> codes;
    s.getMoveCodes(codes);
    for (MoveCode code : codes) {
      BreakthroughGameState twin;
      setup_opening(twin);
      static_cast<BreakthroughPosition&>(twin) = s;
      _Move* m = twin.getMoveFromCode(code);
      twin.ApplyMove(m);
      s.playCode(code);
      ASSERT_EQ(snapshot(s), snapshot(twin)) << "game " << game << ", code " << code;
      s.takeBackPlayed(1);
      ASSERT_EQ(snapshot(s), before) << "game " << game << ", code " << code;
      ASSERT_EQ(poolSize(s), pool);
      twin.freeMove(m);
      played++;
    }
  });
  EXPECT_GT(played, 5000);
}

// A position that set-up code may leave and play may not: a stray seat-1 piece no list holds,
// or a third seat to move.
struct OddPosition {
  const char* name;
  std::vector<int> seat0, seat1;
  int stray;  // a square showing a seat-1 piece no list holds, or -1
  int turn;
};

void setOddPosition(BreakthroughGameState& g, const OddPosition& c) {
  setPosition(g, c.seat0, c.seat1, c.turn == 2 ? 0 : c.turn);
  if (c.stray >= 0) g.board[c.stray] = 2;
  g.turn = c.turn;
  g.syncBitSets();
}

// A descent of codes, a record and a playout, then one takeBackPlayed: the core's way (or, with a
// third seat to move, the records' way) leaves every position, the pool and the random
// generator as the records' way does, refusals included, and ends where it began.
TEST_F(BreakthroughTest, OneTakeBackUndoesADescentAndItsPlayout) {
  const OddPosition cases[] = {
      {"a few pieces each", {8, 9, 10, 19, 21, 30}, {44, 45, 36, 52, 53, 38}, -1, 0},
      {"seat 1 to move", {8, 9, 10, 19, 21, 30}, {44, 45, 36, 52, 53, 38}, -1, 1},
      {"capture of an unlisted piece", {18, 8}, {60, 55}, 27, 0},
      {"no move for seat 0", {}, {60}, -1, 0},
      {"seat 2 to move", {18, 9}, {60, 52}, -1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedState twin;
    setup_opening(twin);
    for (BreakthroughGameState* g :
         {static_cast<BreakthroughGameState*>(&s), static_cast<BreakthroughGameState*>(&twin)}) {
      setOddPosition(*g, c);
      g->rng.srand(5);
      g->freeMove(g->getNewMove());
    }
    const std::vector<int> before = snapshot(s);
    const int pool = poolSize(s), twinPool = poolSize(twin);
    testing::internal::CaptureStdout();
    // Down a capture, else the last code, of each position, three plies deep; then the first
    // move of a whole list as a record, and a playout.
    uint64_t played = 0;
    for (int ply = 0; ply < 3 && !s.Done(); ply++) {
      std::vector<MoveCode> codes;
      s.getMoveCodes(codes);
      ASSERT_FALSE(codes.empty());
      MoveCode code = codes.back();
      for (MoveCode k : codes) {
        if (breakthrough_code::capture(k)) code = k;
      }
      s.playCode(code);
      twin.playCode(code);
      played++;
      ASSERT_EQ(snapshot(s), snapshot(twin)) << "ply " << ply;
    }
    if (!s.Done()) {
      s.playRecord(s.getMoves());
      twin.playRecord(twin.getMoves());
      played++;
      ASSERT_EQ(snapshot(s), snapshot(twin));
    }
    // A side without moves has only its placeholder, and the capture of an unlisted piece is
    // refused: a playout of records would play either for ever.
    uint64_t playout = 0;
    if (!c.seat0.empty() && c.stray < 0) {
      playout = s.playOut();
      EXPECT_EQ(playout, twin.playOut());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(snapshot(s), snapshot(twin));
    s.takeBackPlayed(played + playout);
    twin.takeBackPlayed(played + playout);
    EXPECT_EQ(snapshot(s), snapshot(twin));
    // Undoing a third seat's placeholder cannot give that seat its turn back.
    if (c.turn != 2) {
      EXPECT_EQ(snapshot(s), before);
    }
    // Every record is back; a placeholder joins the pool as a fresh move.
    EXPECT_GE(poolSize(s), pool);
    EXPECT_GE(poolSize(twin), twinPool);
    EXPECT_EQ(s.rng.rand_long(), twin.rng.rand_long());
  }
}

// ---- the greedy playout move ----

struct GreedyCase {
  const char* name;
  std::vector<int> seat0, seat1;
  int turn;
  Mv expected;
};

TEST_F(BreakthroughTest, GreedyPlayoutMoveTable) {
  const GreedyCase cases[] = {
      {"win before capture", {50}, {57, 59, 20}, 0, {0, 50, 58, false, 0}},
      {"straight blocked: +7 step wins", {50}, {58, 59, 20}, 0, {0, 50, 57, false, 0}},
      {"straight and +7 blocked: +9 step wins", {50}, {58, 57, 20}, 0, {0, 50, 59, false, 0}},
      {"no free far square: +7 capture", {50}, {57, 58, 59}, 0, {0, 50, 57, true, 0}},
      {"seat 1: piece 3 captures before piece 9 wins",
       {-1, 20, 30},
       {-1, -1, -1, 37, -1, -1, -1, -1, -1, 12},
       1,
       {3, 37, 30, true, 2}},
      {"seat 0 on file a: +9 capture, never the wrapping +7",
       {24},
       {31, 33, 60},
       0,
       {0, 24, 33, true, 1}},
      {"seat 1 on file h: -9 capture, never the wrapping -7",
       {32, 30, 4},
       {39},
       1,
       {0, 39, 30, true, 1}},
      {"seat 0 on a7: no wrapping +7 step", {48}, {56, 20}, 0, {0, 48, 57, false, 0}},
      {"seat 1 on h2: no wrapping -7 step", {7, 40}, {15}, 1, {0, 15, 6, false, 0}},
      {"+7 capture before +9", {27}, {34, 36, 60}, 0, {0, 27, 34, true, 0}},
      {"-7 capture before -9", {29, 27, 4}, {36}, 1, {0, 36, 29, true, 0}},
      {"lower piece index first, not lower square",
       {34, 20, 50},
       {43, 29, 60},
       0,
       {0, 34, 43, true, 0}},
      {"a capture by piece 0 before piece 1's winning step",
       {10, 50},
       {19, 63},
       0,
       {0, 10, 19, true, 0}},
      {"captured piece found at its first index",
       {20},
       {-1, -1, -1, -1, 29, 60},
       0,
       {0, 20, 29, true, 4}},
  };
  for (const GreedyCase& c : cases) {
    SCOPED_TRACE(c.name);
    setPosition(s, c.seat0, c.seat1, c.turn);
    ASSERT_TRUE(invariantsHold(s));
    dirtyPool(s);
    const mt_random rngBefore = s.rng;
    _Move* m = s.getRandomMove();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fieldsOf(m), c.expected);
    EXPECT_EQ(static_cast<BreakthroughMove*>(m)->player, c.turn);
    EXPECT_EQ(m->nextMove, nullptr);
    EXPECT_TRUE(sameRng(s.rng, rngBefore)) << "the greedy rule draws no random number";
    EXPECT_EQ(referenceRandomMove(s).move, c.expected);
    s.freeMove(m);
  }
}

TEST_F(BreakthroughTest, OpeningPlayoutMoveComesFromTheUniformFallback) {
  const mt_random before = s.rng;
  RefChoice ref = referenceRandomMove(s);
  EXPECT_FALSE(ref.greedy);
  _Move* m = s.getRandomMove();
  EXPECT_EQ(fieldsOf(m), ref.move);
  EXPECT_TRUE(sameRng(s.rng, ref.rng));
  EXPECT_FALSE(sameRng(s.rng, before));  // 21 draws for 22 moves
  s.freeMove(m);
}

// The uniform fallback against the base's own reservoir sampling: the same choice and the
// same generator state, on random positions without a greedy move.
TEST_F(BreakthroughTest, FallbackMatchesTheBaseChoiceDrawForDraw) {
  // The base implementation run on the same position and generator, as a second reference.
  BreakthroughGameState twin;
  twin.addPlayer(new BreakthroughPlayer(nullptr));
  twin.addPlayer(new BreakthroughPlayer(nullptr));
  int compared = 0;
  forEachRandomPosition(s, 60, 77, [&](int) {
    if (s.Done()) return;
    RefChoice ref = referenceRandomMove(s);
    if (ref.greedy) return;
    static_cast<BreakthroughPosition&>(twin) = s;
    twin.rng = s.rng;
    _Move* base = twin.GameState::getRandomMove();
    _Move* m = s.getRandomMove();
    ASSERT_EQ(fieldsOf(m), ref.move);
    ASSERT_EQ(fieldsOf(base), ref.move);
    ASSERT_TRUE(sameRng(s.rng, ref.rng));
    ASSERT_TRUE(sameRng(twin.rng, ref.rng));
    twin.freeMove(base);
    s.freeMove(m);
    compared++;
  });
  EXPECT_GT(compared, 1000);
}

// The core's playout against the playout it stands for: getRandomMove and ApplyMove until the
// end, on a twin with the same position and generator; takeBackPlayed restores the start.
TEST_F(BreakthroughTest, PlayOutPlaysWhatRandomMovesWouldPlay) {
  BreakthroughGameState twin;
  setup_opening(twin);
  forEachRandomPosition(s, 40, 91, [&](int) {
    if (s.Done()) return;
    static_cast<BreakthroughPosition&>(twin) = s;
    twin.rng = s.rng;
    const std::vector<int> start = snapshot(s);

    const uint64_t moves = s.playOut();
    std::vector<_Move*> line;
    while (!twin.Done()) {
      _Move* m = twin.getRandomMove();
      twin.ApplyMove(m);
      line.push_back(m);
    }
    ASSERT_EQ(moves, line.size());
    ASSERT_EQ(snapshot(s), snapshot(twin));
    ASSERT_TRUE(sameRng(s.rng, twin.rng));
    s.takeBackPlayed(moves);
    ASSERT_EQ(snapshot(s), start);
    for (auto it = line.rbegin(); it != line.rend(); ++it) {
      twin.UndoMove(*it);
      twin.freeMove(*it);
    }
  });
}

// Without two seats, seat 0 or 1 to move, the playout is the records' own: the same moves as
// getRandomMove and ApplyMove on a twin, and takeBackPlayed undoes them one by one.
TEST_F(BreakthroughTest, PlayOutWithoutTwoSeatsToMoveGoesByRecords) {
  BreakthroughGameState lone;
  lone.addPlayer(new BreakthroughPlayer(nullptr));
  lone.Reset(0);
  setPosition(s, {18, 9}, {60, 52}, 2);
  for (BreakthroughGameState* b : {&lone, &s}) {
    BreakthroughGameState twin;
    for (int seat = 0; seat < b->numPlayers; seat++)
      twin.addPlayer(new BreakthroughPlayer(nullptr));
    static_cast<BreakthroughPosition&>(twin) = *b;
    twin.rng = b->rng;
    const std::vector<int> before = snapshot(*b);
    const uint64_t moves = b->playOut();
    uint64_t twinMoves = 0;
    std::vector<_Move*> line;
    while (!twin.Done()) {
      _Move* m = twin.getRandomMove();
      twin.ApplyMove(m);
      line.push_back(m);
      twinMoves++;
    }
    EXPECT_EQ(moves, twinMoves);
    EXPECT_EQ(snapshot(*b), snapshot(twin));
    EXPECT_TRUE(sameRng(b->rng, twin.rng));
    b->takeBackPlayed(moves);
    for (auto it = line.rbegin(); it != line.rend(); ++it) {
      twin.UndoMove(*it);
      twin.freeMove(*it);
    }
    EXPECT_EQ(snapshot(*b), snapshot(twin));
    // Undoing a third seat's placeholder cannot give that seat its turn back.
    if (b->numPlayers == 1) {
      EXPECT_EQ(snapshot(*b), before);
    }
  }
}

// Square 27 shows a seat-1 piece that no entry of seat 1's row holds: the greedy capture of it
// cannot be played, so the playout reports it and ends there instead of trying it for ever.
TEST_F(BreakthroughTest, PlayOutStopsAtACaptureOfAnUnlistedPiece) {
  setPosition(s, {18}, {60}, 0);
  s.board[27] = 2;
  s.syncBitSets();
  const std::vector<int> before = snapshot(s);
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.playOut(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in capture pieces!\n");
  EXPECT_EQ(snapshot(s), before);
  s.takeBackPlayed(0);
  EXPECT_EQ(snapshot(s), before);
}

// ---- hashing ----

TEST(BreakthroughMoveHash, FieldsInSeparateBytes) {
  BreakthroughGameState s;
  struct Case {
    int player, from, to;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 8, 16, 0x081000u},
      {1, 8, 16, 0x081001u},
      {1, 63, 55, 0x3F3701u},
      {0, 0, 0, 0u},
  };
  for (const Case& c : cases) {
    BreakthroughMove m;
    m.player = c.player;
    m.from = c.from;
    m.to = c.to;
    m.pieceIndex = 5;
    m.capture = true;
    EXPECT_EQ(s.getMoveHash(&m), c.expected) << c.from << "->" << c.to << " seat " << c.player;
  }
}

TEST(BreakthroughHashState, KeyEqualityAndPrint) {
  BreakthroughHashState empty;
  EXPECT_EQ(empty.hash_key(), 0u);
  EXPECT_EQ(empty.type(), 0);
  testing::internal::CaptureStdout();
  empty.Print(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");

  BreakthroughHashState negative;
  negative.count = -2;
  negative.words[0] = 12;
  EXPECT_EQ(negative.hash_key(), 0u);

  BreakthroughHashState a, b;
  a.count = b.count = 3;
  a.words[0] = b.words[0] = 0x0F0F;
  a.words[1] = b.words[1] = -1;
  a.words[2] = b.words[2] = 0x1234;
  a.words[3] = 99;  // beyond the count: ignored
  b.words[3] = -99;
  EXPECT_EQ(a.hash_key(), 0x0F0Fu ^ 0xFFFFFFFFFFFFFFFFull ^ 0x1234u);
  EXPECT_EQ(a.hash_key(), b.hash_key());
  EXPECT_TRUE(a.equals(&b));
  b.words[2] = 0x1235;
  EXPECT_FALSE(a.equals(&b));

  // Different counts never equal, even when the extra word matches (all zero words here).
  BreakthroughHashState one, two;
  one.count = 1;
  two.count = 2;
  EXPECT_FALSE(one.equals(&two));
  EXPECT_FALSE(two.equals(&one));
  EXPECT_FALSE(one.equals(&empty));

  testing::internal::CaptureStdout();
  a.Print(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3855\t-1\t4660\t\n");
}

TEST(BreakthroughHashState, GameCreatesNoRecords) {
  BreakthroughGameState s;
  EXPECT_EQ(s.getHashState(static_cast<HashState*>(nullptr)), nullptr);
  EXPECT_EQ(s.getHashState(static_cast<returnValue*>(nullptr)), nullptr);
}

// ---- small operations ----

TEST_F(BreakthroughTest, FindPieceAt) {
  struct Case {
    int square, seat, expected;
  };
  const Case opening[] = {{0, 0, 0},   {0, 1, -1}, {0, 2, -1},  {48, 2, -1}, {30, -1, -1},
                          {15, 0, 15}, {48, 1, 0}, {63, 1, 15}, {30, 0, -1}, {30, 1, -1}};
  for (const Case& c : opening) {
    EXPECT_EQ(s.FindPieceAt(c.square, c.seat), c.expected) << c.square << " seat " << c.seat;
  }
  setPosition(s, {-1, -1, 27}, {35, -1, -1, 20}, 0);
  EXPECT_EQ(s.FindPieceAt(27, 0), 2);
  EXPECT_EQ(s.FindPieceAt(20, 1), 3);
  EXPECT_EQ(s.FindPieceAt(2, 0), -1);
}

// A pass hands the move to the other seat and changes nothing else: the passer's moves are
// no longer legal, the other side's are, and a second pass gives the position back.
TEST_F(BreakthroughTest, PassTurnHandsTheMoveToTheOtherSeat) {
  struct Case {
    std::vector<int> seat0, seat1;
    int turn;
    int passerFrom, passerTo;  // legal before the pass
    int otherFrom, otherTo;    // legal after it
  };
  const Case cases[] = {
      {{8, 9}, {48, 49}, 0, 8, 16, 48, 40},
      {{27, 3}, {35, 36, 60}, 1, 36, 28, 27, 36},  // seat 0 may capture on 36 after the pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turn);
    setPosition(s, c.seat0, c.seat1, c.turn);
    const BreakthroughPosition before = s;
    BreakthroughGameState passed;
    static_cast<BreakthroughPosition&>(passed) = before;
    passed.turn = 1 - c.turn;
    s.passTurn();
    EXPECT_TRUE(static_cast<const BreakthroughPosition&>(s) == passed);
    EXPECT_EQ(s.findLegalMove(c.passerFrom, c.passerTo), nullptr);
    BreakthroughMove* m = s.findLegalMove(c.otherFrom, c.otherTo);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->player, 1 - c.turn);
    s.freeMove(m);
    s.passTurn();
    EXPECT_TRUE(static_cast<const BreakthroughPosition&>(s) == before);
  }
}

TEST(BreakthroughAllocate, FreshMovesFieldValues) {
  BreakthroughGameState s;
  EXPECT_EQ(s.allocateMoreMoves(0), nullptr);
  EXPECT_EQ(s.allocateMoreMoves(-5), nullptr);
  _Move* list = s.allocateMoreMoves(7);
  int n = 0;
  for (_Move* m = list; m != nullptr; m = m->nextMove) {
    BreakthroughMove* b = dynamic_cast<BreakthroughMove*>(m);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->sortKey, 0);
    EXPECT_EQ(b->player, -1);
    EXPECT_EQ(fieldsOf(b), (Mv{0, 0, 0, false, 0}));
    n++;
  }
  EXPECT_EQ(n, 7);
  delete list;
}

TEST(BreakthroughMoveClone, CopiesGameFieldsOnly) {
  BreakthroughMove m, tail;
  m.player = 1;
  m.from = 36;
  m.to = 27;
  m.pieceIndex = 9;
  m.capturedIndex = 4;
  m.capture = true;
  m.sortKey = 1234;
  m.nextMove = &tail;
  for (_Move* c : {m.clone(), m.clone(nullptr)}) {
    BreakthroughMove* b = dynamic_cast<BreakthroughMove*>(c);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, &m);
    EXPECT_EQ(b->player, 1);
    EXPECT_EQ(fieldsOf(b), (Mv{9, 36, 27, true, 4}));
    EXPECT_EQ(b->sortKey, 0);
    EXPECT_EQ(b->nextMove, nullptr);
    delete b;
  }
  m.nextMove = nullptr;
}

// ---- display ----

std::string gotoText(int line, int column) {
  return "\x1b[" + std::to_string(line) + ";" + std::to_string(column) + "f";
}

struct Drawn {
  int square;
  int seat;
};

// The expected screen: plain cells column by column, then the coloured pieces in order.
std::string expectedScreen(const char plain[64], const std::vector<Drawn>& coloured) {
  std::string out = "\x1b[H\x1b[J";
  for (int c = 0; c < 8; c++) {
    for (int r = 0; r < 8; r++) out += gotoText(2 + 2 * r, 2 + 2 * c) + plain[8 * r + c];
  }
  for (const Drawn& d : coloured) {
    out += gotoText(2 + 2 * (d.square / 8), 2 + 2 * (d.square % 8));
    out += d.seat == 0 ? "\x1b[1;32m1" : "\x1b[1;31m2";
    out += "\x1b[0;0m";
  }
  return out + "\x1b[20;1f\n";
}

TEST_F(BreakthroughTest, PrintOpeningExactBytes) {
  char plain[64];
  for (int sq = 0; sq < 64; sq++) plain[sq] = sq < 16 ? '1' : sq >= 48 ? '2' : '.';
  std::vector<Drawn> coloured;
  for (int k = 0; k < 16; k++) {
    coloured.push_back({k, 0});
    coloured.push_back({48 + k, 1});
  }
  testing::internal::CaptureStdout();
  s.Print(0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, expectedScreen(plain, coloured));
  // Square a1 (0) sits at line 2, column 2; h8 (63) at line 16, column 16.
  EXPECT_NE(out.find("\x1b[2;2f1"), std::string::npos);
  EXPECT_NE(out.find("\x1b[16;16f2"), std::string::npos);
}

TEST_F(BreakthroughTest, PrintSkipsCapturedPiecesAndKeepsStrayDigitsPlain) {
  // Seat 0's piece 1 and seat 1's piece 0 are captured; square 5 shows a seat-1 digit that no
  // entry holds.
  setPosition(s, {27, -1, 9}, {-1, 36}, 1);
  s.board[5] = 2;
  char plain[64];
  for (char& c : plain) c = '.';
  plain[27] = '1';
  plain[9] = '1';
  plain[36] = '2';
  plain[5] = '2';
  testing::internal::CaptureStdout();
  s.Print(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            expectedScreen(plain, {{27, 0}, {36, 1}, {9, 0}}));
}

std::string printed(BreakthroughMove& m) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  m.Print(0, f);
  fclose(f);
  std::string out(buffer, size);
  free(buffer);
  return out;
}

TEST(BreakthroughMovePrint, Fragments) {
  BreakthroughMove step;
  step.from = 8;
  step.to = 16;
  EXPECT_EQ(printed(step), " 8 to 16 ");
  BreakthroughMove capture;
  capture.from = 50;
  capture.to = 59;
  capture.capture = true;
  EXPECT_EQ(printed(capture), "50 to 59 (capture)");
}

// ---- the player ----

TEST_F(BreakthroughTest, PlayerValuesOnDecidedPositions) {
  struct Case {
    const char* name;
    std::vector<int> seat0, seat1;
    int turn, from, to, winner;
  };
  const Case cases[] = {
      {"seat 1 reaches row 0", {50}, {9}, 1, 9, 1, 1},
      {"seat 0 takes the last piece", {18}, {27}, 0, 18, 27, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setPosition(s, c.seat0, c.seat1, c.turn);
    _Move* m = takeMove(c.from, c.to);
    ASSERT_NE(m, nullptr);
    s.ApplyMove(m);
    ASSERT_TRUE(s.Done());
    for (int seat = 0; seat < 2; seat++) {
      const double expected = seat == c.winner ? 100.0 : -100.0;
      for (int viewer = 0; viewer < 2; viewer++) {
        Player* p = s.getPlayer(viewer);
        EXPECT_EQ(p->cutoffEval(seat), expected);
        EXPECT_EQ(p->score(seat), expected);
      }
    }
    s.UndoMove(m);
    s.freeMove(m);
  }
}

TEST_F(BreakthroughTest, PlayerValuesOnUndecidedPositionsRepeatWithTheSeed) {
  Player* p = s.getPlayer(0);
  srandom(4242);
  std::vector<double> first;
  for (int i = 0; i < 400; i++) first.push_back(i % 2 ? p->cutoffEval(i % 2) : p->score(0));
  bool low = false, high = false, differ = false;
  for (double v : first) {
    EXPECT_EQ(v, static_cast<double>(static_cast<long>(v)));
    EXPECT_GE(v, -100.0);
    EXPECT_LE(v, 99.0);
    low = low || v < 0;
    high = high || v > 0;
    differ = differ || v != first[0];
  }
  EXPECT_TRUE(low && high && differ);
  srandom(4242);
  for (int i = 0; i < 400; i++) EXPECT_EQ(s.getPlayer(1)->cutoffEval(i % 2), first[i]);
  // Each value is one draw of the C library's generator.
  srandom(4242);
  for (int i = 0; i < 400; i++) EXPECT_EQ(first[i], static_cast<double>(random() % 200 - 100));
}

// The score bounds enclose every value the player gives, and a decided game meets them.
TEST_F(BreakthroughTest, PlayerValuesStayWithinItsBounds) {
  Player* p = s.getPlayer(1);
  srandom(3);
  for (int i = 0; i < 2000; i++) {
    const unsigned seat = static_cast<unsigned>(i % 2);
    const double v = p->cutoffEval(seat);
    ASSERT_GE(v, p->scoreLowerBound(seat));
    ASSERT_LE(v, p->scoreUpperBound(seat));
  }
  setPosition(s, {50}, {10}, 0);
  _Move* m = takeMove(50, 58);
  ASSERT_NE(m, nullptr);
  s.ApplyMove(m);
  EXPECT_EQ(p->cutoffEval(0), p->scoreUpperBound(0));
  EXPECT_EQ(p->cutoffEval(1), p->scoreLowerBound(1));
  s.UndoMove(m);
  s.freeMove(m);
  EXPECT_EQ(p->clone(), nullptr);  // a Breakthrough player cannot be copied
}

TEST(BreakthroughPlayerName, WithUCT) {
  const std::unique_ptr<UCT> client = make_client_search();
  BreakthroughPlayer a(client.get()), b(client.get());
  const char* name = a.getName();
  EXPECT_STREQ(name, "BT(UCT_N-e1000000_C-100_e-0, -1, 1000000)");
  EXPECT_EQ(b.getName(), name);  // one buffer shared by all players

  UCT defaults(/*N=*/-1, /*C=*/100.0);
  defaults.setEpsilonPlayout(0.0);
  const std::string algorithmName = defaults.getName();
  BreakthroughPlayer c(&defaults);
  EXPECT_EQ(std::string(c.getName()), "BT(" + algorithmName + ", -1, -1)");
  defaults.setSearchDepthLimit(7);
  EXPECT_EQ(std::string(c.getName()), "BT(" + algorithmName + ", 7, -1)");
  EXPECT_STREQ(name, c.getName());  // overwritten by the last call
}

}  // namespace

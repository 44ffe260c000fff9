// Perft counts against published and hand-counted values and against a slow counter on a
// board of its own; the tools' move notation and move application.
#include "tools/perft.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/positions.h"

namespace {

// Slow counter on a plain 8x8 grid of its own: cell values 0, 1, 2; side 1 moves up the rows.
struct Grid {
  int cell[8][8] = {};
};

struct Count {
  uint64_t leaves = 0, applied = 0;
};

void slowPerft(Grid& g, int side, int depth, Count& out) {
  if (depth == 0) {
    out.leaves++;
    return;
  }
  const int dir = side == 1 ? 1 : -1, far = side == 1 ? 7 : 0, other = 3 - side;
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 8; c++) {
      if (g.cell[r][c] != side) continue;
      const int nr = r + dir;
      if (nr < 0 || nr > 7) continue;
      for (int dc = -1; dc <= 1; dc++) {
        const int nc = c + dc;
        if (nc < 0 || nc > 7) continue;
        const int target = g.cell[nr][nc];
        if (target == side || (dc == 0 && target != 0)) continue;
        g.cell[r][c] = 0;
        g.cell[nr][nc] = side;
        out.applied++;
        bool otherLeft = false;
        for (auto& row : g.cell) {
          for (int v : row) otherLeft = otherLeft || v == other;
        }
        if (nr == far || !otherLeft) {
          out.leaves++;
        } else {
          slowPerft(g, other, depth - 1, out);
        }
        g.cell[nr][nc] = target;
        g.cell[r][c] = side;
      }
    }
  }
}

Grid gridOf(const BreakthroughGameState& s) {
  Grid g;
  for (int sq = 0; sq < 64; sq++) g.cell[sq / 8][sq % 8] = s.board[sq];
  return g;
}

std::vector<int> snapshot(const BreakthroughGameState& s) {
  std::vector<int> v(s.board, s.board + 64);
  v.insert(v.end(), &s.pieces[0][0], &s.pieces[0][0] + 32);
  v.insert(v.end(), {s.pieceCount[0], s.pieceCount[1], s.turn, s.gameOver});
  return v;
}

class PerftTest : public ::testing::Test {
 protected:
  void SetUp() override { setup_opening(s); }
  BreakthroughGameState s;
};

struct PerftCase {
  const char* name;
  std::function<void(BreakthroughGameState&)> position;
  int depth;
  uint64_t expected;
};

void opening(BreakthroughGameState&) {}

TEST_F(PerftTest, Table) {
  const PerftCase cases[] = {
      {"opening", opening, 1, 22},
      {"opening", opening, 2, 484},
      {"opening", opening, 3, 11132},
      // Hand count: after b2b3 seat 1 has its 22 opening moves, and seat 0 then has 23 (the
      // three rank-1 pieces next to b2 each gain one, a2 loses one, b3 has three).
      {"after b2b3",
       [](BreakthroughGameState& st) {
         std::string bad;
         ASSERT_TRUE(apply_move_texts(st, {"b2b3"}, bad));
       },
       2, 22 * 23},
      // a7 (48) against h2 (15): both of seat 0's moves (a8, b8) win at once.
      {"every move wins", [](BreakthroughGameState& st) { setPosition(st, {48}, {15}, 0); }, 3, 2},
      // a6 (40): two steps, then each of seat 1's two steps from h2 wins.
      {"wins at the second ply", [](BreakthroughGameState& st) { setPosition(st, {40}, {15}, 0); },
       3, 4},
      {"depth 0 is one leaf", opening, 0, 1},
  };
  for (const PerftCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " depth " + std::to_string(c.depth));
    s.Reset(0);
    c.position(s);
    const std::vector<int> before = snapshot(s);
    EXPECT_EQ(perft(s, c.depth), c.expected);
    EXPECT_EQ(snapshot(s), before);
  }
}

TEST_F(PerftTest, DecidedPositionIsOneLeaf) {
  setPosition(s, {50}, {10}, 0);
  s.gameOver = 1;
  uint64_t applied = 0;
  EXPECT_EQ(perft(s, 4, &applied), 1u);
  EXPECT_EQ(applied, 0u);
}

// Endgames where games end inside the tree by both ways of winning, against the slow counter.
TEST_F(PerftTest, EndgamesAgainstSlowCounter) {
  struct Case {
    const char* name;
    std::vector<int> seat0, seat1;
    int turn, depth;
  };
  const Case cases[] = {
      {"races and captures", {26, 29, 44}, {35, 33, 19, 52}, 0, 5},
      {"seat 1 to move, near both far rows", {49, 18, 21}, {14, 36, 43}, 1, 5},
      {"lone pieces in contact", {27}, {36}, 0, 6},
      {"files a and h", {24, 31, 8}, {32, 39, 55}, 0, 5},
      {"crowded middle", {18, 19, 20, 26, 27, 28}, {34, 35, 36, 42, 43, 44}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setPosition(s, c.seat0, c.seat1, c.turn);
    const std::vector<int> before = snapshot(s);
    for (int d = 1; d <= c.depth; d++) {
      Grid g = gridOf(s);
      Count ref;
      slowPerft(g, c.turn + 1, d, ref);
      uint64_t applied = 0;
      EXPECT_EQ(perft(s, d, &applied), ref.leaves) << "depth " << d;
      EXPECT_EQ(applied, ref.applied) << "depth " << d;
      EXPECT_EQ(snapshot(s), before);
    }
  }
}

TEST_F(PerftTest, OpeningAgreesWithSlowCounterAtDepthFour) {
  Grid g = gridOf(s);
  Count ref;
  slowPerft(g, 1, 4, ref);
  uint64_t applied = 0;
  EXPECT_EQ(perft(s, 4, &applied), ref.leaves);
  EXPECT_EQ(applied, ref.applied);
  EXPECT_EQ(applied, 22u + 484u + 11132u + ref.leaves);
}

// ---- notation and move application ----

TEST(PerftNotation, ParseMoveText) {
  struct Case {
    const char* text;
    bool ok;
    int from, to;
  };
  const Case cases[] = {
      {"a1a2", true, 0, 8},     {"f2e3", true, 13, 20},  {"h8g7", true, 63, 54},
      {"A2B3", true, 8, 17},    {"a8h1", true, 56, 7},   {"i1a1", false, -1, -1},
      {"a0a1", false, -1, -1},  {"a9a1", false, -1, -1}, {"a1a", false, -1, -1},
      {"a1a2x", false, -1, -1}, {"", false, -1, -1},     {"1a2a", false, -1, -1},
  };
  for (const Case& c : cases) {
    int from = 99, to = 99;
    EXPECT_EQ(parse_move_text(c.text, from, to), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(from, c.from) << c.text;
      EXPECT_EQ(to, c.to) << c.text;
    }
  }
}

TEST_F(PerftTest, SetupOpeningSeatsTwoPlayers) {
  EXPECT_EQ(s.numPlayers, 2);
  EXPECT_NE(s.getPlayer(0), nullptr);
  EXPECT_NE(s.getPlayer(1), nullptr);
  EXPECT_EQ(s.turn, 0);
  for (int k = 0; k < 16; k++) {
    EXPECT_EQ(s.pieces[0][k], k);
    EXPECT_EQ(s.pieces[1][k], 48 + k);
  }
}

TEST_F(PerftTest, FindLegalMove) {
  BreakthroughMove* m = find_legal_move(s, 13, 20);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->pieceIndex, 13);
  EXPECT_FALSE(m->capture);
  EXPECT_EQ(m->nextMove, nullptr);
  delete m;
  EXPECT_EQ(find_legal_move(s, 13, 29), nullptr);  // two rows
  EXPECT_EQ(find_legal_move(s, 5, 13), nullptr);   // onto an own piece
  EXPECT_EQ(find_legal_move(s, 48, 40), nullptr);  // not seat 0's piece
  setPosition(s, {27}, {35, 36}, 0);
  m = find_legal_move(s, 27, 36);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->capture);
  EXPECT_EQ(m->capturedIndex, 1);
  delete m;
  EXPECT_EQ(find_legal_move(s, 27, 35), nullptr);  // straight captures nothing
}

TEST_F(PerftTest, ApplyMoveTexts) {
  std::string bad;
  ASSERT_TRUE(apply_move_texts(s, {"b2b3", "g7g6", "b3b4"}, bad));
  EXPECT_EQ(s.board[25], 1);
  EXPECT_EQ(s.board[9], 0);
  EXPECT_EQ(s.board[46], 2);
  EXPECT_EQ(s.turn, 1);

  struct Case {
    std::vector<std::string> moves;
    const char* bad;
  };
  const Case cases[] = {
      {{"b2b4"}, "b2b4"},                                  // two rows
      {{"b7b6"}, "b7b6"},                                  // seat 1's piece on seat 0's turn
      {{"a2a3", "zz"}, "zz"},                              // malformed second move
      {{"a2a3", "a2a3"}, "a2a3"},                          // the square is empty now
      {{"a2a3", "a7a6", "a3a4", "a6a5", "a4a5"}, "a4a5"},  // straight onto a piece
  };
  for (const Case& c : cases) {
    BreakthroughGameState t;
    setup_opening(t);
    std::string offending;
    EXPECT_FALSE(apply_move_texts(t, c.moves, offending));
    EXPECT_EQ(offending, c.bad);
  }
}

}  // namespace

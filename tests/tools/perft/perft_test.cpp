// Perft counts against published and hand-counted values and against a slow counter on a
// board of its own; the tools' move notation and move application.
#include "tools/perft/perft.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "breakthrough/rules/Notation.h"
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

Grid gridOf(const BreakthroughPosition& s) {
  Grid g;
  for (int sq = 0; sq < 64; sq++) g.cell[sq / 8][sq % 8] = s.at(sq);
  return g;
}

std::vector<int> snapshot(const BreakthroughPosition& s) {
  std::vector<int> v;
  for (int sq = 0; sq < 64; sq++) v.push_back(s.at(sq));
  for (int p = 0; p < 2; p++) {
    for (int k = 0; k < BreakthroughPosition::kPieces; k++) v.push_back(s.square(p, k));
  }
  v.insert(v.end(), {s.count(0), s.count(1), s.toMove(), s.decided() ? 1 : 0});
  return v;
}

class PerftTest : public ::testing::Test {
 protected:
  void SetUp() override { s.setOpening(); }
  BreakthroughPosition s;
};

struct PerftCase {
  const char* name;
  std::function<void(BreakthroughPosition&)> position;
  int depth;
  uint64_t expected;
};

void opening(BreakthroughPosition&) {}

TEST_F(PerftTest, Table) {
  const PerftCase cases[] = {
      {"opening", opening, 1, 22},
      {"opening", opening, 2, 484},
      {"opening", opening, 3, 11132},
      // Hand count: after b2b3 seat 1 has its 22 opening moves, and seat 0 then has 23 (the
      // three rank-1 pieces next to b2 each gain one, a2 loses one, b3 has three).
      {"after b2b3",
       [](BreakthroughPosition& st) {
         std::string bad;
         ASSERT_TRUE(apply_move_texts(st, {"b2b3"}, bad));
       },
       2, 22 * 23},
      // a7 (48) against h2 (15): both of seat 0's moves (a8, b8) win at once.
      {"every move wins", [](BreakthroughPosition& st) { setPosition(st, {48}, {15}, 0); }, 3, 2},
      // a6 (40): two steps, then each of seat 1's two steps from h2 wins.
      {"wins at the second ply", [](BreakthroughPosition& st) { setPosition(st, {40}, {15}, 0); },
       3, 4},
      {"depth 0 is one leaf", opening, 0, 1},
  };
  for (const PerftCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " depth " + std::to_string(c.depth));
    s.setOpening();
    c.position(s);
    const std::vector<int> before = snapshot(s);
    EXPECT_EQ(perft(s, c.depth), c.expected);
    EXPECT_EQ(snapshot(s), before);
  }
}

TEST_F(PerftTest, DecidedPositionIsOneLeaf) {
  setPosition(s, {50}, {10}, 0);
  s.setDecided(true);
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

}  // namespace

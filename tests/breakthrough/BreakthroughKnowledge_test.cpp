// The strong search's knowledge of Breakthrough: playouts that leave the position alone, guarded
// playout moves, priors that are the move model's softmax, and copies that each draw from a
// generator of their own.
#include "breakthrough/BreakthroughKnowledge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bench/positions.h"
#include "support/positions.h"

namespace {

using Move = BreakthroughSearchGame::Move;

// The compiled-in weights, owned by the program.
std::shared_ptr<const model::Weights> shipped() {
  return std::shared_ptr<const model::Weights>(&model::Weights::shipped(),
                                               [](const model::Weights*) {});
}

BreakthroughKnowledge guarded(bool guard) {
  BreakthroughKnowledge::Parts parts;
  parts.guardThreats = guard;
  return BreakthroughKnowledge(nullptr, parts);
}

BreakthroughSearchGame named(const std::vector<const char*>& seat0,
                             const std::vector<const char*>& seat1) {
  BreakthroughGameState s;
  setPositionNamed(s, seat0, seat1, 0);
  return BreakthroughSearchGame(s);
}

TEST(BreakthroughKnowledge, PlayoutsLeaveThePositionAsTheyFoundIt) {
  for (bool guard : {false, true}) {
    for (int plies : {-1, 0, 3, 12}) {
      const BreakthroughSearchGame p;
      BreakthroughKnowledge k = guarded(guard);
      k.seed(7);
      uint64_t applied = 0;
      const double v = k.playout(p, plies, applied);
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

TEST(BreakthroughKnowledge, GuardedPlayoutsWinOrStopTheRunner) {
  // Greedy order alone takes a1xb2 (piece 0 first); the guard steps onto the far row.
  uint64_t applied = 0;
  EXPECT_EQ(guarded(true).playout(named({"a1", "e7"}, {"b2", "h8", "g8"}), 1, applied), 1.0);
  // Without a winning step, the guard captures the lone runner on b2 (c1xb2) where the greedy
  // rule takes e3 with f2, the first piece in index order with a capture; seat 1 then has a
  // runner left, which the evaluation counts as lost for seat 0.
  const BreakthroughSearchGame runner = named({"h1", "f2", "c1", "d5"}, {"e3", "b2", "h8"});
  EXPECT_GT(guarded(true).playout(runner, 1, applied), 0.0);
  EXPECT_EQ(guarded(false).playout(runner, 1, applied), 0.0);
}

// The priors are the softmax of the move model's logits, worked out here in doubles; without
// weights, every move alike.
TEST(BreakthroughKnowledge, PriorsAreTheMoveModelsSoftmax) {
  BreakthroughGameState s;
  setup_position(s, true, "BreakthroughKnowledge_test");
  const BreakthroughSearchGame g(s);
  Move moves[BreakthroughSearchGame::kMaxMoves];
  const int n = g.moves(moves);
  ASSERT_GT(n, 1);
  float logits[BreakthroughSearchGame::kMaxMoves];
  model::Weights::shipped().moveLogits(g.core(), moves, n, logits);
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += std::exp(static_cast<double>(logits[i]));
  float p[BreakthroughSearchGame::kMaxMoves];
  BreakthroughKnowledge(shipped(), {}).priors(g, moves, n, p);
  for (int i = 0; i < n; i++) {
    EXPECT_NEAR(p[i], std::exp(static_cast<double>(logits[i])) / sum, 1e-5) << i;
  }
  BreakthroughKnowledge().priors(g, moves, n, p);
  for (int i = 0; i < n; i++) EXPECT_FLOAT_EQ(p[i], 1.0f / static_cast<float>(n)) << i;
}

using Draws = std::vector<std::pair<double, uint64_t>>;

// The outcome and length of one playout.
std::pair<double, uint64_t> once(BreakthroughKnowledge& k, const BreakthroughSearchGame& g,
                                 int plies) {
  uint64_t applied = 0;
  const double v = k.playout(g, plies, applied);
  return {v, applied};
}

// A search copies its knowledge for each thread and seeds each copy: a copy draws the same
// playouts for the same seed whatever other copies draw meanwhile, a seed gives the same
// playouts again whatever the copy drew before, and another seed other playouts. On each path a
// playout can take: the reservoir's full playout, guarded greedy moves, the move model's draws.
TEST(BreakthroughKnowledge, CopiesDrawFromGeneratorsOfTheirOwn) {
  const struct {
    const char* what;
    bool weights;
    BreakthroughKnowledge::Parts parts;
    int plies;
  } cases[] = {
      {"greedy to the end", false, {}, -1},
      {"guarded, 16 plies", false, {false, false, true}, 16},
      {"the move model, 16 plies", true, {true, true, true}, 16},
      {"the move model to the end", true, {false, true, false}, -1},
  };
  const BreakthroughSearchGame opening;
  constexpr int kPlayouts = 12;
  for (const auto& c : cases) {
    BreakthroughKnowledge first(c.weights ? shipped() : nullptr, c.parts);
    first.seed(7);
    BreakthroughKnowledge a = first, b = first;
    Draws alone;
    for (int i = 0; i < kPlayouts; i++) alone.push_back(once(first, opening, c.plies));
    Draws fromA, fromB;
    for (int i = 0; i < kPlayouts; i++) {
      fromA.push_back(once(a, opening, c.plies));
      fromB.push_back(once(b, opening, c.plies));
    }
    EXPECT_EQ(fromA, alone) << c.what;
    EXPECT_EQ(fromB, alone) << c.what;
    // first has drawn all its playouts: seeded again, a copy of it starts over.
    BreakthroughKnowledge again = first;
    again.seed(7);
    Draws reseeded;
    for (int i = 0; i < kPlayouts; i++) reseeded.push_back(once(again, opening, c.plies));
    EXPECT_EQ(reseeded, alone) << c.what;
    again.seed(8);
    Draws other;
    for (int i = 0; i < kPlayouts; i++) other.push_back(once(again, opening, c.plies));
    EXPECT_NE(other, alone) << c.what;
  }
}

}  // namespace

// The static evaluation: its exact verdicts on threats one step from the far row, and the
// direction of its material and advance terms.
#include "breakthrough/BreakthroughEval.h"

#include <gtest/gtest.h>

#include <vector>

#include "breakthrough/Breakthrough.h"
#include "support/positions.h"

namespace {

struct Case {
  const char* what;
  std::vector<const char*> seat0, seat1;
  int turn;
  // Equal bounds demand an exact verdict, 1.0 a win and 0.0 a loss; 0.01 to 0.99 demands only that
  // the position is not called decided.
  double low, high;  // the value for the side to move lies in [low, high]
};

TEST(BreakthroughEval, ThreatsAndMaterial) {
  const Case cases[] = {
      {"seat 0 to move with a piece on rank 7 wins", {"e7", "a1"}, {"a8", "b8"}, 0, 1.0, 1.0},
      {"the same for seat 1 on rank 2", {"a1", "b1"}, {"c2", "h8"}, 1, 1.0, 1.0},
      {"two opposing runners cannot both be stopped",
       {"a1", "h1"},
       {"c2", "f2", "h8"},
       0,
       0.0,
       0.0},
      {"a runner on b2 that c1 captures", {"c1", "h1"}, {"b2", "h8"}, 0, 0.01, 0.99},
      {"a runner on b2 that a1 captures", {"a1", "h1"}, {"b2", "h8"}, 0, 0.01, 0.99},
      {"a runner on b2 that only b1 faces: no capture straight ahead",
       {"b1", "h1"},
       {"b2", "h8"},
       0,
       0.0,
       0.0},
      {"a runner on a2 that b1 captures", {"b1", "h1"}, {"a2", "h8"}, 0, 0.01, 0.99},
      {"a runner on h2 that nothing reaches", {"a1", "b1"}, {"h2", "a8"}, 0, 0.0, 0.0},
      {"seat 1's view: a runner on g7 that h8 captures", {"g7", "a1"}, {"h8", "a8"}, 1, 0.01, 0.99},
      {"mirror-equal material is even", {"a2", "h1"}, {"a7", "h8"}, 0, 0.5, 0.5},
      {"a piece more is better", {"a2", "b2", "h1"}, {"a7", "h8"}, 0, 0.6, 0.99},
      {"a piece less is worse", {"a2"}, {"a7", "h8"}, 0, 0.01, 0.4},
      {"the more advanced side is better", {"a5", "h1"}, {"a7", "h8"}, 0, 0.51, 0.99},
  };
  for (const Case& c : cases) {
    // A fresh state for each row, so no pieces carry over from the row before.
    BreakthroughGameState s;
    setPositionNamed(s, c.seat0, c.seat1, c.turn);
    const double v = breakthrough_evaluate(s);
    // These checks do not stop the loop, so one run reports each row that fails, by its label.
    EXPECT_GE(v, c.low) << c.what;
    EXPECT_LE(v, c.high) << c.what;
  }
}

TEST(BreakthroughEval, RunnersAreThePiecesOneStepFromTheFarRow) {
  BreakthroughGameState s;
  // Each seat has pieces that must not count: c6 and g3 are two steps away, d8 and e1 already
  // stand on the far row.
  setPositionNamed(s, {"a7", "h7", "c6", "d8"}, {"b2", "g3", "e1"}, 0);
  // One bit for each square, a7 being bit 48 and h7 bit 55, so the shifted 1 must be 64 bits wide.
  EXPECT_EQ(breakthrough_runners(s, 0),
            (uint64_t{1} << squareNamed("a7")) | (uint64_t{1} << squareNamed("h7")));
  // The seat asked about decides, not the turn: seat 0 is to move here.
  EXPECT_EQ(breakthrough_runners(s, 1), uint64_t{1} << squareNamed("b2"));
}

}  // namespace

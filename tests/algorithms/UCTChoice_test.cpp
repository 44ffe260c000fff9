// UCT's choice among children at every SIMD level against the plain formula, to the bit.
#include "algorithms/UCTChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "utils/fpUtil.h"
#include "utils/simd.h"

namespace {

// The choice written out from the formula, one child at a time.
UCTChoice plainChoice(const std::vector<UCTNode>& children, double C, double logParent,
                      double unvisited) {
  UCTChoice choice{-1, 0.0};
  for (size_t k = 0; k < children.size(); k++) {
    const UCTNode& c = children[k];
    const double score = c.visits == 0 ? unvisited : c.value + C * std::sqrt(logParent / c.visits);
    if (choice.best < 0 || approxGreater(score, choice.bestValue)) {
      choice = {static_cast<int>(k), score};
    }
  }
  return choice;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Level {
  Simd level;
  const char* name;
};
const Level kLevels[] = {{Simd::kScalar, "scalar"}, {Simd::kSse2, "sse2"}, {Simd::kAvx2, "avx2"}};

class UCTChoiceTest : public ::testing::Test {
 protected:
  void TearDown() override { useSimd(widest); }
  const Simd widest = simd();
};

// Children of every count a position can have and beyond, with unvisited ones, ties and near-ties
// within the tolerance in every lane position: each level picks the child and the score the formula
// gives.
TEST_F(UCTChoiceTest, EveryLevelChoosesAsTheFormula) {
  std::mt19937 pick(4242);
  int compared = 0;
  for (int round = 0; round < 640; round++) {
    const int n = 1 + round % 80;
    std::vector<UCTNode> children(static_cast<size_t>(n));
    const int kind = round / 80 % 4;
    for (UCTNode& c : children) {
      c.visits = kind == 0 ? 0 : static_cast<int32_t>(pick() % (kind == 1 ? 3 : 5000));
      // Few distinct values, so that equal and nearly equal scores are common.
      c.value = kind == 3 ? 1e-7 * static_cast<double>(pick() % 3)
                          : static_cast<double>(static_cast<int>(pick() % 21) * 10 - 100);
    }
    if (kind == 3) {
      for (UCTNode& c : children) c.visits = 7;
    }
    const double C = round % 5 == 0 ? 0.0 : 100.0;
    const double logParent = std::log(static_cast<double>(1 + pick() % 100000));
    const double unvisited = C * 100 + 100;
    const UCTChoice expected = plainChoice(children, C, logParent, unvisited);
    for (const Level& l : kLevels) {
      if (!useSimd(l.level)) continue;
      SCOPED_TRACE(l.name);
      const UCTChoice got = chooseUCTChild(children.data(), n, C, logParent, unvisited);
      ASSERT_EQ(got.best, expected.best) << "round " << round << ", " << n << " children";
      ASSERT_TRUE(sameBits(got.bestValue, expected.bestValue)) << "round " << round;
      compared++;
    }
  }
  EXPECT_GE(compared, 640);
}

// Scores that compare equal without being the same bits, infinite ones, and NaN, which no
// comparison takes: wherever they stand, each level returns the formula's child and score.
TEST_F(UCTChoiceTest, OddScoresChooseAsTheFormula) {
  const double inf = HUGE_VAL, nan = std::nan("");
  const struct {
    const char* name;
    double value;  // of the child at the odd place; every other child has value -5
  } cases[] = {{"negative zero", -0.0},
               {"zero", 0.0},
               {"infinite", inf},
               {"minus infinite", -inf},
               {"NaN", nan}};
  for (const auto& c : cases) {
    for (int n : {4, 7, 12, 33}) {
      for (int at = 0; at < n; at++) {
        std::vector<UCTNode> children(static_cast<size_t>(n));
        for (UCTNode& child : children) {
          child.visits = 10;
          child.value = -5.0;
        }
        // A zero's twin of the other sign elsewhere, so that the two highest compare equal.
        children[static_cast<size_t>(n - 1 - at)].value = c.value == 0.0 ? -c.value : -5.0;
        children[static_cast<size_t>(at)].value = c.value;
        const double C = c.value == 0.0 ? -0.0 : 1.0;  // keeps a zero's sign in its score
        const UCTChoice expected = plainChoice(children, C, 2.0, C * 100 + 100);
        for (const Level& l : kLevels) {
          if (!useSimd(l.level)) continue;
          SCOPED_TRACE(std::string(c.name) + " " + l.name);
          const UCTChoice got = chooseUCTChild(children.data(), n, C, 2.0, C * 100 + 100);
          ASSERT_EQ(got.best, expected.best) << n << " children, odd one at " << at;
          ASSERT_TRUE(sameBits(got.bestValue, expected.bestValue)) << n << ", " << at;
        }
      }
    }
  }
}

// A later child must beat the best by more than the tolerance: one within it keeps the earlier
// child, wherever the two fall among the lanes.
TEST_F(UCTChoiceTest, WithinTheToleranceTheEarlierChildStays) {
  for (int n : {2, 4, 5, 8, 9, 13}) {
    for (int at = 1; at < n; at++) {
      std::vector<UCTNode> children(static_cast<size_t>(n));
      for (UCTNode& c : children) {
        c.visits = 10;
        c.value = -50.0;
      }
      children[0].value = 20.0;
      children[static_cast<size_t>(at)].value = 20.0 + 0.5 * fpTolerance;
      for (const Level& l : kLevels) {
        if (!useSimd(l.level)) continue;
        SCOPED_TRACE(l.name);
        EXPECT_EQ(chooseUCTChild(children.data(), n, 1.0, 2.0, 10100.0).best, 0)
            << n << " children, near-tie at " << at;
        children[static_cast<size_t>(at)].value = 20.0 + 2 * fpTolerance;
        EXPECT_EQ(chooseUCTChild(children.data(), n, 1.0, 2.0, 10100.0).best, at);
        children[static_cast<size_t>(at)].value = 20.0 + 0.5 * fpTolerance;
      }
    }
  }
}

// A child scoring the least double above the threshold is taken, the greatest at or below it is
// not, wherever it falls among the lanes; a choice that passes over children by an estimate of
// their score fails here if its estimate can fall below the score.
TEST_F(UCTChoiceTest, ScoresAnUlpFromTheThresholdDecide) {
  struct Case {
    const char* what;
    double C, logParent;
    int32_t leaderVisits;
    double leaderValue;
    int32_t visits;  // of the child near the threshold
    bool othersTie;  // the rest as the first child (else far below it)
  };
  const Case cases[] = {
      {"typical", 100.0, std::log(5000.0), 40, 20.0, 37, false},
      {"one visit each", 100.0, std::log(2.0), 1, -100.0, 1, false},
      {"2^21 visits", 100.0, std::log(1e7), 1 << 21, 99.9, (1 << 21) + 1, false},
      {"visits beyond float", 100.0, 14.0, 1 << 24, 50.0, (1 << 24) + 1, true},
      {"the most visits", 100.0, std::log(2147483647.0), 2147483647, -99.99, 2147483000, false},
      {"values near 100", 100.0, 3.0, 5, 100.0, 7, true},
      {"values near -100", 100.0, 3.0, 5, -100.0, 3, false},
      {"tiny C", 1e-9, 10.0, 9, 0.25, 4, false},
      {"large C", 1e6, 12.0, 1000, 0.0, 999, true},
      {"tiny logParent", 1.0, 1e-12, 3, 1.0, 2, false},
      {"logParent 0", 100.0, 0.0, 3, 5.0, 8, false},
      {"zero C", 0.0, 5.0, 10, 3.0, 20, true},
      {"negative C", -2.0, 5.0, 10, 3.0, 20, false},
  };
  auto score = [](double value, double C, double logParent, int32_t visits) {
    return value + C * std::sqrt(logParent / visits);
  };
  const int n = 11;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const double lead = score(t.leaderValue, t.C, t.logParent, t.leaderVisits);
    const double threshold = lead + fpTolerance;
    // The least value whose score passes the threshold (the score grows with the value).
    const double reach = t.C * std::sqrt(t.logParent / t.visits);
    double taken = threshold - reach;
    while (score(taken, t.C, t.logParent, t.visits) <= threshold) {
      taken = std::nextafter(taken, HUGE_VAL);
    }
    const double left = std::nextafter(taken, -HUGE_VAL);
    for (int at = 1; at < n; at++) {
      for (const double value : {taken, left}) {
        std::vector<UCTNode> children(static_cast<size_t>(n));
        for (UCTNode& c : children) {
          c.visits = t.othersTie ? t.leaderVisits : 1;
          c.value =
              t.othersTie ? t.leaderValue : lead - 2 * std::fabs(t.C) * std::sqrt(t.logParent) - 1;
        }
        children[0] = {t.leaderValue, t.leaderVisits};
        children[static_cast<size_t>(at)] = {value, t.visits};
        const double unvisited = t.C * 100 + 100;
        const UCTChoice expected = plainChoice(children, t.C, t.logParent, unvisited);
        ASSERT_EQ(expected.best == at, value == taken)
            << "the case misses the threshold, at " << at;
        for (const Level& l : kLevels) {
          if (!useSimd(l.level)) continue;
          SCOPED_TRACE(l.name);
          const UCTChoice got = chooseUCTChild(children.data(), n, t.C, t.logParent, unvisited);
          ASSERT_EQ(got.best, expected.best)
              << "at " << at << (value == taken ? ", taken" : ", left");
          ASSERT_TRUE(sameBits(got.bestValue, expected.bestValue)) << "at " << at;
        }
      }
    }
  }
}

}  // namespace

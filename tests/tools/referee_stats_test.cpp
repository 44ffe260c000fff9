// Referee statistics against values worked out by hand: score, Elo with its interval, LOS,
// and the SPRT's log-likelihood ratio, bounds and decisions.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/referee/stats.h"

namespace {

constexpr double kInf = INFINITY;

struct EloCase {
  int wins, losses;
  double score, elo, low, high, los;
};

// elo = -400 log10(1/s - 1); ends from s +- 1.96 sqrt(s(1-s)/N); LOS = (1 + erf((W-L) /
// sqrt(2N))) / 2.
const EloCase kEloCases[] = {
    {6, 4, 0.6, 70.4365, -150.2140, 388.8432, 0.736455},
    {40, 22, 40.0 / 62, 103.8549, 18.1260, 204.3239, 0.988873},
    {3, 7, 0.3, -147.1907, -715.8922, 58.9500, 0.102952},
    {50, 50, 0.5, 0.0, -68.9901, 68.9901, 0.5},
    // The deviation passes both ends of [0, 1]: the interval is unbounded on both sides.
    {1, 1, 0.5, 0.0, -kInf, kInf, 0.5},
};

void expectNear(double actual, double expected, double tolerance) {
  if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected);
  } else {
    EXPECT_NEAR(actual, expected, tolerance);
  }
}

TEST(RefereeStats, EloIntervalAndLosTable) {
  for (const EloCase& c : kEloCases) {
    SCOPED_TRACE(std::to_string(c.wins) + " - " + std::to_string(c.losses));
    const EloEstimate e = estimate_elo(c.wins, c.losses);
    EXPECT_NEAR(e.score, c.score, 1e-12);
    expectNear(e.elo, c.elo, 1e-3);
    expectNear(e.low, c.low, 1e-3);
    expectNear(e.high, c.high, 1e-3);
    EXPECT_NEAR(e.los, c.los, 1e-5);
    if (!std::isinf(c.low) && !std::isinf(c.high)) {
      EXPECT_NEAR(e.margin, (c.high - c.low) / 2, 1e-3);
    } else {
      EXPECT_TRUE(std::isinf(e.margin));
    }
  }
}

TEST(RefereeStats, OneSidedResultsAreInfiniteWithAFiniteEnd) {
  // 10 - 0: the Elo is +inf; the low end is where s^10 = 0.05, s = 0.7411, Elo 182.73.
  const EloEstimate allWins = estimate_elo(10, 0);
  EXPECT_EQ(allWins.elo, kInf);
  EXPECT_EQ(allWins.high, kInf);
  EXPECT_NEAR(allWins.low, 182.729, 1e-2);
  EXPECT_TRUE(std::isinf(allWins.margin));
  EXPECT_NEAR(allWins.los, 0.5 * (1 + std::erf(10 / std::sqrt(20.0))), 1e-12);

  const EloEstimate allLosses = estimate_elo(0, 10);
  EXPECT_EQ(allLosses.elo, -kInf);
  EXPECT_EQ(allLosses.low, -kInf);
  EXPECT_NEAR(allLosses.high, -182.729, 1e-2);
}

TEST(RefereeStats, EloLineFormatting) {
  EXPECT_EQ(elo_line(6, 4), "Elo difference: 70.4 +/- 269.5, LOS: 73.6 %");
  EXPECT_EQ(elo_line(50, 50), "Elo difference: 0.0 +/- 69.0, LOS: 50.0 %");
  EXPECT_EQ(elo_line(10, 0), "Elo difference: inf +/- inf, LOS: 99.9 %");
  EXPECT_EQ(elo_line(0, 3), "Elo difference: -inf +/- inf, LOS: 4.2 %");
}

TEST(RefereeStats, ScoreAndEloAreInverse) {
  EXPECT_NEAR(score_from_elo(0), 0.5, 1e-15);
  // 10^(-400/400) = 0.1: s = 1 / 1.1.
  EXPECT_NEAR(score_from_elo(400), 1 / 1.1, 1e-12);
  EXPECT_NEAR(elo_from_score(1 / 1.1), 400, 1e-9);
  EXPECT_EQ(elo_from_score(0.0), -kInf);
  EXPECT_EQ(elo_from_score(1.0), kInf);
}

struct SprtCase {
  double elo0, elo1;
  int wins, losses;
  double llr;
};

// LLR = W ln(s1/s0) + L ln((1-s1)/(1-s0)), s_k = 1 / (1 + 10^(-elo_k/400)).
const SprtCase kSprtCases[] = {
    {0, 10, 60, 40, 0.534231}, {0, 10, 100, 100, -0.082831}, {-5, 5, 30, 10, 0.575646},
    {0, 200, 7, 0, 2.928641},  {0, 200, 8, 0, 3.347018},
};

TEST(RefereeStats, SprtLlrTable) {
  for (const SprtCase& c : kSprtCases) {
    SprtSettings s;
    s.enabled = true;
    s.elo0 = c.elo0;
    s.elo1 = c.elo1;
    EXPECT_NEAR(sprt_llr(s, c.wins, c.losses), c.llr, 1e-5)
        << c.elo0 << " " << c.elo1 << " " << c.wins << "-" << c.losses;
  }
}

TEST(RefereeStats, SprtBoundsAndDecisions) {
  SprtSettings s;
  s.enabled = true;
  s.elo0 = 0;
  s.elo1 = 200;
  // ln(0.05 / 0.95) and ln(0.95 / 0.05).
  EXPECT_NEAR(sprt_lower_bound(s), -2.944439, 1e-6);
  EXPECT_NEAR(sprt_upper_bound(s), 2.944439, 1e-6);
  // Seven straight wins stay below the bound (2.9286), the eighth crosses it.
  EXPECT_EQ(sprt_decide(s, 7, 0), SprtDecision::kContinue);
  EXPECT_EQ(sprt_decide(s, 8, 0), SprtDecision::kAcceptH1);
  // Each loss adds ln((1 - 0.7597) / 0.5) = -0.7329: four cross the lower bound.
  EXPECT_EQ(sprt_decide(s, 0, 4), SprtDecision::kContinue);
  EXPECT_EQ(sprt_decide(s, 0, 5), SprtDecision::kAcceptH0);
  s.alpha = 0.01;
  s.beta = 0.2;
  EXPECT_NEAR(sprt_lower_bound(s), std::log(0.2 / 0.99), 1e-12);
  EXPECT_NEAR(sprt_upper_bound(s), std::log(0.8 / 0.01), 1e-12);
}

}  // namespace

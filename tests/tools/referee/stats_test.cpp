// Referee statistics against values worked out by hand: score, Elo with its interval, LOS,
// and the SPRT's log-likelihood ratio, bounds and decisions, over games and over pairs; and
// simulated matches of a known Elo.
#include "tools/referee/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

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

struct PairCase {
  Pentanomial counts;
  double score, variance, elo, low, high;
};

// x = sum n_k (k/4) / N per game, var = sum n_k (k/4 - x)^2 / N, ends from x +- 1.96
// sqrt(var / N); with every pair at k/4 (zero variance) the ends are elo(p k/4) and
// elo(p k/4 + 1 - p) with p = 0.05^(1/N).
const PairCase kPairCases[] = {
    {{0, 1, 0, 0, 1}, 0.625, 0.140625, 88.7395, -371.7429, kInf},
    {{1, 2, 3, 2, 1}, 0.5, 0.75 / 9, 0.0, -137.8602, 137.8602},
    {{2, 5, 10, 20, 13}, 0.685, 0.072025, 134.9520, 78.1519, 199.6602},
    {{0, 0, 0, 4, 1}, 0.8, 0.01, 240.8240, 157.5283, 359.0742},
    // Zero variance: every pair split, one pair alone, every pair won, every pair lost.
    {{0, 0, 10, 0, 0}, 0.5, 0.0, 0.0, -92.0329, 92.0329},
    {{0, 0, 1, 0, 0}, 0.5, 0.0, 0.0, -636.4258, 636.4258},
    {{0, 0, 0, 0, 5}, 1.0, 0.0, kInf, 34.3550, kInf},
    {{3, 0, 0, 0, 0}, 0.0, 0.0, -kInf, -kInf, 93.6466},
};

TEST(RefereeStats, PairEloTable) {
  for (const PairCase& c : kPairCases) {
    SCOPED_TRACE(pentanomial_line(c.counts));
    const PairEstimate e = estimate_pairs(c.counts);
    EXPECT_NEAR(e.score, c.score, 1e-12);
    EXPECT_NEAR(e.variance, c.variance, 1e-12);
    expectNear(e.elo, c.elo, 1e-3);
    expectNear(e.low, c.low, 1e-3);
    expectNear(e.high, c.high, 1e-3);
    if (std::isinf(c.low) || std::isinf(c.high) || std::isinf(c.elo)) {
      EXPECT_TRUE(std::isinf(e.margin));
    } else {
      EXPECT_NEAR(e.margin, (c.high - c.low) / 2, 1e-3);
    }
  }
  // Every pair won is the game model's one-sided bound over pairs: five pairs as five wins.
  EXPECT_NEAR(estimate_pairs({0, 0, 0, 0, 5}).low, estimate_elo(5, 0).low, 1e-9);
  EXPECT_NEAR(estimate_pairs({3, 0, 0, 0, 0}).high, estimate_elo(0, 3).high, 1e-9);
  // No pairs: nothing known.
  const PairEstimate none = estimate_pairs({0, 0, 0, 0, 0});
  EXPECT_EQ(none.pairs, 0);
  EXPECT_EQ(none.elo, 0.0);
  EXPECT_EQ(none.low, -kInf);
  EXPECT_EQ(none.high, kInf);
}

TEST(RefereeStats, PairLines) {
  EXPECT_EQ(pentanomial_line({3, 10, 25, 12, 4}), "Ptnml(0-2): 3, 10, 25, 12, 4");
  EXPECT_EQ(pair_elo_line({0, 1, 0, 0, 1}),
            "Elo (pairs): 88.7 +/- inf, 95% interval [-371.7, inf], 2 pairs");
  EXPECT_EQ(pair_elo_line({0, 0, 0, 4, 1}),
            "Elo (pairs): 240.8 +/- 100.8, 95% interval [157.5, 359.1], 5 pairs");
  EXPECT_EQ(pair_elo_line({0, 0, 1, 0, 0}),
            "Elo (pairs): 0.0 +/- 636.4, 95% interval [-636.4, 636.4], 1 pair");
}

struct PairSprtCase {
  double elo0, elo1;
  Pentanomial counts;
  double llr;
};

// N (mu1 - mu0) (2x - mu0 - mu1) / (2 var) with mu_k = 1 / (1 + 10^(-elo_k/400)); with zero
// variance, N ln(m(mu1) / m(mu0)), m(mu) = mu / s below the pairs' score s, (1 - mu) / (1 - s)
// above it, 1 at it.
const PairSprtCase kPairSprtCases[] = {
    {0, 10, {0, 1, 0, 0, 1}, 0.024105},
    {0, 10, {1, 2, 3, 2, 1}, -0.011178},
    {-5, 5, {2, 5, 10, 20, 13}, 1.848095},
    {0, 10, {0, 0, 0, 4, 1}, 2.106330},
    // Zero variance: all 2-0 pairs weigh as wins of the binomial model, one per pair.
    {0, 200, {0, 0, 0, 0, 8}, 3.347018},
    {0, 200, {0, 0, 0, 0, 7}, 2.928641},
    {0, 10, {3, 0, 0, 0, 0}, -0.087589},
    {0, 200, {0, 0, 10, 0, 0}, -7.329153},
    {-10, 10, {0, 0, 4, 0, 0}, 0.0},
    {0, 200, {0, 0, 0, 0, 0}, 0.0},
};

TEST(RefereeStats, PairSprtLlrTable) {
  for (const PairSprtCase& c : kPairSprtCases) {
    SCOPED_TRACE(std::to_string(c.elo0) + " " + std::to_string(c.elo1) + " " +
                 pentanomial_line(c.counts));
    SprtSettings s;
    s.enabled = true;
    s.elo0 = c.elo0;
    s.elo1 = c.elo1;
    EXPECT_NEAR(sprt_pair_llr(s, c.counts), c.llr, 1e-5);
  }
  SprtSettings s;
  s.elo1 = 200;
  EXPECT_EQ(sprt_decision(s, sprt_pair_llr(s, {0, 0, 0, 0, 7})), SprtDecision::kContinue);
  EXPECT_EQ(sprt_decision(s, sprt_pair_llr(s, {0, 0, 0, 0, 8})), SprtDecision::kAcceptH1);
}

TEST(RefereeStats, SprtModelNames) {
  for (const SprtModel m : {SprtModel::kBinomial, SprtModel::kPentanomial}) {
    SprtModel back = m == SprtModel::kBinomial ? SprtModel::kPentanomial : SprtModel::kBinomial;
    ASSERT_TRUE(sprt_model_from_name(sprt_model_name(m), back));
    EXPECT_EQ(back, m);
  }
  SprtModel m = SprtModel::kBinomial;
  EXPECT_FALSE(sprt_model_from_name("Pentanomial", m));
  EXPECT_FALSE(sprt_model_from_name("", m));
  EXPECT_EQ(SprtSettings().model, SprtModel::kPentanomial);
}

// A simulated match: games won with a fixed probability by seat, the first engine moving
// first in the first game of each pair. Deterministic for a seed.
class PairSimulation {
 public:
  PairSimulation(double winFirst, double winSecond, uint64_t seed)
      : win_{winFirst, winSecond}, rng_(seed) {}

  // The half points of the first engine in the next pair.
  int pair() { return game(0) + game(1); }

 private:
  int game(int seat) { return unit() < win_[seat] ? 2 : 0; }
  double unit() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  double win_[2];
  std::mt19937_64 rng_;
};

// An engine 50 Elo stronger (score 0.5715 a game), and much stronger moving first, so that
// the games of a pair are far from alike: the pair interval covers the true Elo in about 95%
// of matches (200 of 500 pairs; at 95% coverage fewer than 180 has probability below 1e-3).
// The seat's part cancels within a pair, so the pair model's interval is the narrower: per
// pair the variance is (0.7715 * 0.2285 + 0.3715 * 0.6285) / 4 = 0.1024 against the games'
// 0.5715 * 0.4285 / 2 = 0.1225, a width ratio of sqrt(0.836) = 0.914.
TEST(RefereeStats, PairIntervalCoversAKnownElo) {
  const double score = score_from_elo(50);
  int covered = 0;
  double sumElo = 0, pairWidth = 0, gameWidth = 0;
  for (uint64_t seed = 1; seed <= 200; seed++) {
    PairSimulation sim(score + 0.2, score - 0.2, seed);
    Pentanomial counts = {0, 0, 0, 0, 0};
    int wins = 0;
    for (int k = 0; k < 500; k++) {
      const int halves = sim.pair();
      counts[static_cast<size_t>(halves)]++;
      wins += halves / 2;
    }
    const PairEstimate e = estimate_pairs(counts);
    if (e.low <= 50 && 50 <= e.high) covered++;
    sumElo += e.elo;
    pairWidth += e.high - e.low;
    const EloEstimate g = estimate_elo(wins, 1000 - wins);
    gameWidth += g.high - g.low;
  }
  EXPECT_GE(covered, 180);
  EXPECT_NEAR(sumElo / 200, 50, 5);
  EXPECT_NEAR(pairWidth / gameWidth, 0.914, 0.02);
}

// The SPRT over pairs, elo0 = 0, elo1 = 30, alpha = beta = 0.05, run pair by pair: at the true
// Elo of either hypothesis it accepts that one in about 95% of 100 runs (at least 88 asked
// for: fewer has probability below 1e-3), deciding well before 20000 pairs.
TEST(RefereeStats, PairSprtAcceptsTheTrueHypothesis) {
  SprtSettings sprt;
  sprt.enabled = true;
  sprt.elo0 = 0;
  sprt.elo1 = 30;
  const struct {
    double elo;
    SprtDecision right;
  } cases[] = {{0, SprtDecision::kAcceptH0}, {30, SprtDecision::kAcceptH1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elo);
    const double score = score_from_elo(c.elo);
    int right = 0;
    for (uint64_t seed = 1; seed <= 100; seed++) {
      PairSimulation sim(score + 0.15, score - 0.15, 1000 * seed + static_cast<uint64_t>(c.elo));
      Pentanomial counts = {0, 0, 0, 0, 0};
      SprtDecision d = SprtDecision::kContinue;
      for (int k = 0; k < 20000 && d == SprtDecision::kContinue; k++) {
        counts[static_cast<size_t>(sim.pair())]++;
        d = sprt_decision(sprt, sprt_pair_llr(sprt, counts));
      }
      EXPECT_NE(d, SprtDecision::kContinue) << "seed " << seed;
      if (d == c.right) right++;
    }
    EXPECT_GE(right, 88);
  }
}

}  // namespace

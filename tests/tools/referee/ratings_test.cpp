// Ratings of K engines against values worked out apart from the code: two engines against
// the Elo of their score, a symmetric cycle, three engines against a brute-force maximum of
// the likelihood with the intervals of its numerical Hessian, the anchor's shift, the sets
// whose ratings diverge, the crosstable and the printed lines, and the intervals' coverage
// over simulated round robins of known Elos.
#include "tools/referee/ratings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tools/referee/stats.h"

namespace {

constexpr double kInf = INFINITY;
constexpr double kZ = 1.959964;
const double kC = 400.0 / std::log(10.0);  // Elo per natural-log unit

// What engine a scored against engine b.
struct Pairing {
  int a, b, wins, losses, no_result;
};

Crosstable table_of(int k, const std::vector<Pairing>& pairings) {
  std::vector<std::string> names;
  for (int i = 0; i < k; i++) names.push_back(std::string(1, static_cast<char>('A' + i)));
  Crosstable t(names);
  for (const Pairing& p : pairings) t.add(p.a, p.b, {p.wins, p.losses, p.no_result});
  return t;
}

void expect_no_nan(const Ratings& r) {
  for (const EngineRating& e : r.engines) {
    EXPECT_FALSE(std::isnan(e.elo)) << e.name;
    EXPECT_FALSE(std::isnan(e.error)) << e.name;
  }
}

// ---------------------------------------------------------------------------------------
// Two engines: the difference is elo_from_score of the share of points; the information of
// n games at score s is n s (1 - s) per natural unit squared, so the difference's standard
// error is C / sqrt(n s (1 - s)), and each side's under the average half of it.

struct TwoCase {
  int wins, losses, no_result;
};

const TwoCase kTwoCases[] = {
    {6, 4, 0},   {3, 7, 0},       {40, 22, 0}, {1, 1, 0},
    {7, 2, 3},   {0, 0, 5},       {1, 0, 1},  // one win and one game without result: 0.75
    {999, 1, 0}, {1000000, 3, 0},
};

TEST(RefereeRatings, TwoEnginesMatchTheEloOfTheirScore) {
  for (const TwoCase& c : kTwoCases) {
    SCOPED_TRACE(std::to_string(c.wins) + "-" + std::to_string(c.losses) + "-" +
                 std::to_string(c.no_result));
    const Crosstable t = table_of(2, {{0, 1, c.wins, c.losses, c.no_result}});
    const int n = c.wins + c.losses + c.no_result;
    const double s = (c.wins + 0.5 * c.no_result) / n;
    const double d = elo_from_score(s);
    const double sd = kC / std::sqrt(n * s * (1 - s));
    const double tolerance = 1e-6 * (1 + std::fabs(d));

    const Ratings average = compute_ratings(t);
    ASSERT_TRUE(average.converged);
    EXPECT_TRUE(average.connected);
    EXPECT_NEAR(average.engines[0].elo, d / 2, tolerance);
    EXPECT_NEAR(average.engines[1].elo, -d / 2, tolerance);
    EXPECT_NEAR(average.engines[0].error, kZ * sd / 2, 1e-6 * sd);
    EXPECT_NEAR(average.engines[1].error, kZ * sd / 2, 1e-6 * sd);
    EXPECT_EQ(average.engines[0].games, n);
    EXPECT_EQ(average.engines[1].games, n);
    EXPECT_DOUBLE_EQ(average.engines[0].points, c.wins + 0.5 * c.no_result);
    EXPECT_DOUBLE_EQ(average.engines[1].points, c.losses + 0.5 * c.no_result);

    const Ratings anchored = compute_ratings(t, /*anchor=*/1);
    ASSERT_TRUE(anchored.converged);
    EXPECT_NEAR(anchored.engines[0].elo, d, tolerance);
    EXPECT_EQ(anchored.engines[1].elo, 0.0);
    EXPECT_NEAR(anchored.engines[0].error, kZ * sd, 1e-6 * sd);
    EXPECT_EQ(anchored.engines[1].error, 0.0);
  }
}

TEST(RefereeRatings, GamesListAndCountsGiveOneTable) {
  // 2 wins, 1 loss, 1 game without result of A against B, given game by game and both ways.
  const std::vector<RatedGame> games = {{0, 1, 1.0}, {1, 0, 0.0}, {1, 0, 1.0}, {0, 1, 0.5}};
  const Crosstable t = make_crosstable({"A", "B"}, games);
  EXPECT_EQ(t.at(0, 1).wins, 2);
  EXPECT_EQ(t.at(0, 1).losses, 1);
  EXPECT_EQ(t.at(0, 1).no_result, 1);
  EXPECT_EQ(t.at(1, 0).wins, 1);
  EXPECT_EQ(t.at(1, 0).losses, 2);
  EXPECT_EQ(t.at(1, 0).no_result, 1);
  EXPECT_EQ(t.at(0, 0).games(), 0);
  EXPECT_DOUBLE_EQ(t.points(0), 2.5);
  EXPECT_DOUBLE_EQ(t.points(1), 1.5);
  EXPECT_EQ(t.games(0), 4);
  const Ratings r = compute_ratings({"A", "B"}, games, /*anchor=*/1);
  EXPECT_NEAR(r.engines[0].elo, elo_from_score(2.5 / 4), 1e-6);
}

// ---------------------------------------------------------------------------------------
// A cycle where each engine beats the next as often as it loses to the one before: by
// symmetry every rating is 0 and every error the same.

TEST(RefereeRatings, SymmetricCycleRatesEveryEngineZero) {
  const std::vector<std::vector<Pairing>> cycles = {
      {{0, 1, 3, 1, 0}, {1, 2, 3, 1, 0}, {2, 0, 3, 1, 0}},
      {{0, 1, 5, 2, 4}, {1, 2, 5, 2, 4}, {2, 0, 5, 2, 4}},
      {{0, 1, 1, 9, 0}, {1, 2, 1, 9, 0}, {2, 0, 1, 9, 0}},
  };
  for (size_t c = 0; c < cycles.size(); c++) {
    SCOPED_TRACE("cycle " + std::to_string(c));
    for (int anchor : {-1, 0, 2}) {
      const Ratings r = compute_ratings(table_of(3, cycles[c]), anchor);
      ASSERT_TRUE(r.converged);
      for (const EngineRating& e : r.engines) EXPECT_NEAR(e.elo, 0.0, 1e-7) << e.name;
      if (anchor < 0) {
        EXPECT_GT(r.engines[0].error, 0.0);
        EXPECT_NEAR(r.engines[1].error, r.engines[0].error, 1e-9);
        EXPECT_NEAR(r.engines[2].error, r.engines[0].error, 1e-9);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Three engines against a maximum found by brute force: the log-likelihood written out in
// Elo with powers of ten, maximised by nested golden-section searches with C fixed at 0
// (the inner maximum of a concave function is concave in the outer variable), and the
// covariance from the inverse of its numerical Hessian.

double likelihood3(const std::vector<Pairing>& pairings, const double r[3]) {
  double sum = 0.0;
  for (const Pairing& p : pairings) {
    const double pa = 1.0 / (1.0 + std::pow(10.0, (r[p.b] - r[p.a]) / 400.0));
    const double sa = p.wins + 0.5 * p.no_result, sb = p.losses + 0.5 * p.no_result;
    sum += sa * std::log(pa) + sb * std::log(1.0 - pa);
  }
  return sum;
}

template <typename F>
double golden_max(F f, double low, double high) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  double x1 = high - g * (high - low), x2 = low + g * (high - low);
  double f1 = f(x1), f2 = f(x2);
  for (int i = 0; i < 90; i++) {
    if (f1 < f2) {
      low = x1, x1 = x2, f1 = f2, x2 = low + g * (high - low), f2 = f(x2);
    } else {
      high = x2, x2 = x1, f2 = f1, x1 = high - g * (high - low), f1 = f(x1);
    }
  }
  return (low + high) / 2;
}

struct Brute {
  double elo[3];     // C at 0
  double cov[2][2];  // of A and B, C fixed
};

Brute brute_force(const std::vector<Pairing>& pairings) {
  auto best_b = [&](double a) {
    return golden_max(
        [&](double b) {
          const double r[3] = {a, b, 0};
          return likelihood3(pairings, r);
        },
        -3000, 3000);
  };
  Brute out;
  const double a = golden_max(
      [&](double x) {
        const double r[3] = {x, best_b(x), 0};
        return likelihood3(pairings, r);
      },
      -3000, 3000);
  out.elo[0] = a;
  out.elo[1] = best_b(a);
  out.elo[2] = 0;
  const double h = 0.5;
  auto f = [&](double da, double db) {
    const double r[3] = {out.elo[0] + da, out.elo[1] + db, 0};
    return likelihood3(pairings, r);
  };
  const double haa = (f(h, 0) - 2 * f(0, 0) + f(-h, 0)) / (h * h);
  const double hbb = (f(0, h) - 2 * f(0, 0) + f(0, -h)) / (h * h);
  const double hab = (f(h, h) - f(h, -h) - f(-h, h) + f(-h, -h)) / (4 * h * h);
  // The covariance is the inverse of minus the Hessian.
  const double det = haa * hbb - hab * hab;
  out.cov[0][0] = -hbb / det;
  out.cov[1][1] = -haa / det;
  out.cov[0][1] = out.cov[1][0] = hab / det;
  return out;
}

TEST(RefereeRatings, ThreeEnginesMatchABruteForceMaximum) {
  const std::vector<std::vector<Pairing>> tables = {
      {{0, 1, 7, 3, 0}, {1, 2, 6, 4, 0}, {0, 2, 9, 2, 0}},
      {{0, 1, 2, 5, 3}, {1, 2, 8, 1, 1}, {2, 0, 4, 4, 0}},
      // A and C never met: linked through B only.
      {{0, 1, 12, 5, 0}, {1, 2, 3, 9, 2}},
  };
  for (size_t c = 0; c < tables.size(); c++) {
    SCOPED_TRACE("table " + std::to_string(c));
    const Brute b = brute_force(tables[c]);
    const Crosstable t = table_of(3, tables[c]);

    const Ratings anchored = compute_ratings(t, /*anchor=*/2);
    ASSERT_TRUE(anchored.converged);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(anchored.engines[i].elo, b.elo[i], 1e-3) << i;
    EXPECT_NEAR(anchored.engines[0].error, kZ * std::sqrt(b.cov[0][0]),
                1e-4 * anchored.engines[0].error);
    EXPECT_NEAR(anchored.engines[1].error, kZ * std::sqrt(b.cov[1][1]),
                1e-4 * anchored.engines[1].error);
    EXPECT_EQ(anchored.engines[2].error, 0.0);

    // Under the average: R - mean(R), whose covariance is P S P with P = I - J/3 and S the
    // covariance above padded with C's zero row and column.
    const Ratings average = compute_ratings(t);
    const double mean = (b.elo[0] + b.elo[1] + b.elo[2]) / 3;
    const double s[3][3] = {
        {b.cov[0][0], b.cov[0][1], 0}, {b.cov[1][0], b.cov[1][1], 0}, {0, 0, 0}};
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(average.engines[i].elo, b.elo[i] - mean, 1e-3) << i;
      double v = 0.0;
      for (int j = 0; j < 3; j++) {
        for (int k = 0; k < 3; k++) {
          v += ((i == j) - 1.0 / 3) * s[j][k] * ((i == k) - 1.0 / 3);
        }
      }
      EXPECT_NEAR(average.engines[i].error, kZ * std::sqrt(v), 1e-4 * kZ * std::sqrt(v)) << i;
    }
  }
}

// Any anchor moves every rating by the same amount: the anchor's rating under the average.
TEST(RefereeRatings, AnchorShiftsEveryRatingAlike) {
  const Crosstable t = table_of(4, {{0, 1, 9, 6, 1},
                                    {0, 2, 4, 8, 0},
                                    {0, 3, 2, 10, 2},
                                    {1, 2, 7, 7, 0},
                                    {1, 3, 5, 9, 0},
                                    {2, 3, 3, 6, 1}});
  const Ratings average = compute_ratings(t);
  double sum = 0.0;
  for (const EngineRating& e : average.engines) sum += e.elo;
  EXPECT_NEAR(sum, 0.0, 1e-7);
  for (int anchor = 0; anchor < 4; anchor++) {
    SCOPED_TRACE("anchor " + std::to_string(anchor));
    const Ratings r = compute_ratings(t, anchor);
    ASSERT_TRUE(r.converged);
    EXPECT_EQ(r.anchor, anchor);
    EXPECT_EQ(r.engines[anchor].elo, 0.0);
    EXPECT_EQ(r.engines[anchor].error, 0.0);
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(r.engines[i].elo, average.engines[i].elo - average.engines[anchor].elo, 1e-7);
      // Fixing one engine moves its uncertainty onto the others.
      if (i != anchor) {
        EXPECT_GT(r.engines[i].error, average.engines[i].error);
      }
    }
    EXPECT_EQ(r.order, average.order);
  }
}

// ---------------------------------------------------------------------------------------
// Where no finite maximum exists, and where games do not link every engine.

struct DegenerateCase {
  const char* what;
  int k;
  std::vector<Pairing> pairings;
  int anchor;
  std::vector<double> elo;
  const char* groups;  // a letter per engine: same letter, same group
  const char* order;   // names best first
};

const double kD75 = -400.0 * std::log10(1.0 / 0.75 - 1.0);  // a 3-1 score: 190.85

const DegenerateCase kDegenerate[] = {
    {"two engines, every game won", 2, {{0, 1, 10, 0, 0}}, -1, {kInf, -kInf}, "aa", "AB"},
    {"two engines, anchor the loser", 2, {{0, 1, 10, 0, 0}}, 1, {kInf, 0}, "aa", "AB"},
    {"one engine won every game; the rest rated among themselves",
     3,
     {{0, 1, 4, 0, 0}, {0, 2, 4, 0, 0}, {1, 2, 3, 1, 0}},
     -1,
     {kInf, kD75 / 2, -kD75 / 2},
     "aaa",
     "ABC"},
    {"one engine lost every game; the rest a symmetric cycle",
     4,
     {{0, 1, 3, 1, 0},
      {1, 2, 3, 1, 0},
      {2, 0, 3, 1, 0},
      {3, 0, 0, 2, 0},
      {3, 1, 0, 2, 0},
      {3, 2, 0, 1, 0}},
     -1,
     {0, 0, 0, -kInf},
     "aaaa",
     "ABCD"},
    {"the anchor won every game: every other is below it without bound",
     3,
     {{0, 1, 4, 0, 0}, {0, 2, 4, 0, 0}, {1, 2, 3, 1, 0}},
     0,
     {0, -kInf, -kInf},
     "aaa",
     "ABC"},
    {"a chain: A beat B, B beat C every time, A and C never met",
     3,
     {{0, 1, 2, 0, 0}, {1, 2, 2, 0, 0}},
     -1,
     {kInf, 0, -kInf},
     "aaa",
     "ABC"},
    {"a longer chain is peeled from both ends in turn",
     4,
     {{0, 1, 2, 0, 0}, {1, 2, 2, 0, 0}, {2, 3, 2, 0, 0}},
     -1,
     {kInf, kInf, -kInf, -kInf},
     "aaaa",
     "ABCD"},
    {"two sets of two, the upper won every game against the lower",
     4,
     {{0, 1, 1, 1, 0},
      {2, 3, 3, 1, 0},
      {0, 2, 2, 0, 0},
      {0, 3, 2, 0, 0},
      {1, 2, 2, 0, 0},
      {1, 3, 0, 0, 0}},
     -1,
     {kInf, kInf, -kInf, -kInf},
     "aaaa",
     "ABCD"},
    {"the same with the anchor in the lower set",
     4,
     {{0, 1, 1, 1, 0}, {2, 3, 3, 1, 0}, {0, 2, 2, 0, 0}, {0, 3, 2, 0, 0}, {1, 2, 2, 0, 0}},
     2,
     {kInf, kInf, 0, -kD75},
     "aaaa",
     "ABCD"},
    {"games without result count both ways: no divergence",
     2,
     {{0, 1, 5, 0, 1}},
     1,
     {elo_from_score(5.5 / 6), 0},
     "aa",
     "AB"},
    {"two pairs that never met",
     4,
     {{0, 1, 3, 1, 0}, {2, 3, 1, 3, 0}},
     -1,
     {kD75 / 2, -kD75 / 2, -kD75 / 2, kD75 / 2},
     "aabb",
     "ABDC"},
    {"two pairs that never met, anchored in the second",
     4,
     {{0, 1, 3, 1, 0}, {2, 3, 1, 3, 0}},
     2,
     {kD75 / 2, -kD75 / 2, 0, kD75},
     "aabb",
     "ABDC"},
    {"an engine without games", 3, {{0, 1, 3, 1, 0}}, -1, {kD75 / 2, -kD75 / 2, 0}, "aab", "ABC"},
    {"no games at all", 3, {}, -1, {0, 0, 0}, "abc", "ABC"},
    {"only the divergent engine linked two sets: they part",
     5,
     {{0, 1, 2, 0, 0}, {0, 2, 2, 0, 0}, {1, 3, 3, 1, 0}, {2, 4, 3, 1, 0}},
     1,
     {kInf, 0, kD75 / 2, -kD75, -kD75 / 2},
     "aabab",
     "ABDCE"},
};

// Whether two labellings split the engines the same way.
bool same_partition(const std::vector<int>& groups, const std::string& letters) {
  for (size_t i = 0; i < groups.size(); i++) {
    for (size_t j = 0; j < groups.size(); j++) {
      if ((groups[i] == groups[j]) != (letters[i] == letters[j])) return false;
    }
  }
  return true;
}

TEST(RefereeRatings, DivergentAndUnlinkedEnginesTable) {
  for (const DegenerateCase& c : kDegenerate) {
    SCOPED_TRACE(c.what);
    const Crosstable t = table_of(c.k, c.pairings);
    const Ratings r = compute_ratings(t, c.anchor);
    ASSERT_EQ(r.engines.size(), static_cast<size_t>(c.k));
    expect_no_nan(r);
    EXPECT_TRUE(r.converged);
    std::vector<int> groups;
    std::string order;
    for (int i : r.order) order += r.engines[i].name;
    EXPECT_EQ(order, c.order);
    for (int i = 0; i < c.k; i++) {
      const EngineRating& e = r.engines[i];
      groups.push_back(e.group);
      if (std::isinf(c.elo[i])) {
        EXPECT_EQ(e.elo, c.elo[i]) << e.name;
      } else {
        EXPECT_NEAR(e.elo, c.elo[i], 1e-6) << e.name;
      }
      // Unbounded with an infinite rating or no games; else finite.
      EXPECT_EQ(std::isinf(e.error), std::isinf(c.elo[i]) || e.games == 0) << e.name;
      EXPECT_GE(e.error, 0.0) << e.name;
    }
    EXPECT_TRUE(same_partition(groups, c.groups));
    int distinct = 0;
    for (char g = 'a'; g <= 'z'; g++)
      distinct += std::string(c.groups).find(g) != std::string::npos;
    EXPECT_EQ(r.groups, distinct);
    EXPECT_EQ(r.connected, distinct == 1);
  }
}

// ---------------------------------------------------------------------------------------
// What is refused.

TEST(RefereeRatings, RefusesGamesAndAnchorsThatNameNoEngine) {
  const std::vector<RatedGame> bad_games[] = {
      {{0, 2, 1.0}},  {{-1, 1, 1.0}}, {{1, 1, 1.0}}, {{0, 1, 0.3}},
      {{0, 1, -1.0}}, {{0, 1, 2.0}},  {{0, 1, NAN}}, {{0, 1, 1.0}, {1, 5, 0.0}},
  };
  for (const auto& games : bad_games) {
    EXPECT_THROW(make_crosstable({"A", "B"}, games), std::invalid_argument);
  }
  EXPECT_THROW(Crosstable({"A"}), std::invalid_argument);
  EXPECT_THROW(Crosstable(std::vector<std::string>{}), std::invalid_argument);
  Crosstable t({"A", "B", "C"});
  EXPECT_THROW(t.add(0, 1, {-1, 0, 0}), std::invalid_argument);
  EXPECT_THROW(t.add(0, 0, {1, 0, 0}), std::invalid_argument);
  EXPECT_THROW(t.add(0, 3, {1, 0, 0}), std::invalid_argument);
  EXPECT_EQ(t.games(0), 0);  // nothing half-counted
  for (int anchor : {-2, 3, 100}) EXPECT_THROW(compute_ratings(t, anchor), std::invalid_argument);
  EXPECT_EQ(engine_index({"A", "B", "Bb"}, "Bb"), 2);
  EXPECT_EQ(engine_index({"A", "B"}, "b"), -1);
}

// ---------------------------------------------------------------------------------------
// The printed lines.

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(RefereeRatings, RatingsLinesRankByEloAndNameTheAnchor) {
  // C won every game; B 3-1 over A; A anchored. B's error is that of its 4 games with A.
  const Crosstable t = table_of(3, {{0, 1, 1, 3, 0}, {2, 0, 2, 0, 0}, {2, 1, 1, 0, 0}});
  const Ratings r = compute_ratings(t, /*anchor=*/0);
  const std::vector<std::string> lines = ratings_lines(r);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(words(lines[0]),
            (std::vector<std::string>{"Rank", "Name", "Elo", "+/-", "Games", "Points", "Score"}));
  char elo[32], error[32];
  snprintf(elo, sizeof elo, "+%.1f", kD75);
  snprintf(error, sizeof error, "%.1f", kZ * kC / std::sqrt(4 * 0.75 * 0.25));
  EXPECT_EQ(words(lines[1]),
            (std::vector<std::string>{"1", "C", "+inf", "-", "3", "3.0", "100.0%"}));
  EXPECT_EQ(words(lines[2]), (std::vector<std::string>{"2", "B", elo, error, "5", "3.0", "60.0%"}));
  EXPECT_EQ(words(lines[3]),
            (std::vector<std::string>{"3", "A", "0.0", "0.0", "6", "1.0", "16.7%"}));
  // Columns line up: the Elo column ends at one place on every row.
  const size_t end = lines[0].find("Elo") + 3;
  for (int i = 1; i <= 3; i++)
    EXPECT_EQ(lines[i].find(words(lines[i])[2]) + words(lines[i])[2].size(), end) << i;
  EXPECT_NE(lines[4].find("relative to A"), std::string::npos) << lines[4];
  bool inf_note = false;
  for (const std::string& l : lines) inf_note = inf_note || l.find("+inf / -inf") == 0;
  EXPECT_TRUE(inf_note);
}

TEST(RefereeRatings, RatingsLinesShowGroupsWhenNotConnected) {
  Crosstable t({"Al\x01pha", "Beta", "Gamma", "Delta"});
  t.add(0, 1, {3, 1, 0});
  t.add(2, 3, {2, 2, 0});
  const std::vector<std::string> lines = ratings_lines(compute_ratings(t));
  EXPECT_EQ(words(lines[0]).back(), "Group");
  EXPECT_EQ(words(lines[1])[1], "Al\\x01pha");  // outside text, escaped
  EXPECT_EQ(words(lines[1]).back(), "1");
  EXPECT_EQ(words(lines[3]).back(), "2");
  EXPECT_EQ(words(lines[4]).back(), "2");
  bool average = false, not_comparable = false;
  for (const std::string& l : lines) {
    average = average || l.find("average") != std::string::npos;
    not_comparable = not_comparable || l.find("not comparable") != std::string::npos;
  }
  EXPECT_TRUE(average);
  EXPECT_TRUE(not_comparable);
  // Linked engines print no group column and no such note.
  t.add(1, 2, {1, 1, 0});
  const std::vector<std::string> linked = ratings_lines(compute_ratings(t));
  EXPECT_EQ(words(linked[0]).back(), "Score");
  for (const std::string& l : linked) EXPECT_EQ(l.find("not comparable"), std::string::npos);
}

TEST(RefereeRatings, CrosstableLinesGiveEachRowsScoreAgainstEachColumn) {
  Crosstable t({"A", "B", "C"});
  t.add(0, 1, {6, 3, 1});
  t.add(2, 1, {0, 2, 0});
  const std::vector<std::string> lines = crosstable_lines(t, {1, 0, 2});
  ASSERT_EQ(lines.size(), 1u + 4u + 2u);
  EXPECT_EQ(words(lines[1]), (std::vector<std::string>{"Name", "1", "2", "3"}));
  EXPECT_EQ(words(lines[2]), (std::vector<std::string>{"1", "B", "-", "3.5/10", "2/2"}));
  EXPECT_EQ(words(lines[3]), (std::vector<std::string>{"2", "A", "6.5/10", "-", "."}));
  EXPECT_EQ(words(lines[4]), (std::vector<std::string>{"3", "C", "0/2", ".", "-"}));
  EXPECT_EQ(lines[5], "B vs A: 3.5/10 (3 won, 6 lost, 1 without result)");
  EXPECT_EQ(lines[6], "B vs C: 2/2 (2 won, 0 lost, 0 without result)");
  // Without an order, the engines in turn.
  EXPECT_EQ(words(crosstable_lines(t)[2])[1], "A");
}

// ---------------------------------------------------------------------------------------
// Round robins drawn from the model at known Elos: each 95% interval covers the true value
// (under the same constraint) in about 95% of runs.

TEST(RefereeRatings, IntervalsCoverTheTrueEloInSimulatedRoundRobins) {
  const double truth[4] = {0, 50, 100, 200};
  const double mean = (truth[0] + truth[1] + truth[2] + truth[3]) / 4;
  constexpr int kRuns = 200, kGames = 200;
  std::mt19937_64 rng(20240611);
  int covered[4] = {0, 0, 0, 0};           // under the average
  int covered_anchored[4] = {0, 0, 0, 0};  // engine 0 fixed at 0
  for (int run = 0; run < kRuns; run++) {
    std::vector<RatedGame> games;
    for (int a = 0; a < 4; a++) {
      for (int b = a + 1; b < 4; b++) {
        const double p = 1.0 / (1.0 + std::pow(10.0, (truth[b] - truth[a]) / 400.0));
        for (int g = 0; g < kGames; g++) {
          const double u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
          games.push_back({a, b, u < p ? 1.0 : 0.0});
        }
      }
    }
    const Crosstable t = make_crosstable({"A", "B", "C", "D"}, games);
    const Ratings average = compute_ratings(t);
    const Ratings anchored = compute_ratings(t, 0);
    ASSERT_TRUE(average.converged && anchored.converged);
    for (int i = 0; i < 4; i++) {
      covered[i] +=
          std::fabs(average.engines[i].elo - (truth[i] - mean)) <= average.engines[i].error;
      covered_anchored[i] +=
          std::fabs(anchored.engines[i].elo - truth[i]) <= anchored.engines[i].error;
    }
  }
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE("engine " + std::to_string(i));
    // Too narrow fails the first, far too wide the second (199 of 200 or more has a chance
    // of about 4e-4 at 95%).
    EXPECT_GE(covered[i], kRuns * 9 / 10);
    EXPECT_LE(covered[i], kRuns * 99 / 100);
    if (i > 0) {
      EXPECT_GE(covered_anchored[i], kRuns * 9 / 10);
      EXPECT_LE(covered_anchored[i], kRuns * 99 / 100);
    }
  }
}

}  // namespace

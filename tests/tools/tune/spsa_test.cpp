// SPSA's pieces: the parameters' syntax, the schedules and the update against hand-worked
// values, the engines' values (bounds, rounding, how they are written) and the stream.
#include "tools/tune/spsa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TuneParam, ParsesEveryPart) {
  TuneParam p;
  std::string error;
  ASSERT_TRUE(parse_param("playout-plies=16,min=0,max=64,c=4,int", p, error)) << error;
  EXPECT_EQ(p.name, "playout-plies");
  EXPECT_EQ(p.start, 16);
  EXPECT_EQ(p.min, 0);
  EXPECT_EQ(p.max, 64);
  EXPECT_EQ(p.c, 4);
  EXPECT_TRUE(p.integer);
  // Any order after the start; a start on a bound.
  ASSERT_TRUE(parse_param("x_1=-2.5,c=0.25,max=1e3,min=-2.5", p, error)) << error;
  EXPECT_EQ(p.name, "x_1");
  EXPECT_EQ(p.start, -2.5);
  EXPECT_EQ(p.min, -2.5);
  EXPECT_EQ(p.max, 1000);
  EXPECT_EQ(p.c, 0.25);
  EXPECT_FALSE(p.integer);
}

TEST(TuneParam, RefusesBadDefinitions) {
  const struct {
    const char* text;
    const char* why;  // a part of the message
  } cases[] = {
      {"exploration", "expected NAME=START"},
      {"=0.3,min=0,max=1,c=0.1", "name"},
      {"-x=0.3,min=0,max=1,c=0.1", "name"},
      {"a b=0.3,min=0,max=1,c=0.1", "name"},
      {"name=0.3,min=0,max=1,c=0.1", "name"},
      {"params=0.3,min=0,max=1,c=0.1", "name"},
      {"seed=1,min=0,max=9,c=1", "name"},
      {"x=abc,min=0,max=1,c=0.1", "start"},
      {"x=nan,min=0,max=1,c=0.1", "start"},
      {"x=0.3,min=0,max=1", "min=, max= and c="},
      {"x=0.3,max=1,c=0.1", "min=, max= and c="},
      {"x=0.3,min=0,max=1,c=0.1,min=0", "twice"},
      {"x=0.3,min=0,max=1,c=0.1,step=2", "unknown part"},
      {"x=0.3,min=0,max=1,c=0.1,", "unknown part"},
      {"x=0.3,min=0,max=inf,c=0.1", "max"},
      {"x=0.3,min=1,max=0,c=0.1", "min < max"},
      {"x=1.5,min=0,max=1,c=0.1", "within"},
      {"x=0.5,min=0.5,max=0.5,c=0.1", "min < max"},
      {"x=0.3,min=0,max=1,c=0", "above 0"},
      {"x=0.3,min=0,max=1,c=-1", "above 0"},
      {"x=0.3,min=0.1,max=0.9,c=1,int", "integer"},
  };
  for (const auto& c : cases) {
    TuneParam p;
    std::string error;
    EXPECT_FALSE(parse_param(c.text, p, error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
  }
}

// Exponents that make the schedules easy to work out by hand: c_k = c / sqrt(k + 1),
// a_k = 2 (A + 1) / (A + k + 1) with A = 1.
SpsaSettings handWorked() {
  SpsaSettings s;
  s.gain = 2.0;
  s.alpha = 1.0;
  s.gamma = 0.5;
  s.stability = 1.0;
  return s;
}

TEST(TuneSchedules, MatchHandWorkedValues) {
  const SpsaSettings s = handWorked();
  TuneParam p;
  p.c = 0.4;
  // c_k = 0.4 / sqrt(k + 1); a_k = 2 (A + 1) / (A + k + 1).
  EXPECT_DOUBLE_EQ(perturbation(s, p, 0), 0.4);
  EXPECT_DOUBLE_EQ(perturbation(s, p, 3), 0.2);
  EXPECT_DOUBLE_EQ(step_gain(s, 0), 2.0);
  EXPECT_DOUBLE_EQ(step_gain(s, 2), 1.0);
  EXPECT_DOUBLE_EQ(step_gain(s, 3), 0.8);
  // The usual exponents: 0.4 / 10^0.101 and 1 * (11 / 20)^0.602, worked out by hand.
  SpsaSettings usual;
  usual.stability = 10.0;
  EXPECT_NEAR(perturbation(usual, p, 9), 0.31700, 1e-5);
  EXPECT_NEAR(step_gain(usual, 9), 0.69775, 1e-5);
}

TEST(TuneUpdate, MovesAlongDeltaByTheScoreAndStaysInBounds) {
  const SpsaSettings s = handWorked();
  std::vector<TuneParam> params(2);
  params[0] = {"x", 1.0, 0.0, 2.0, 0.4, false};
  params[1] = {"n", 16.0, 0.0, 20.0, 4.0, true};
  // At k = 3: a = 0.8, c_k = 0.2 and 2; theta_i + 0.8 c_i^2 D delta_i / (2 c_k,i).
  const std::vector<double> next = spsa_update(s, params, {1.0, 16.0}, {-1, 1}, 3, 0.5);
  EXPECT_DOUBLE_EQ(next[0], 1.0 - 0.8 * 0.16 * 0.5 / 0.4);
  EXPECT_DOUBLE_EQ(next[1], 16.0 + 0.8 * 16.0 * 0.5 / 4.0);
  // A score of nothing leaves theta; theta itself is never rounded.
  EXPECT_EQ(spsa_update(s, params, {1.0, 16.3}, {1, 1}, 3, 0.0), (std::vector<double>{1.0, 16.3}));
  // A step past a bound stops on it.
  const std::vector<double> far = spsa_update(s, params, {1.9, 1.0}, {1, -1}, 0, 1.0);
  EXPECT_EQ(far, (std::vector<double>{2.0, 0.0}));
}

TEST(TunePerturbation, IsThetaPlusOrMinusCkDeltaWithinBounds) {
  SpsaSettings s;
  s.gamma = 0.5;
  std::vector<TuneParam> params(2);
  params[0] = {"x", 1.0, 0.0, 2.0, 0.4, false};
  params[1] = {"y", 0.1, 0.0, 2.0, 0.4, false};
  EXPECT_EQ(perturbed(s, params, {1.0, 0.1}, {1, -1}, 3, +1), (std::vector<double>{1.2, 0.0}));
  EXPECT_EQ(perturbed(s, params, {1.0, 0.1}, {1, -1}, 3, -1),
            (std::vector<double>{0.8, 0.1 + 0.2}));
}

TEST(TuneEngineValue, ClampsAndRounds) {
  const TuneParam real = {"x", 1.0, 0.0, 2.0, 0.1, false};
  const TuneParam whole = {"n", 16.0, 0.0, 64.0, 4.0, true};
  const TuneParam odd = {"m", 1.0, 0.5, 3.7, 1.0, true};  // integers 1 to 3 within
  const struct {
    const TuneParam* p;
    double x;
    double value;
    const char* text;
  } cases[] = {
      {&real, 0.30000000000000004, 0.30000000000000004, "0.3"},
      {&real, 1.23456789, 1.23456789, "1.23457"},
      {&real, 2.5, 2.0, "2"},
      {&real, -0.0, 0.0, "0"},
      {&real, -1.0, 0.0, "0"},
      {&whole, 16.4, 16.0, "16"},
      {&whole, 16.5, 17.0, "17"},
      {&whole, -3.0, 0.0, "0"},
      {&whole, 70.0, 64.0, "64"},
      {&odd, 0.5, 1.0, "1"},
      {&odd, 3.7, 3.0, "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine_value(*c.p, c.x), c.value) << c.p->name << " " << c.x;
    EXPECT_EQ(format_value(*c.p, c.x), c.text) << c.p->name << " " << c.x;
  }
}

TEST(TuneStream, IsSplitmix64AndResumesFromItsState) {
  // The published first outputs of splitmix64 from the state 0.
  TuneStream zero(0);
  EXPECT_EQ(zero.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(zero.next(), 0x6e789e6aa1b965f4ULL);

  TuneStream whole(42);
  const std::vector<int> all = draw_signs(whole, 40);
  TuneStream first(42);
  std::vector<int> parts = draw_signs(first, 15);
  TuneStream rest(first.state());
  const std::vector<int> more = draw_signs(rest, 25);
  parts.insert(parts.end(), more.begin(), more.end());
  EXPECT_EQ(parts, all);
  int plus = 0;
  for (int sign : all) {
    ASSERT_TRUE(sign == 1 || sign == -1);
    plus += sign == 1;
  }
  EXPECT_GT(plus, 5);
  EXPECT_LT(plus, 35);
}

}  // namespace

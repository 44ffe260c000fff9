// Match statistics without draws.
#include "tools/referee/stats.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

double elo_from_score(double s) {
  // Scores at or past the ends get an infinity here, as the formula below would divide by zero or
  // take the logarithm of zero. Callers rely on this when score - dev or score + dev leaves the
  // range 0 to 1.
  if (s <= 0.0) return -kInf;
  if (s >= 1.0) return kInf;
  // A score of 0.75 gives 1 / 0.75 - 1 = 1/3, whose logarithm is about -0.477, so about +191 Elo.
  return -400.0 * std::log10(1.0 / s - 1.0);
}

double score_from_elo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

EloEstimate estimate_elo(int wins, int losses) {
  EloEstimate e;
  const int n = wins + losses;
  // Without games the interval is unbounded, and returning here keeps n out of the divisions
  // below.
  if (n <= 0) {
    e.low = -kInf;
    e.high = kInf;
    e.margin = kInf;
    return e;
  }
  e.score = static_cast<double>(wins) / n;
  e.elo = elo_from_score(e.score);
  // Half the width of a 95% normal interval, in score. 60 wins and 40 losses give 1.96 * sqrt(0.24
  // / 100), about 0.096, so scores from 0.504 to 0.696.
  const double dev = 1.96 * std::sqrt(e.score * (1.0 - e.score) / n);
  e.low = elo_from_score(e.score - dev);
  e.high = elo_from_score(e.score + dev);
  // With W or L at 0 the deviation is 0 and both ends sit at the same infinity: the estimate
  // says nothing about the size of the difference.
  if (wins == 0) e.high = elo_from_score(1.0 - std::pow(0.05, 1.0 / n));
  if (losses == 0) e.low = elo_from_score(std::pow(0.05, 1.0 / n));
  // An infinite end would make the difference meaningless, so the margin is then infinite as a
  // whole.
  e.margin = (std::isinf(e.low) || std::isinf(e.high) || std::isinf(e.elo))
                 ? kInf
                 : (e.high - e.low) / 2.0;
  // Equal wins and losses give 0.5; 60 to 40 gives about 0.977.
  e.los = 0.5 * (1.0 + std::erf((wins - losses) / std::sqrt(2.0 * n)));
  return e;
}

PairEstimate estimate_pairs(const Pentanomial& counts) {
  PairEstimate e;
  long long n = 0;
  double sum = 0.0;
  for (int k = 0; k < 5; k++) {
    n += counts[k];
    // Index k stands for a pair score of k / 4: 0, 0.25, 0.5, 0.75 or 1.
    sum += counts[k] * (k / 4.0);
  }
  e.pairs = n;
  if (n <= 0) {
    e.low = -kInf;
    e.high = kInf;
    e.margin = kInf;
    return e;
  }
  e.score = sum / static_cast<double>(n);
  int only = -1;  // the pair score when every pair has it
  double squares = 0.0;
  for (int k = 0; k < 5; k++) {
    if (counts[k] == n) only = k;
    squares += counts[k] * (k / 4.0 - e.score) * (k / 4.0 - e.score);
  }
  // Set to exactly 0 when all pairs agree, since sprt_pair_llr() chooses its formula by whether
  // the variance is above 0.
  e.variance = only >= 0 ? 0.0 : squares / static_cast<double>(n);
  e.elo = elo_from_score(e.score);
  if (only >= 0) {
    // With no spread, p is the least share of pairs with this score that would still give n such
    // pairs in a row a 5% chance. The remaining 1 - p is put at score 0 for the low end and at 1
    // for the high end. Ten pairs at 0.5 give p of about 0.74 and scores from 0.37 to 0.63.
    const double p = std::pow(0.05, 1.0 / static_cast<double>(n));
    // Written out at the ends, where rounding would leave p + (1 - p) short of 1.
    e.low = only == 0 ? -kInf : elo_from_score(p * only / 4.0);
    e.high = only == 4 ? kInf : elo_from_score(p * only / 4.0 + (1.0 - p));
  } else {
    const double dev = 1.96 * std::sqrt(e.variance / static_cast<double>(n));
    e.low = elo_from_score(e.score - dev);
    e.high = elo_from_score(e.score + dev);
  }
  e.margin = (std::isinf(e.low) || std::isinf(e.high) || std::isinf(e.elo))
                 ? kInf
                 : (e.high - e.low) / 2.0;
  return e;
}

const char* sprt_model_name(SprtModel model) {
  return model == SprtModel::kBinomial ? "binomial" : "pentanomial";
}

bool sprt_model_from_name(const std::string& name, SprtModel& model) {
  if (name == "binomial") {
    model = SprtModel::kBinomial;
  } else if (name == "pentanomial") {
    model = SprtModel::kPentanomial;
  } else {
    return false;
  }
  return true;
}

double sprt_pair_llr(const SprtSettings& settings, const Pentanomial& counts) {
  const PairEstimate e = estimate_pairs(counts);
  if (e.pairs == 0) return 0.0;
  const double mu0 = score_from_elo(settings.elo0);
  const double mu1 = score_from_elo(settings.elo1);
  const double n = static_cast<double>(e.pairs);
  // Normal approximation: positive when the score lies above the midpoint of mu0 and mu1, zero on
  // it. With means 0.5 and 0.52, score 0.53, variance 0.05 and 100 pairs it is 100 * 0.02 * 0.04 /
  // 0.1 = 0.8.
  if (e.variance > 0.0) return n * (mu1 - mu0) * (2.0 * e.score - mu0 - mu1) / (2.0 * e.variance);
  // Every pair scored s: under mean mu the likeliest distribution keeps as much mass on s as
  // it can, the rest at the far end on mu's side.
  const double s = e.score;
  // For s = 0.5 and mu = 0.4, a mass of 0.8 stays on 0.5 and 0.2 goes to 0, which gives the mean
  // 0.4. Neither division is by zero: mu < s means s > 0, and mu > s means s < 1.
  auto mass = [s](double mu) {
    if (mu < s) return mu / s;
    if (mu > s) return (1.0 - mu) / (1.0 - s);
    return 1.0;
  };
  return n * (std::log(mass(mu1)) - std::log(mass(mu0)));
}

double sprt_llr(const SprtSettings& settings, int wins, int losses) {
  const double s0 = score_from_elo(settings.elo0);
  const double s1 = score_from_elo(settings.elo1);
  // With elo1 above elo0 each win raises the sum and each loss lowers it; only the totals matter,
  // not their order.
  return wins * std::log(s1 / s0) + losses * std::log((1.0 - s1) / (1.0 - s0));
}

double sprt_lower_bound(const SprtSettings& settings) {
  // With alpha and beta both 0.05 this is log(0.05 / 0.95), about -2.94, and the upper bound is
  // +2.94.
  return std::log(settings.beta / (1.0 - settings.alpha));
}

double sprt_upper_bound(const SprtSettings& settings) {
  return std::log((1.0 - settings.beta) / settings.alpha);
}

SprtDecision sprt_decide(const SprtSettings& settings, int wins, int losses) {
  return sprt_decision(settings, sprt_llr(settings, wins, losses));
}

SprtDecision sprt_decision(const SprtSettings& settings, double llr) {
  // Reaching a bound exactly already decides.
  if (llr >= sprt_upper_bound(settings)) return SprtDecision::kAcceptH1;
  if (llr <= sprt_lower_bound(settings)) return SprtDecision::kAcceptH0;
  return SprtDecision::kContinue;
}

const char* sprt_decision_name(SprtDecision decision) {
  return decision == SprtDecision::kAcceptH1   ? "H1 accepted"
         : decision == SprtDecision::kAcceptH0 ? "H0 accepted"
                                               : "no decision";
}

std::string format_elo(double value) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (std::isnan(value)) return "nan";
  char buffer[64];
  // An even score comes out of elo_from_score() as negative zero; replacing it by 0.0 avoids
  // printing "-0.0".
  snprintf(buffer, sizeof buffer, "%.1f", value == 0.0 ? 0.0 : value);
  return buffer;
}

std::string elo_line(int wins, int losses) {
  const EloEstimate e = estimate_elo(wins, losses);
  char los[32];
  snprintf(los, sizeof los, "%.1f", 100.0 * e.los);
  return "Elo difference: " + format_elo(e.elo) + " +/- " + format_elo(e.margin) + ", LOS: " + los +
         " %";
}

std::string pentanomial_line(const Pentanomial& counts) {
  std::string line = "Ptnml(0-2): ";
  for (int k = 0; k < 5; k++) line += (k > 0 ? ", " : "") + std::to_string(counts[k]);
  return line;
}

std::string pair_elo_line(const Pentanomial& counts) {
  const PairEstimate e = estimate_pairs(counts);
  return "Elo (pairs): " + format_elo(e.elo) + " +/- " + format_elo(e.margin) + ", 95% interval [" +
         format_elo(e.low) + ", " + format_elo(e.high) + "], " + std::to_string(e.pairs) +
         (e.pairs == 1 ? " pair" : " pairs");
}

bool sprt_bounds_ok(const SprtSettings& sprt, std::string& why) {
  // Written as a negation so that NaN is refused too. Limits above 0 keep both bounds finite, and
  // below 0.5 they keep the lower bound negative and the upper one positive.
  if (!(sprt.alpha > 0 && sprt.alpha < 0.5 && sprt.beta > 0 && sprt.beta < 0.5)) {
    why = "alpha and beta must lie strictly between 0 and 0.5";
    return false;
  }
  // Equal values are refused as well: both hypotheses would then be the same, and the ratio would
  // stay at 0 without a decision.
  if (!(sprt.elo1 > sprt.elo0) || std::fabs(sprt.elo0) > 2000 || std::fabs(sprt.elo1) > 2000) {
    why = "elo1 must be greater than elo0 (both within +-2000)";
    return false;
  }
  return true;
}

// Match statistics without draws.
#include "tools/referee/stats.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

double elo_from_score(double s) {
  if (s <= 0.0) return -kInf;
  if (s >= 1.0) return kInf;
  return -400.0 * std::log10(1.0 / s - 1.0);
}

double score_from_elo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

EloEstimate estimate_elo(int wins, int losses) {
  EloEstimate e;
  const int n = wins + losses;
  if (n <= 0) {
    e.low = -kInf;
    e.high = kInf;
    e.margin = kInf;
    return e;
  }
  e.score = static_cast<double>(wins) / n;
  e.elo = elo_from_score(e.score);
  const double dev = 1.96 * std::sqrt(e.score * (1.0 - e.score) / n);
  e.low = elo_from_score(e.score - dev);
  e.high = elo_from_score(e.score + dev);
  // With W or L at 0 the deviation is 0 and both ends sit at the same infinity: the estimate
  // says nothing about the size of the difference.
  if (wins == 0) e.high = elo_from_score(1.0 - std::pow(0.05, 1.0 / n));
  if (losses == 0) e.low = elo_from_score(std::pow(0.05, 1.0 / n));
  e.margin = (std::isinf(e.low) || std::isinf(e.high) || std::isinf(e.elo))
                 ? kInf
                 : (e.high - e.low) / 2.0;
  e.los = 0.5 * (1.0 + std::erf((wins - losses) / std::sqrt(2.0 * n)));
  return e;
}

double sprt_llr(const SprtSettings& settings, int wins, int losses) {
  const double s0 = score_from_elo(settings.elo0);
  const double s1 = score_from_elo(settings.elo1);
  return wins * std::log(s1 / s0) + losses * std::log((1.0 - s1) / (1.0 - s0));
}

double sprt_lower_bound(const SprtSettings& settings) {
  return std::log(settings.beta / (1.0 - settings.alpha));
}

double sprt_upper_bound(const SprtSettings& settings) {
  return std::log((1.0 - settings.beta) / settings.alpha);
}

SprtDecision sprt_decide(const SprtSettings& settings, int wins, int losses) {
  const double llr = sprt_llr(settings, wins, losses);
  if (llr >= sprt_upper_bound(settings)) return SprtDecision::kAcceptH1;
  if (llr <= sprt_lower_bound(settings)) return SprtDecision::kAcceptH0;
  return SprtDecision::kContinue;
}

std::string format_elo(double value) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (std::isnan(value)) return "nan";
  char buffer[64];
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

bool sprt_bounds_ok(const SprtSettings& sprt, std::string& why) {
  if (!(sprt.alpha > 0 && sprt.alpha < 0.5 && sprt.beta > 0 && sprt.beta < 0.5)) {
    why = "alpha and beta must lie strictly between 0 and 0.5";
    return false;
  }
  if (!(sprt.elo1 > sprt.elo0) || std::fabs(sprt.elo0) > 2000 || std::fabs(sprt.elo1) > 2000) {
    why = "elo1 must be greater than elo0 (both within +-2000)";
    return false;
  }
  return true;
}

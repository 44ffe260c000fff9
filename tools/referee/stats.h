// Match statistics without draws: score, Elo difference with its interval, likelihood of
// superiority and the sequential probability ratio test.
#pragma once
#include <string>

struct EloEstimate {
  double score = 0.5;  // W / N; 0.5 with no games
  double elo = 0.0;    // +-infinity when W or L is 0
  double low = 0.0;    // ends of the 95% interval, clamped to +-infinity
  double high = 0.0;
  double margin = 0.0;  // half the interval's width; infinity when an end is infinite
  double los = 0.5;     // likelihood of superiority in [0, 1]
};

// Elo difference for a score in [0, 1]: -400 log10(1/s - 1); +-infinity at the ends.
double elo_from_score(double s);
// Score expected for an Elo difference: 1 / (1 + 10^(-elo/400)).
double score_from_elo(double elo);
EloEstimate estimate_elo(int wins, int losses);

struct SprtSettings {
  bool enabled = false;
  double elo0 = 0.0, elo1 = 10.0, alpha = 0.05, beta = 0.05;
};

enum class SprtDecision { kContinue, kAcceptH0, kAcceptH1 };

double sprt_llr(const SprtSettings& settings, int wins, int losses);
// Whether the bounds are ones a test can run with; false with the reason in why.
bool sprt_bounds_ok(const SprtSettings& settings, std::string& why);
double sprt_lower_bound(const SprtSettings& settings);  // ln(beta / (1 - alpha))
double sprt_upper_bound(const SprtSettings& settings);  // ln((1 - beta) / alpha)
SprtDecision sprt_decide(const SprtSettings& settings, int wins, int losses);

// "12.3", "inf" or "-inf" with one decimal.
std::string format_elo(double value);
// "Elo difference: 12.3 +/- 45.6, LOS: 78.9 %"
std::string elo_line(int wins, int losses);

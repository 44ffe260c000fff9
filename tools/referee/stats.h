// Match statistics without draws: score, Elo difference with its interval, likelihood of
// superiority and the sequential probability ratio test, over games or over colour-swapped
// pairs of games.
#pragma once
#include <array>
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

// Pair scores of the first engine, by half points: [k] counts the pairs that scored k / 2.
using Pentanomial = std::array<long long, 5>;

// The Elo of the pair model: the mean score per game over the pairs, its standard error from
// the variance between pairs. Infinite ends as in EloEstimate.
struct PairEstimate {
  long long pairs = 0;
  double score = 0.5;     // mean score per game; 0.5 with no pairs
  double variance = 0.0;  // per pair, of the pair's score per game (its score / 2)
  double elo = 0.0;
  double low = 0.0;  // ends of the 95% interval
  double high = 0.0;
  double margin = 0.0;  // half the interval's width; infinity when an end is infinite
};

// Normal interval score +- 1.96 sqrt(variance / pairs) mapped through elo_from_score. When
// every pair scored the same the variance says nothing: the ends are then the lowest and the
// highest mean score at which that pair score still has probability p with p^pairs = 0.05,
// the rest of the pairs' mass at 0 or at 2 (at 0 or 2 itself the game model's one-sided bound).
PairEstimate estimate_pairs(const Pentanomial& counts);

// What the SPRT weighs: wins and losses of single games, or pair scores.
enum class SprtModel { kBinomial, kPentanomial };

// "binomial" or "pentanomial", as the option and the records name it.
const char* sprt_model_name(SprtModel model);
bool sprt_model_from_name(const std::string& name, SprtModel& model);

struct SprtSettings {
  bool enabled = false;
  double elo0 = 0.0, elo1 = 10.0, alpha = 0.05, beta = 0.05;
  SprtModel model = SprtModel::kPentanomial;
};

enum class SprtDecision { kContinue, kAcceptH0, kAcceptH1 };

// The binomial model's log-likelihood ratio of H1 (elo1) to H0 (elo0).
double sprt_llr(const SprtSettings& settings, int wins, int losses);
// The pentanomial model's log-likelihood ratio, whatever settings.model says: the normal
// approximation N (mu1 - mu0) (2x - mu0 - mu1) / (2 var), x and var as in PairEstimate and
// mu_k = score_from_elo(elo_k). With zero variance and N > 0 the exact ratio of the five-point
// model's likelihoods, each at its maximum under its mean mu_k; 0 with no pairs.
double sprt_pair_llr(const SprtSettings& settings, const Pentanomial& counts);
// Whether the bounds are ones a test can run with; false with the reason in why.
bool sprt_bounds_ok(const SprtSettings& settings, std::string& why);
double sprt_lower_bound(const SprtSettings& settings);  // ln(beta / (1 - alpha))
double sprt_upper_bound(const SprtSettings& settings);  // ln((1 - beta) / alpha)
SprtDecision sprt_decide(const SprtSettings& settings, int wins, int losses);
// The decision for a log-likelihood ratio.
SprtDecision sprt_decision(const SprtSettings& settings, double llr);
// "H1 accepted", "H0 accepted" or "no decision".
const char* sprt_decision_name(SprtDecision decision);

// "12.3", "inf" or "-inf" with one decimal.
std::string format_elo(double value);
// "Elo difference: 12.3 +/- 45.6, LOS: 78.9 %"
std::string elo_line(int wins, int losses);
// "Ptnml(0-2): 3, 10, 25, 12, 4"
std::string pentanomial_line(const Pentanomial& counts);
// "Elo (pairs): 12.3 +/- 45.6, 95% interval [-33.3, 57.9], 54 pairs"
std::string pair_elo_line(const Pentanomial& counts);

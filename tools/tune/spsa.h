// SPSA over an engine's numeric options: the parameters, their schedules, the random stream
// of the perturbations and the update from a batch's score.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/support/splitmix64.h"

// One tuned option of the engine: `--NAME VALUE` on its command line.
struct TuneParam {
  std::string name;
  double start = 0.0;
  double min = 0.0;
  double max = 0.0;
  double c = 0.0;        // the perturbation at the first step, in the parameter's units
  bool integer = false;  // the engine gets the value rounded
};

// Parses "NAME=START,min=LO,max=HI,c=C[,int]". False with a message when a part is missing,
// not a number, or out of order (LO <= START <= HI, LO < HI, C > 0).
bool parse_param(const std::string& text, TuneParam& param, std::string& error);

struct SpsaSettings {
  int iterations = 0;
  double gain = 1.0;       // a_0, in units of each parameter's c squared
  double alpha = 0.602;    // a_k falls as (A + k + 1)^-alpha
  double gamma = 0.101;    // c_k falls as (k + 1)^-gamma
  double stability = 0.0;  // A
};

// The perturbation of a parameter at step k (from 0): c / (k + 1)^gamma.
double perturbation(const SpsaSettings& s, const TuneParam& p, int k);
// The gain at step k: gain ((A + 1) / (A + k + 1))^alpha, so that a_0 is the gain.
double step_gain(const SpsaSettings& s, int k);

// The value an engine gets for x: clamped to the bounds, and for an integer parameter rounded
// to the nearest integer within them.
double engine_value(const TuneParam& p, double x);
// "0.35", "16": the value as written on the engine's command line.
std::string format_value(const TuneParam& p, double x);

// The stream of the perturbations' signs: splitmix64, whose whole state is one number, so
// that a run saved after any step resumes with the same draws.
using TuneStream = SplitMix64;

// One step's perturbation: a sign (+1 or -1) per parameter, one draw each.
std::vector<int> draw_signs(TuneStream& stream, size_t count);

// The engines' values at step k: theta +- c_k delta, each clamped to its bounds (before
// rounding, which engine_value does).
std::vector<double> perturbed(const SpsaSettings& s, const std::vector<TuneParam>& params,
                              const std::vector<double>& theta, const std::vector<int>& signs,
                              int k, int direction);

// Theta after step k, given D = (wins of theta + c delta - wins of theta - c delta) / games:
// theta_i + a_k c_i^2 D delta_i / (2 c_k,i), clamped to the bounds.
std::vector<double> spsa_update(const SpsaSettings& s, const std::vector<TuneParam>& params,
                                const std::vector<double>& theta, const std::vector<int>& signs,
                                int k, double difference);

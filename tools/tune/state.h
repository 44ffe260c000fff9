// A tuning run's progress: the settings it was started with, theta, the step, the random
// stream's state and every batch's result; saved whole after every step.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tune/options.h"

struct BatchResult {
  int step = 0;               // from 1
  std::vector<int> signs;     // delta
  uint64_t seed = 0;          // the referee's --seed, when the step needs one
  std::vector<double> plus;   // theta + c_k delta, clamped (before rounding)
  std::vector<double> minus;  // theta - c_k delta
  int plusWins = 0;
  int minusWins = 0;
  int noResult = 0;           // games without result
  std::vector<double> theta;  // after the step
};

struct TuneState {
  std::string settings;  // the settings that fix the trajectory, as canonical JSON
  int step = 0;          // steps done
  std::vector<double> theta;
  uint64_t stream = 0;  // TuneStream's state after the steps done
  std::vector<BatchResult> batches;

  long long games() const;
};

// The settings a run is known by: everything that changes its trajectory (the engine, the
// parameters, the schedules, the batch size, the referee's limits, the seed), not how or
// where its games are played.
std::string settings_json(const TuneOptions& options);
// The first difference of two settings texts, as "--iterations is 100 in the state file, 50
// here"; "" when they are the same.
std::string settings_difference(const std::string& saved, const std::string& given);

// A run not started yet.
TuneState initial_state(const TuneOptions& options);

// Writes the state beside path and renames it over path. False with a message.
bool save_state(const std::string& path, const TuneState& state, std::string& error);
// Reads a saved state. False with a message when the file is not one, or holds a state that
// contradicts itself (a step count that is not the batches', values of another size).
bool load_state(const std::string& path, TuneState& state, std::string& error);

// Writes text to path through a file beside it and a rename, so that a reader never sees half.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error);

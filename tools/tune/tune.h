// A tuning run: the steps, each a batch of games refereed in process or as shards through a
// launcher, with the state and the report saved after each.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tune/options.h"
#include "tools/tune/state.h"

constexpr int kTuneWriteFailed = 3;
constexpr int kTuneBatchFailed = 4;

// The games of one step, counted: the first engine's values are theta + c_k delta.
struct BatchCount {
  int plusWins = 0;
  int minusWins = 0;
  int noResult = 0;
};

// The bt-referee arguments of one step's batch (without the program's name, results and
// shard), for the engines at the given values.
// seed is the step's seed of the openings' shuffle and of {seed}, when uses_batch_seed.
std::vector<std::string> batch_arguments(const TuneOptions& options,
                                         const std::vector<double>& plus,
                                         const std::vector<double>& minus, uint64_t seed);

// The script that plays shard K (its argument) of a step's batch in its working directory.
std::string shard_script(const TuneOptions& options, const std::string& referee, int step,
                         const std::vector<std::string>& arguments);

// Runs the steps not yet done, printing a line per step on out. Returns the exit status.
int run_tune(const TuneOptions& options, FILE* out);

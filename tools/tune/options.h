// bt-tune's command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/referee/settings.h"
#include "tools/tune/spsa.h"

struct TuneOptions {
  std::string engine;  // the engine's command, with {name} and {params} or {PARAM}
  std::vector<TuneParam> params;
  SpsaSettings spsa;
  bool stabilityGiven = false;  // else A is a tenth of the iterations
  int pairsPerStep = 2;
  int concurrency = 1;
  // The referee's settings of each game; the tuner sets the move time and the ply cap.
  GameSettings game;
  uint64_t seed = 1;  // of the perturbations' stream
  std::string stateFile = "tune.json";
  std::string batchDir;  // "" for STATE.batches
  std::string reportFile;
  int shards = 1;
  std::string batchCommand;  // with shards: the launcher of a batch's shard scripts
  std::string referee;       // bt-referee for the shard scripts; "" for the one beside bt-tune
  std::string openingsFile;  // "" for none; else made absolute, for the shard scripts
  // The openings the steps read: openingsFile, or the copy of what a FIFO or a device gave at
  // the start ("" for openingsFile).
  std::string openingsRead;
};

// Replaces every `from` in text by `to`, left to right, never inside what it put in.
void replace_all(std::string& text, const std::string& from, const std::string& to);

// Whether each step needs a seed for its referee: for the shuffle of the openings, or for
// {seed} in the engine's command.
bool uses_batch_seed(const TuneOptions& options);

// Parses argv. Returns -1 to go on, else the status to exit with (0 after --help or
// --version, 2 for a bad command line, with the message on err).
int parse_tune_options(int argc, const char* const* argv, TuneOptions& options, FILE* out,
                       FILE* err);

// STATE.batches, the batch directory of a run whose --batch-dir is not given; when that name
// would pass the file system's limit, the state's name is cut and a digest of it added.
std::string default_batch_dir(const std::string& state);

// The engine's command at the given values: {params} becomes "--NAME VALUE ..." and {NAME}
// the parameter's value; {name} is left for the referee.
std::string engine_command(const TuneOptions& options, const std::vector<double>& values);

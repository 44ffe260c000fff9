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

// Whether a state read back can be the progress of a run of these options (its settings
// already the same): as many values as parameters, every value within its bounds, no more
// steps than the iterations, and each step's wins and games without result adding up to the
// games of a step. "" when it fits, else the first fault.
std::string state_misfit(const TuneOptions& options, const TuneState& state);

// The state as the file holds it: JSON, the texts of outside words (the engine's command, the
// openings' path) escaped (escape_bytes), so that any byte they hold is kept.
std::string state_text(const TuneState& state);
// Reads what state_text wrote. False with "'PATH' is not a bt-tune state file: why" when the
// text is not one, or holds a state that contradicts itself (a step count that is not the
// batches', values of another size).
bool parse_state(const std::string& text, const std::string& path, TuneState& state,
                 std::string& error);

// Writes the state as write_output writes an output. False with a message.
bool save_state(const std::string& path, const TuneState& state, std::string& error);
// Reads a saved state under the state file's limit. False with a message.
bool load_state(const std::string& path, TuneState& state, std::string& error);

// The state file of one run, locked (lock_file) from its reading to the end of the run, so
// that a second run on the same file is refused. A regular file is rewritten whole by rename
// and the new file locked at once; a FIFO or a character device is written into, unlocked.
class StateFile {
 public:
  StateFile() = default;
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // Locks and reads path, under the state file's limit. found is false when nothing is there
  // or the file is empty: a new run, locked from its first save. False with a message: the
  // file is in use by another run, of a kind refused, past the limit, unreadable, interrupted
  // (read_interrupted) or not a state.
  bool open(const std::string& path, TuneState& state, bool& found, std::string& error);
  // Writes the state whole and keeps the file locked. False with a message; the last state
  // written stays.
  bool save(const TuneState& state, std::string& error);
  // Takes back the first save of a new run refused before its first step: the file made is
  // removed (an empty file found is left empty).
  void discard_new();

 private:
  std::string path_;
  int fd_ = -1;           // open on the file, holding its lock
  bool stream_ = false;   // a FIFO or a character device
  bool existed_ = false;  // something was at the path when it was opened
  bool fresh_ = false;    // a new run, not saved yet
  bool made_ = false;     // the first save of a new run made the file
};

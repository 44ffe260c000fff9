// The tuning run.
#include "tools/tune/tune.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tools/output.h"
#include "tools/referee/game.h"
#include "tools/referee/match.h"
#include "tools/referee/options.h"
#include "tools/referee/results.h"
#include "tools/tune/report.h"

namespace {

// Runs the tuning loop: each step perturbs theta, has the two engines play a batch, updates theta
// from the wins and saves the state. Run holds the state and the directory lock. Its run method
// checks the options, loads or creates the state, then plays batches either inside this process or
// through a launched command that works from a generated script. Both ways build the referee's
// options from batch_arguments and fill a BatchCount from the result files. A step counts only
// once its batch is complete; until then the saved state does not change, so a restart repeats the
// same step and continues its games.
std::string step_name(int step) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "step-%06d", step);
  return buffer;
}

// Inside single quotes the shell leaves everything alone but the quote itself, which is written by
// closing, escaping and reopening: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& word) {
  std::string out = "'";
  for (char ch : word) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// Digits enough to read back the same double.
std::string exact(double x) {
  char buffer[40];
  snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A missing file gives -1, so a caller testing for more than 0 treats missing and empty alike.
long long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// bt-referee beside the running program.
std::string referee_beside_self() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // Without /proc the bare name is returned, which the script's exec looks up in PATH.
  if (n <= 0) return "bt-referee";
  std::string self(path, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return self.substr(0, slash + 1) + "bt-referee";
}

// The referee's options for a batch; false with the referee's message.
bool referee_options(const std::vector<std::string>& arguments, RefereeOptions& options,
                     std::string& error) {
  // The parser takes arguments as main does, with the program's name first. The pointers refer to
  // the caller's strings, which must stay unchanged during the call.
  std::vector<const char*> argv = {"bt-referee"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  return parse_referee_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

BatchCount count_games(const std::vector<GameRecord>& games) {
  BatchCount c;
  for (const GameRecord& r : games) {
    // Tested first because a negative winner cannot index names.
    if (r.winner < 0) {
      c.noResult++;
    } else if (r.names[r.winner] == "plus") {
      c.plusWins++;
    } else {
      c.minusWins++;
    }
  }
  return c;
}

// One tuning run, used once. It keeps a reference to the options, which must outlive it, and owns
// the lock's descriptor, so it cannot be copied: two copies would close the same descriptor.
class Run {
 public:
  Run(const TuneOptions& o, FILE* out) : o_(o), out_(out) {}
  ~Run() {
    // Closing the descriptor releases the lock on the batch directory.
    if (lockFd_ >= 0) close(lockFd_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  int run();

 private:
  // Hands the status back so that a caller can report and return in one statement.
  int fail(int status, const std::string& message) {
    fprintf(stderr, "bt-tune: %s\n", message.c_str());
    fflush(stderr);
    return status;
  }
  // Plays the step's batch, or what is left of it; -1 when it is counted, else the status.
  int playInProcess(const std::string& dir, const std::vector<std::string>& arguments,
                    BatchCount& count);
  int playShards(const std::string& dir, int step, const std::vector<std::string>& arguments,
                 BatchCount& count);
  bool writeReport(std::string& error);

  const TuneOptions& o_;
  FILE* out_;
  TuneState state_;
  int lockFd_ = -1;
};

bool Run::writeReport(std::string& error) {
  // No report file means no report was asked for, which counts as success.
  if (o_.reportFile.empty()) return true;
  return write_file_atomically(o_.reportFile, tune_report(o_, state_), error);
}

// Plays the batch with the referee's own code, then reads the results file back. The count comes
// from the file, so it includes games played before an interruption.
int Run::playInProcess(const std::string& dir, const std::vector<std::string>& base,
                       BatchCount& count) {
  const std::string results = dir + "/results.jsonl";
  std::vector<std::string> arguments = base;
  arguments.insert(arguments.end(), {"--results", results, "--stderr-dir", o_.batchDir + "/logs"});
  // A batch stopped half-way keeps its games: the same engines play only the missing ones.
  if (file_size(results) > 0) arguments.insert(arguments.end(), {"--resume", results});
  RefereeOptions options;
  std::string error;
  if (!referee_options(arguments, options, error)) return fail(2, "the batch: " + error);
  const std::string outputPath = dir + "/output.txt";
  // Append mode keeps the output of an earlier, interrupted attempt, and the e flag closes the
  // file in any program started from here.
  FILE* output = fopen(outputPath.c_str(), "ae");
  if (output == nullptr) {
    return fail(kTuneWriteFailed, "cannot write '" + outputPath + "': " + strerror(errno));
  }
  const int status = run_referee(options, output);
  fclose(output);
  // 128 and above means a signal. It is returned without a message because run() prints one for
  // both ways of playing.
  if (status >= 128) return status;
  if (status != 0) {
    return fail(status == kExitWriteFailed ? kTuneWriteFailed : kTuneBatchFailed,
                "the batch in " + dir + " stopped with the referee's status " +
                    std::to_string(status) + " (its output: " + outputPath + ")");
  }
  std::vector<GameRecord> games;
  if (!read_records(results, match_identity(options), options.games, 1, 1, games, error)) {
    return fail(kTuneBatchFailed, error);
  }
  // A batch short of games would give a difference measured on fewer games than the settings
  // promise, so it is refused even though the referee ended well.
  if (static_cast<int>(games.size()) != options.games) {
    return fail(kTuneBatchFailed, results + " holds " + std::to_string(games.size()) + " of " +
                                      std::to_string(options.games) + " games");
  }
  count = count_games(games);
  return -1;
}

// Writes the script, runs the batch command in the step's directory, waits for it, and merges the
// shard files it leaves. The command may start the shards in any way, as long as it returns after
// all of them have finished.
int Run::playShards(const std::string& dir, int step, const std::vector<std::string>& arguments,
                    BatchCount& count) {
  const std::string referee = o_.referee.empty() ? referee_beside_self() : o_.referee;
  std::string error;
  if (!write_file_atomically(dir + "/batch.sh", shard_script(o_, referee, step, arguments),
                             error)) {
    return fail(kTuneWriteFailed, error);
  }
  std::string command = o_.batchCommand;
  replace_all(command, "{shards}", std::to_string(o_.shards));
  char* absolute = realpath(dir.c_str(), nullptr);
  // The path is made absolute because the child changes directory, after which a relative one
  // would point elsewhere. It is put in last, so a directory name containing "{shards}" is not
  // itself replaced. If realpath fails, the path is used as given.
  replace_all(command, "{dir}", shell_quote(absolute != nullptr ? absolute : dir));
  free(absolute);
  const pid_t pid = fork();
  if (pid < 0)
    return fail(kTuneBatchFailed,
                std::string("cannot start the batch command: ") + strerror(errno));
  if (pid == 0) {
    // A group of its own, so that a stop ends the launcher and whatever it started.
    setpgid(0, 0);
    // _exit rather than exit, so that the child does not flush its copy of the parent's buffered
    // output a second time. 127 is the shell's own status for a command it cannot find.
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Done in the parent as well as the child, since either may run first: the group then exists
  // before the parent could signal it.
  setpgid(pid, pid);
  int status = 0;
  for (;;) {
    // Polling instead of blocking lets the loop look at the interrupt flag every 20 milliseconds.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return fail(kTuneBatchFailed, "lost the batch command");
    const int sig = referee_interrupt.load();
    if (sig != 0) {
      // A negative pid signals the whole group. The wait that follows reaps the shell, so no
      // zombie is left.
      kill(-pid, SIGTERM);
      waitpid(pid, &status, 0);
      // Follows the shell's convention, so SIGINT, number 2, gives 130; run() subtracts 128 to
      // name the signal.
      return 128 + sig;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(kTuneBatchFailed,
                "the batch command of step " + std::to_string(step) + " failed (" +
                    (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))) +
                    "); run bt-tune again to resume the batch");
  }
  std::vector<std::string> files;
  for (int k = 1; k <= o_.shards; k++) {
    // The names must match those in shard_script: shard 2 of 4 is results-2-of-4.jsonl.
    files.push_back(dir + "/results-" + std::to_string(k) + "-of-" + std::to_string(o_.shards) +
                    ".jsonl");
    if (!file_exists(files.back())) {
      return fail(kTuneBatchFailed, "the batch command left no " + files.back());
    }
  }
  MatchResults results;
  if (!load_results(files, results, error)) return fail(kTuneBatchFailed, error);
  RefereeOptions options;
  if (!referee_options(arguments, options, error)) return fail(2, "the batch: " + error);
  // The directory may hold files from another run, so their match is compared with the one these
  // arguments describe before any game is counted.
  const std::string difference = match_difference(results.match, match_identity(options));
  if (!difference.empty()) {
    return fail(kTuneBatchFailed, "the shards in " + dir + " are of another batch: " + difference);
  }
  const auto missing = missing_games(results);
  // A zero status from the launcher does not prove that every shard finished, so the games are
  // counted and gaps looked for.
  if (static_cast<int>(results.games.size()) != options.games || !missing.empty()) {
    return fail(kTuneBatchFailed, "the shards in " + dir + " hold " +
                                      std::to_string(results.games.size()) + " of " +
                                      std::to_string(options.games) +
                                      " games; run bt-tune again to resume the batch");
  }
  count = count_games(results.games);
  return -1;
}

// Goes from the cheapest checks to the costliest work: options, directory, lock, state, report,
// then the steps. It returns 0 on success, 128 plus the signal when stopped, and another status on
// failure.
int Run::run() {
  std::string error;
  // The engine's program is checked before anything is written.
  {
    RefereeOptions check;
    std::vector<double> start;
    for (const TuneParam& p : o_.params) start.push_back(p.start);
    // Both engines get the start values and a seed of 1 here, just to let the referee's parser
    // judge the commands; nothing is played.
    if (!referee_options(batch_arguments(o_, start, start, 1), check, error)) {
      return fail(2, "--engine: " + error);
    }
  }
  if (!make_dirs(o_.batchDir, error)) return fail(2, "--batch-dir: " + error);
  // One run per batch directory: a second would play the same batches.
  lockFd_ = open(o_.batchDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // LOCK_NB refuses at once instead of waiting for the other run. The descriptor stays open as
  // long as this Run, and O_CLOEXEC keeps the launched shell from holding the lock after it.
  if (lockFd_ >= 0 && flock(lockFd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return fail(2, "'" + o_.batchDir + "' is in use by another bt-tune");
  }
  const std::string settings = settings_json(o_);
  if (file_exists(o_.stateFile)) {
    if (!load_state(o_.stateFile, state_, error)) return fail(2, "--state: " + error);
    const std::string difference = settings_difference(state_.settings, settings);
    if (!difference.empty()) {
      return fail(2, "--state: '" + o_.stateFile + "' is a run with other settings: " + difference +
                         "; resume it with its own settings, or start another "
                         "run with another --state");
    }
    // load_state has compared the batches with theta, but it cannot know how many parameters or
    // steps the options ask for.
    if (state_.theta.size() != o_.params.size() || state_.step > o_.spsa.iterations) {
      return fail(2, "--state: '" + o_.stateFile + "' does not fit its settings");
    }
    fprintf(out_, "Resumed step %d of %d from %s\n", state_.step, o_.spsa.iterations,
            o_.stateFile.c_str());
  } else {
    state_ = initial_state(o_);
    // Written at once, so that an unwritable state stops the run before its first game.
    if (!save_state(o_.stateFile, state_, error)) return fail(2, "--state: " + error);
  }
  // An unwritable report stops the run here, before any game. Once steps are being played, a
  // failed report is only remembered for the exit status.
  if (!writeReport(error)) return fail(2, "--report: " + error);
  bool reportFailed = false;

  // A state that already has all its steps skips the loop, so running again just prints the final
  // values.
  while (state_.step < o_.spsa.iterations) {
    if (referee_interrupt.load() != 0) return 128 + referee_interrupt.load();
    const int k = state_.step;
    // A copy of the stream is advanced, and state_ gets it back after the batch is counted. A step
    // that is stopped is therefore drawn again with the same signs and seed, which makes its
    // arguments match the games already on disk.
    TuneStream stream(state_.stream);
    BatchResult b;
    b.step = k + 1;
    b.signs = draw_signs(stream, o_.params.size());
    // Drawn only when used, so that a run without openings or {seed} keeps its draws.
    if (uses_batch_seed(o_)) b.seed = stream.next();
    b.plus = perturbed(o_.spsa, o_.params, state_.theta, b.signs, k, +1);
    b.minus = perturbed(o_.spsa, o_.params, state_.theta, b.signs, k, -1);
    const std::string dir = o_.batchDir + "/" + step_name(b.step);
    if (!make_dirs(dir, error)) return fail(kTuneWriteFailed, error);
    const std::vector<std::string> arguments = batch_arguments(o_, b.plus, b.minus, b.seed);
    BatchCount count;
    // Both return -1 for a counted batch, so 0 or more ends the run: 128 and up for a signal,
    // below that an error already reported.
    const int status = o_.batchCommand.empty() ? playInProcess(dir, arguments, count)
                                               : playShards(dir, b.step, arguments, count);
    if (status >= 128) {
      fprintf(stderr,
              "bt-tune: stopped by signal %d during step %d, which is not taken; its games are "
              "kept for the next run\n",
              status - 128, b.step);
      return status;
    }
    if (status >= 0) return status;
    b.plusWins = count.plusWins;
    b.minusWins = count.minusWins;
    b.noResult = count.noResult;
    const int games = count.plusWins + count.minusWins + count.noResult;
    // Games without a result stay in the divisor and weaken the signal: 22 wins to 16 with 2 of
    // them gives 6 / 40 = 0.15. With no games the difference is 0 and theta stays.
    const double difference = games > 0 ? double(count.plusWins - count.minusWins) / games : 0.0;
    b.theta = spsa_update(o_.spsa, o_.params, state_.theta, b.signs, k, difference);
    // These four changes belong together: load_state refuses a file whose step is not the number
    // of batches or whose theta is not the last batch's.
    state_.batches.push_back(b);
    state_.theta = b.theta;
    state_.stream = stream.state();
    state_.step++;
    // Saved before the step is announced, so a step that has been printed is not played again
    // after a crash.
    if (!save_state(o_.stateFile, state_, error)) return fail(kTuneWriteFailed, error);
    std::string line = "Step " + std::to_string(state_.step) + " of " +
                       std::to_string(o_.spsa.iterations) + ": plus " +
                       std::to_string(count.plusWins) + " - " + std::to_string(count.minusWins) +
                       " minus;";
    for (size_t i = 0; i < o_.params.size(); i++) {
      char value[40];
      snprintf(value, sizeof value, "%.6g", state_.theta[i]);
      line += " " + o_.params[i].name + " " + value;
    }
    fprintf(out_, "%s\n", line.c_str());
    fflush(out_);
    if (!writeReport(error)) {
      fprintf(stderr, "bt-tune: --report: %s\n", error.c_str());
      reportFailed = true;
    }
  }
  std::string final = "Tuned after " + std::to_string(state_.games()) + " games:";
  for (size_t i = 0; i < o_.params.size(); i++) {
    // Written as options of the engine, ready for its command line, with integer parameters
    // rounded.
    final += " --" + o_.params[i].name + " " + format_value(o_.params[i], state_.theta[i]);
  }
  fprintf(out_, "%s\n", final.c_str());
  // Output is buffered, so a full disk may show only at this flush.
  if (fflush(out_) != 0) return kTuneWriteFailed;
  return reportFailed ? kTuneWriteFailed : 0;
}

}  // namespace

std::vector<std::string> batch_arguments(const TuneOptions& o, const std::vector<double>& plus,
                                         const std::vector<double>& minus, uint64_t seed) {
  // Has to depend on nothing but its parameters, since a resumed step must produce the same match.
  // Two games are asked for per pair, so 10 pairs make 20 games. The move time is written with all
  // its digits so that the referee reads back the same double.
  std::vector<std::string> arguments = {"--games",
                                        std::to_string(2 * o.pairsPerStep),
                                        "--concurrency",
                                        std::to_string(o.concurrency),
                                        "--move-time",
                                        exact(o.moveTime),
                                        "--max-plies",
                                        std::to_string(o.maxPlies),
                                        "--rating-interval",
                                        "0",
                                        "--engine",
                                        "name=plus",
                                        "cmd=" + engine_command(o, plus),
                                        "--engine",
                                        "name=minus",
                                        "cmd=" + engine_command(o, minus)};
  if (!o.openingsFile.empty()) {
    arguments.insert(arguments.end(), {"--openings", o.openingsFile, "--opening-order", "random"});
  }
  // Without openings or a seed placeholder the seed is left out, as run() has then drawn none.
  if (uses_batch_seed(o)) arguments.insert(arguments.end(), {"--seed", std::to_string(seed)});
  return arguments;
}

// Builds the script that plays one shard. For K = 2 of 4 it runs the referee with --shard 2/4 and
// --results results-2-of-4.jsonl, followed by the batch's own arguments.
std::string shard_script(const TuneOptions& o, const std::string& referee, int step,
                         const std::vector<std::string>& arguments) {
  const std::string n = std::to_string(o.shards);
  std::string s = "#!/bin/sh\n# Step " + std::to_string(step) +
                  " of a bt-tune run: sh batch.sh K plays shard K of " + n +
                  " of the step's games\n# into results-K-of-" + n +
                  ".jsonl here; run again, it resumes.\n";
  // Must come before the set line, which replaces $1 with --shard.
  s += "results=results-$1-of-" + n + ".jsonl\n";
  s += "set -- --shard \"$1/" + n + "\" --results \"$results\"\n";
  // Resumes only from a file that has something in it, the same rule playInProcess follows.
  s += "[ -s \"$results\" ] && set -- \"$@\" --resume \"$results\"\n";
  // exec puts the referee in the shell's place, so signals reach it directly and its status
  // becomes the script's.
  s += "exec " + shell_quote(referee) + " \"$@\"";
  for (const std::string& a : arguments) s += " " + shell_quote(a);
  return s + "\n";
}

int run_tune(const TuneOptions& options, FILE* out) {
  // The lock lasts as long as this object, so it is released on every way out.
  Run run(options, out);
  return run.run();
}

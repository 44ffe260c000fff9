// The tuning run.
#include "tools/tune/tune.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "tools/referee/game.h"
#include "tools/referee/match.h"
#include "tools/referee/options.h"
#include "tools/referee/results.h"
#include "tools/support/output.h"
#include "tools/tune/batch_command.h"
#include "tools/tune/report.h"
#include "utils/files.h"

namespace {

// An engine's standard error, of which the first line is quoted when a step fails.
constexpr ReadLimit kEngineLogLimit{"engine's standard error", 0, 4 << 10};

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

std::string real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  const std::string out = resolved != nullptr ? resolved : "";
  free(resolved);
  return out;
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

// Whether path lies in a step's directory of the batch directory, among the files the steps
// write (results, scripts, logs), through links.
bool inside_step_dir(const std::string& path, const std::string& batchDir) {
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string at = real_path(parent), batches = real_path(batchDir);
  if (at.empty() || batches.empty()) return false;
  const std::string prefix = (batches == "/" ? "" : batches) + "/step-";
  return at.compare(0, prefix.size(), prefix) == 0;
}

// Whether make_dirs can make dir: each part of it that exists is a directory. Makes nothing.
bool batch_dir_usable(const std::string& dir, std::string& error) {
  std::string at = dir;
  while (!at.empty()) {
    struct stat st;
    if (stat(at.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return true;
      error = quoted_text(at) + " is not a directory";
      return false;
    }
    if (errno != ENOENT) {
      error = quoted_text(at) + ": " + strerror(errno);
      return false;
    }
    while (!at.empty() && at.back() == '/') at.pop_back();
    const size_t slash = at.rfind('/');
    at = slash == std::string::npos ? "" : at.substr(0, slash);
  }
  return true;
}

// The first line of an engine's standard error, escaped; "" when there is none to read.
std::string first_line(const std::string& path) {
  // Only a file the referee wrote: a FIFO put there would wait for a writer.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  InputFile in;
  std::string line, error;
  if (!in.open(path, kEngineLogLimit, error) ||
      in.next_line(line, error) != InputFile::Line::kLine) {
    return "";
  }
  return escape_bytes(line);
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

// The environment of the launcher: the caller's, with the step's directory in BT_TUNE_DIR.
std::vector<std::string> launcher_environment(const std::string& dir) {
  const std::string prefix = std::string(kBatchDirVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++) {
    if (strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
  }
  env.push_back(prefix + dir);
  return env;
}

class Run {
 public:
  Run(const TuneOptions& o, FILE* out) : o_(o), out_(out) {}
  ~Run() {
    if (lockFd_ >= 0) close(lockFd_);
    if (openingsFd_ >= 0) close(openingsFd_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  int run();

 private:
  int fail(int status, const std::string& message) {
    fprintf(stderr, "bt-tune: %s\n", message.c_str());
    fflush(stderr);
    return status;
  }
  // A read that a stop cut short is the stop (status 128 + its signal), not a failure.
  int stoppedOr(int status, const std::string& message) {
    const int sig = referee_interrupt.load();
    return fail(sig != 0 ? 128 + sig : status, message);
  }
  // The phases of run: each gives -1 to go on, or the status to exit with after its message.
  // Every check that needs no file made: the engine, the run's files, the batch directory.
  int check();
  // The batch directory locked when it exists, and the state read, or made and written.
  int openState();
  // The first report, the batch directory and its lock, the openings' copy; a new run
  // refused here takes its state back.
  int prepareOutputs();
  // Plays the next step and takes it into the state; reportFailed is set when the report
  // could not be rewritten after it.
  int takeStep(bool& reportFailed);
  // The line of a step just taken.
  void printStep(const BatchCount& count);
  // The tuned values, once every step is taken.
  int finish(bool reportFailed);
  // Plays the step's batch, or what is left of it; -1 when its games are read, else the status.
  int playInProcess(const std::string& dir, const std::vector<std::string>& arguments,
                    std::vector<GameRecord>& games);
  int playShards(const std::string& dir, int step, const std::vector<std::string>& arguments,
                 std::vector<GameRecord>& games);
  // A step none of whose games was played out (each lost by a fault or aborted) measures
  // nothing: the engine refused its options, or cannot play. "" for any other step.
  std::string unplayed(int step, const std::vector<GameRecord>& games, const std::string& logs);
  // A FIFO or a device gives its openings once: they are read here, under the limit, for the
  // checks, and copied into the batch directory (copyOpenings) for the steps.
  int readOpenings();
  bool copyOpenings(std::string& error);
  std::string openingsCopy() const { return o_.batchDir + "/openings.txt"; }
  bool lockBatchDir(std::string& error);
  bool writeReport(std::string& error);

  TuneOptions o_;
  FILE* out_;
  TuneState state_;
  StateFile stateFile_;
  int lockFd_ = -1;
  std::string openings_;  // what a FIFO or a device gave
  int openingsFd_ = -1;   // holds it, in memory, until the copy is made
};

int Run::readOpenings() {
  struct stat st;
  if (o_.openingsFile.empty() || stat(o_.openingsFile.c_str(), &st) != 0 || S_ISREG(st.st_mode) ||
      S_ISDIR(st.st_mode)) {
    return -1;
  }
  std::string error;
  if (!read_file(o_.openingsFile, kOpeningsLimit, openings_, error)) {
    return stoppedOr(2, "--openings: " + error);
  }
  // The checks read a file of no name: nothing is made before they pass.
  openingsFd_ = memfd_create("openings", MFD_CLOEXEC);
  if (openingsFd_ < 0 || !write_all(openingsFd_, openings_)) {
    return fail(2, std::string("--openings: cannot keep the openings: ") + strerror(errno));
  }
  o_.openingsRead = "/proc/self/fd/" + std::to_string(openingsFd_);
  return -1;
}

bool Run::copyOpenings(std::string& error) {
  if (openingsFd_ < 0) return true;
  if (!write_output(openingsCopy(), openings_, error, "the openings' copy")) return false;
  const std::string absolute = real_path(openingsCopy());
  o_.openingsRead = absolute.empty() ? openingsCopy() : absolute;
  close(openingsFd_);
  openingsFd_ = -1;
  return true;
}

bool Run::writeReport(std::string& error) {
  if (o_.reportFile.empty()) return true;
  return write_output(o_.reportFile, tune_report(o_, state_), error, "the report");
}

bool Run::lockBatchDir(std::string& error) {
  lockFd_ = open(o_.batchDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd_ < 0) {
    error = quoted_text(o_.batchDir) + ": " + strerror(errno);
    return false;
  }
  return lock_file(lockFd_, o_.batchDir, "batch directory", error);
}

int Run::check() {
  std::string error;
  {
    RefereeOptions options;
    std::vector<double> start;
    for (const TuneParam& p : o_.params) start.push_back(p.start);
    if (!referee_options(batch_arguments(o_, start, start, 1), options, error)) {
      return fail(2, "--engine: " + error);
    }
  }
  // The state is read before it is written: a directory is refused as an input is.
  struct stat st;
  if (stat(o_.stateFile.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return fail(2, "--state: " + quoted_text(o_.stateFile) + ": is a directory, not a state file");
  }
  RunFiles files;
  files.output("--state", o_.stateFile);
  files.output("--report", o_.reportFile);
  files.input("--openings", o_.openingsFile);
  if (openingsFd_ >= 0) files.output("--batch-dir", openingsCopy());
  if (!files.check(error)) return fail(2, error);
  const std::pair<const char*, std::string> paths[] = {
      {"--state", o_.stateFile}, {"--report", o_.reportFile}, {"--openings", o_.openingsFile}};
  for (const auto& p : paths) {
    if (!p.second.empty() && inside_step_dir(p.second, o_.batchDir)) {
      return fail(2, std::string(p.first) + ": " + quoted_text(p.second) +
                         " is in a step's directory of the batch directory " +
                         quoted_text(o_.batchDir) +
                         ", among the files the steps write: give it "
                         "another place");
    }
  }
  if (!batch_dir_usable(o_.batchDir, error)) return fail(2, "--batch-dir: " + error);
  return -1;
}

int Run::playInProcess(const std::string& dir, const std::vector<std::string>& base,
                       std::vector<GameRecord>& games) {
  const std::string results = dir + "/results.jsonl";
  std::vector<std::string> arguments = base;
  arguments.insert(arguments.end(), {"--results", results, "--stderr-dir", dir + "/logs"});
  // A batch stopped half-way keeps its games: the same engines play only the missing ones.
  if (file_size(results) > 0) arguments.insert(arguments.end(), {"--resume", results});
  RefereeOptions options;
  std::string error;
  if (!referee_options(arguments, options, error)) return fail(2, "the batch: " + error);
  const std::string outputPath = dir + "/output.txt";
  const int fd = open_append_no_follow(outputPath);
  FILE* output = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (output == nullptr) {
    const std::string why = strerror(errno);
    if (fd >= 0) close(fd);
    return fail(kTuneWriteFailed, "cannot write " + quoted_text(outputPath) + ": " + why);
  }
  const int status = run_referee(options, output);
  fclose(output);
  if (status >= 128) return status;
  if (status != 0) {
    return fail(status == kExitWriteFailed ? kTuneWriteFailed : kTuneBatchFailed,
                "the batch in " + quoted_text(dir) + " stopped with the referee's status " +
                    std::to_string(status) + " (its output: " + quoted_text(outputPath) + ")");
  }
  if (!read_records(results, match_identity(options), options.games, 1, 1, games, error)) {
    return stoppedOr(kTuneBatchFailed, error);
  }
  if (static_cast<int>(games.size()) != options.games) {
    return fail(kTuneBatchFailed, quoted_text(results) + " holds " + std::to_string(games.size()) +
                                      " of " + std::to_string(options.games) + " games");
  }
  return -1;
}

int Run::playShards(const std::string& dir, int step, const std::vector<std::string>& arguments,
                    std::vector<GameRecord>& games) {
  const std::string referee = o_.referee.empty() ? referee_beside_self() : o_.referee;
  std::string error;
  if (!write_output(dir + "/batch.sh", shard_script(o_, referee, step, arguments), error,
                    "the shard script")) {
    return fail(kTuneWriteFailed, error);
  }
  // The directory reaches the launcher through its environment, never as shell text.
  const std::string command = batch_command_text(o_.batchCommand, o_.shards);
  const std::string absolute = real_path(dir);
  const std::vector<std::string> environment =
      launcher_environment(absolute.empty() ? dir : absolute);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  const pid_t pid = fork();
  if (pid < 0)
    return fail(kTuneBatchFailed,
                std::string("cannot start the batch command: ") + strerror(errno));
  if (pid == 0) {
    // A group of its own, so that a stop ends the launcher and whatever it started.
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return fail(kTuneBatchFailed, "lost the batch command");
    const int sig = referee_interrupt.load();
    if (sig != 0) {
      kill(-pid, SIGTERM);
      waitpid(pid, &status, 0);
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
    files.push_back(dir + "/results-" + std::to_string(k) + "-of-" + std::to_string(o_.shards) +
                    ".jsonl");
    if (!file_exists(files.back())) {
      return fail(kTuneBatchFailed, "the batch command left no " + quoted_text(files.back()));
    }
  }
  MatchResults results;
  if (!load_results(files, results, error)) return stoppedOr(kTuneBatchFailed, error);
  RefereeOptions options;
  if (!referee_options(arguments, options, error)) return fail(2, "the batch: " + error);
  const std::string difference = match_difference(results.match, match_identity(options));
  if (!difference.empty()) {
    return fail(kTuneBatchFailed,
                "the shards in " + quoted_text(dir) + " are of another batch: " + difference);
  }
  const auto missing = missing_games(results);
  if (static_cast<int>(results.games.size()) != options.games || !missing.empty()) {
    return fail(kTuneBatchFailed, "the shards in " + quoted_text(dir) + " hold " +
                                      std::to_string(results.games.size()) + " of " +
                                      std::to_string(options.games) +
                                      " games; run bt-tune again to resume the batch");
  }
  games = results.games;
  return -1;
}

std::string Run::unplayed(int step, const std::vector<GameRecord>& games, const std::string& logs) {
  for (const GameRecord& r : games) {
    if (r.termination != Termination::kAborted && !is_forfeit(r.termination)) return "";
  }
  if (games.empty()) return "";
  const GameRecord& first = games.front();
  std::string message = "step " + std::to_string(step) + ": no game was played out (game " +
                        std::to_string(first.game) + ": " + first.reason() + ")";
  // The engine says why in its standard error: the loser's, or either of an aborted game.
  const std::vector<int> seats =
      first.winner >= 0 ? std::vector<int>{1 - first.winner} : std::vector<int>{0, 1};
  for (int seat : seats) {
    const std::string log = stderr_path(logs, first.game, first.names[seat], seat);
    const std::string line = first_line(log);
    if (!line.empty()) {
      message +=
          "; " + escape_bytes(first.names[seat]) + " wrote to " + quoted_text(log) + ": " + line;
    }
  }
  return message + "; the step is not taken";
}

int Run::openState() {
  std::string error;
  // One run per batch directory: a second would play the same batches.
  if (file_exists(o_.batchDir) && !lockBatchDir(error)) return fail(2, "--batch-dir: " + error);
  bool found = false;
  if (!stateFile_.open(o_.stateFile, state_, found, error)) {
    return stoppedOr(2, "--state: " + error);
  }
  if (!found) {
    state_ = initial_state(o_);
    // Written at once, so that an unwritable state stops the run before its first game.
    if (!stateFile_.save(state_, error)) return fail(2, "--state: " + error);
    return -1;
  }
  const std::string difference = settings_difference(state_.settings, settings_json(o_));
  if (!difference.empty()) {
    return fail(2, "--state: " + quoted_text(o_.stateFile) +
                       " is a run with other settings: " + difference +
                       "; resume it with its own settings, or start another "
                       "run with another --state");
  }
  const std::string misfit = state_misfit(o_, state_);
  if (!misfit.empty()) {
    return fail(2,
                "--state: " + quoted_text(o_.stateFile) + " does not fit its settings: " + misfit);
  }
  fprintf(out_, "Resumed step %d of %d from %s\n", state_.step, o_.spsa.iterations,
          escape_bytes(o_.stateFile).c_str());
  return -1;
}

int Run::prepareOutputs() {
  std::string error;
  auto refuse = [&](const std::string& message) {
    stateFile_.discard_new();
    return fail(2, message);
  };
  if (!writeReport(error)) return refuse("--report: " + error);
  if (!make_dirs(o_.batchDir, error)) return refuse("--batch-dir: " + error);
  if (lockFd_ < 0 && !lockBatchDir(error)) return refuse("--batch-dir: " + error);
  if (!copyOpenings(error)) return refuse("--openings: " + error);
  return -1;
}

int Run::takeStep(bool& reportFailed) {
  std::string error;
  const int k = state_.step;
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
  std::vector<GameRecord> games;
  const int status = o_.batchCommand.empty() ? playInProcess(dir, arguments, games)
                                             : playShards(dir, b.step, arguments, games);
  if (status >= 128) {
    fprintf(stderr,
            "bt-tune: stopped by signal %d during step %d, which is not taken; its games are "
            "kept for the next run\n",
            status - 128, b.step);
    return status;
  }
  if (status >= 0) return status;
  const std::string why = unplayed(b.step, games, dir + "/logs");
  if (!why.empty()) return fail(kTuneBatchFailed, why);
  const BatchCount count = count_games(games);
  b.plusWins = count.plusWins;
  b.minusWins = count.minusWins;
  b.noResult = count.noResult;
  const int played = count.plusWins + count.minusWins + count.noResult;
  const double difference = played > 0 ? double(count.plusWins - count.minusWins) / played : 0.0;
  b.theta = spsa_update(o_.spsa, o_.params, state_.theta, b.signs, k, difference);
  state_.batches.push_back(b);
  state_.theta = b.theta;
  state_.stream = stream.state();
  state_.step++;
  if (!stateFile_.save(state_, error)) return fail(kTuneWriteFailed, error);
  printStep(count);
  if (!writeReport(error)) {
    fprintf(stderr, "bt-tune: --report: %s\n", error.c_str());
    reportFailed = true;
  }
  return -1;
}

void Run::printStep(const BatchCount& count) {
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
}

int Run::finish(bool reportFailed) {
  std::string final = "Tuned after " + std::to_string(state_.games()) + " games:";
  for (size_t i = 0; i < o_.params.size(); i++) {
    final += " --" + o_.params[i].name + " " + format_value(o_.params[i], state_.theta[i]);
  }
  fprintf(out_, "%s\n", final.c_str());
  if (fflush(out_) != 0) return kTuneWriteFailed;
  return reportFailed ? kTuneWriteFailed : 0;
}

int Run::run() {
  // Nothing is made before every check has passed, and a new run refused after all takes
  // back what it made.
  int status = readOpenings();
  if (status < 0) status = check();
  if (status < 0) status = openState();
  if (status < 0) status = prepareOutputs();
  if (status >= 0) return status;
  bool reportFailed = false;
  while (state_.step < o_.spsa.iterations) {
    if (referee_interrupt.load() != 0) return 128 + referee_interrupt.load();
    status = takeStep(reportFailed);
    if (status >= 0) return status;
  }
  return finish(reportFailed);
}

}  // namespace

std::vector<std::string> batch_arguments(const TuneOptions& o, const std::vector<double>& plus,
                                         const std::vector<double>& minus, uint64_t seed) {
  std::vector<std::string> arguments = {"--games",
                                        std::to_string(2 * o.pairsPerStep),
                                        "--concurrency",
                                        std::to_string(o.concurrency),
                                        "--move-time",
                                        exact(o.game.moveTime),
                                        "--max-plies",
                                        std::to_string(o.game.maxPlies),
                                        "--rating-interval",
                                        "0",
                                        "--engine",
                                        "name=plus",
                                        "cmd=" + engine_command(o, plus),
                                        "--engine",
                                        "name=minus",
                                        "cmd=" + engine_command(o, minus)};
  if (!o.openingsFile.empty()) {
    const std::string& file = o.openingsRead.empty() ? o.openingsFile : o.openingsRead;
    arguments.insert(arguments.end(), {"--openings", file, "--opening-order", "random"});
  }
  if (uses_batch_seed(o)) arguments.insert(arguments.end(), {"--seed", std::to_string(seed)});
  return arguments;
}

std::string shard_script(const TuneOptions& o, const std::string& referee, int step,
                         const std::vector<std::string>& arguments) {
  const std::string n = std::to_string(o.shards);
  std::string s = "#!/bin/sh\n# Step " + std::to_string(step) +
                  " of a bt-tune run: sh batch.sh K plays shard K of " + n +
                  " of the step's games\n# into results-K-of-" + n +
                  ".jsonl here; run again, it resumes.\n";
  s += "results=results-$1-of-" + n + ".jsonl\n";
  s += "set -- --shard \"$1/" + n + "\" --results \"$results\" --stderr-dir logs\n";
  s += "[ -s \"$results\" ] && set -- \"$@\" --resume \"$results\"\n";
  s += "exec " + shell_quote(referee) + " \"$@\"";
  for (const std::string& a : arguments) s += " " + shell_quote(a);
  return s + "\n";
}

int run_tune(const TuneOptions& options, FILE* out) {
  // The lock lasts as long as this object, so it is released on every way out.
  Run run(options, out);
  return run.run();
}

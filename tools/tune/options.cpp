// bt-tune's command line.
#include "tools/tune/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/support/cli.h"
#include "tools/support/output.h"

// Turns bt-tune's arguments into TuneOptions and fills the engine's command with a step's values.
// parse_tune_options binds the options to the fields through the define functions, parses, and
// then makes the checks that span several options, stopping at the first fault. Defaults that
// depend on other options come last, when those are known. The checking helpers return a message,
// empty when all is well, and only parse_tune_options prints it and chooses the status.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // expanded again. from must not be empty: an empty string is found at each position and the loop
  // would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool uses_batch_seed(const TuneOptions& o) {
  // True with an openings file, whose shuffle is drawn for each step, or with {seed} in the
  // command.
  return !o.openingsFile.empty() || o.engine.find("{seed}") != std::string::npos;
}

// Fills {params} first and then each parameter's own placeholder; a command may use both. values
// must follow the order of options.params and be at least as long. Parameters A and B formatted as
// 3 and 5 make {params} "--A 3 --B 5". Other placeholders, such as {name} and {seed}, stay in
// place unless a parameter bears that name.
std::string engine_command(const TuneOptions& options, const std::vector<double>& values) {
  std::string all;
  for (size_t i = 0; i < options.params.size(); i++) {
    if (i > 0) all += ' ';
    all += "--" + options.params[i].name + " " + format_value(options.params[i], values[i]);
  }
  std::string command = options.engine;
  replace_all(command, "{params}", all);
  for (size_t i = 0; i < options.params.size(); i++) {
    replace_all(command, "{" + options.params[i].name + "}",
                format_value(options.params[i], values[i]));
  }
  return command;
}

namespace {

const char kDescription[] =
    "Tunes numeric options of an engine by SPSA: at each step the engine at theta + c_k delta "
    "plays the engine at theta - c_k delta (delta a random sign per parameter) in "
    "colour-swapped pairs of games refereed as bt-referee does, and theta moves along delta "
    "by the score difference. Progress is saved after every step to the state file; run "
    "again with the same options, it resumes.\n"
    "Exit status: 0 when the iterations are done, 2 for bad options, a state file of other "
    "settings or in use, a path refused or a failed set-up (nothing is then made), 3 when "
    "the state, a batch or the report could not be written, 4 when a batch could not be "
    "played or no game of a step was played out, 128 + N after signal N.";

// The engine, its parameters, and the games of each step.
void define_steps(CLI::App& app, TuneOptions& o, std::vector<std::string>& params) {
  // Read only for the help text, so that the defaults shown there follow GameSettings.
  const GameSettings defaults;
  app.add_option("--engine", o.engine,
                 "the engine's command: {name} becomes its name in the match, {params} the "
                 "tuned options as --NAME VALUE, {NAME} one parameter's value")
      ->type_name("COMMAND")
      ->required();
  // The texts are only collected here; read_params takes them apart once the command line has been
  // parsed.
  app.add_option("--param", params,
                 "a tuned option, NAME=START,min=LO,max=HI,c=C[,int]: the start, the bounds, the "
                 "perturbation at the first step; int: the engine gets it rounded (given once per "
                 "parameter)")
      ->type_name("NAME=START,...")
      ->required()
      ->take_all();
  app.add_option("--iterations", o.spsa.iterations, "steps to run (1 to 1000000)")
      ->type_name("N")
      ->required()
      ->check(whole_range(1, 1000000));
  app.add_option("--pairs-per-step", o.pairsPerStep,
                 "colour-swapped pairs of games per step (default 2; 1 to 10000)")
      ->type_name("K")
      ->check(whole_range(1, 10000));
  app.add_option("--concurrency", o.concurrency, "games at once (default 1; 1 to 256)")
      ->type_name("N")
      ->check(whole_range(1, 256));
  // A transform, unlike a check, may rewrite the argument before it is converted, which a value
  // with a unit such as 750ms needs.
  app.add_option("--move-time", o.game.moveTime,
                 "the referee's limit per move; a bare number counts seconds, or 750ms, 1.5s "
                 "(default " +
                     seconds_text(defaults.moveTime) + "; 1ms up to 10^6 s)")
      ->type_name("TIME")
      ->transform(time_range(TimeUnit::kSeconds, 1e-3, 1e6,
                             "a number of seconds from 0.001 to 1e+06 (or 750ms, 1.5s)"));
  app.add_option("--max-plies", o.game.maxPlies,
                 "a game still going after N plies ends without result (default " +
                     std::to_string(defaults.maxPlies) + ")")
      ->type_name("N")
      ->check(whole_range(1, 1000000));
}

// The gains and the perturbations' stream; returns --stability, whose default depends.
CLI::Option* define_spsa(CLI::App& app, TuneOptions& o) {
  app.add_option("--gain", o.spsa.gain,
                 "a_0, the step's gain in units of each parameter's c squared (default 1)")
      ->type_name("R")
      ->check(real_range(1e-6, 1e6));
  app.add_option("--alpha", o.spsa.alpha, "exponent of the gain's decay (default 0.602)")
      ->type_name("X")
      ->check(real_range(0.0, 2.0));
  app.add_option("--gamma", o.spsa.gamma, "exponent of the perturbation's decay (default 0.101)")
      ->type_name("X")
      ->check(real_range(0.0, 2.0));
  // The handle is kept because the value alone cannot tell a --stability that was given from one
  // left out.
  CLI::Option* stability =
      app.add_option("--stability", o.spsa.stability,
                     "A in the gain's decay (default a tenth of the iterations)")
          ->type_name("A")
          ->check(real_range(0.0, 1e7));
  app.add_option("--seed", o.seed,
                 "seed of the perturbations' signs and of the steps' referee seeds (default 1)")
      ->type_name("N")
      ->check(whole_range(0, UINT64_MAX));
  return stability;
}

// The run's files and the shards' launcher.
void define_files(CLI::App& app, TuneOptions& o) {
  app.add_option("--state", o.stateFile,
                 "the run's progress, rewritten after every step and locked while the run "
                 "lasts; an existing one is resumed (default tune.json)")
      ->type_name("FILE");
  app.add_option("--batch-dir", o.batchDir,
                 "where each step's games go, step-000001/ and so on (default STATE.batches)")
      ->type_name("DIR");
  app.add_option("--report", o.reportFile, "the HTML report, rewritten after every step")
      ->type_name("FILE");
  app.add_option("--shards", o.shards,
                 "play each batch as N shards through --batch-command (default 1: in process)")
      ->type_name("N")
      ->check(whole_range(1, 10000));
  app.add_option("--batch-command", o.batchCommand,
                 "with --shards: a shell command run in the step's directory that runs "
                 "'sh batch.sh K' for K = 1 to N, anywhere, and leaves results-K-of-N.jsonl "
                 "there; {shards} becomes N, {dir} the directory (as \"$BT_TUNE_DIR\", never "
                 "parsed as shell text)")
      ->type_name("COMMAND");
  app.add_option("--referee", o.referee,
                 "bt-referee as the shard scripts run it (default: the one beside bt-tune)")
      ->type_name("PATH");
  app.add_option("--openings", o.openingsFile,
                 "one opening a line, as bt-referee --openings reads them: each pair of a step "
                 "plays one, in a shuffle drawn for the step; the engine's command must then hold "
                 "{opening}")
      ->type_name("FILE");
}

// Each --param read into o.params; the message of the first bad one, or "".
std::string read_params(const std::vector<std::string>& params, TuneOptions& o) {
  for (const std::string& text : params) {
    TuneParam p;
    std::string error;
    if (!parse_param(text, p, error)) return "--param " + error;
    for (const TuneParam& q : o.params) {
      // Two parameters of one name would share a placeholder: engine_command would fill it with
      // the first value, and the second would find nothing left to replace.
      if (q.name == p.name) return "--param " + p.name + " given twice";
    }
    // The order of the command line is kept, and engine_command matches values to parameters by
    // that index.
    o.params.push_back(p);
  }
  return "";
}

// Whether the engine's command takes every parameter and a name, and the shards fit the
// steps; the message of the first fault, or "".
std::string check_engine_and_shards(const TuneOptions& o) {
  // {params} serves all parameters at once; without it each needs its own placeholder. With A and
  // B tuned, a command that holds only {A} is refused because of B.
  bool placed = o.engine.find("{params}") != std::string::npos;
  for (const TuneParam& p : o.params) {
    if (!placed && o.engine.find("{" + p.name + "}") == std::string::npos) {
      return "--engine: the command has neither {params} nor {" + p.name +
             "}: the parameter would never reach the engine";
    }
  }
  if (o.engine.find("{name}") == std::string::npos) {
    return "--engine: the command has no {name}: both engines would announce one name";
  }
  if (o.shards > 1 && o.batchCommand.empty()) return "--shards needs --batch-command";
  // As many shards as pairs is still allowed, one pair each; 3 shards for 2 pairs would leave one
  // without a game.
  if (o.shards > o.pairsPerStep) {
    return "--shards " + std::to_string(o.shards) +
           " is more than --pairs-per-step: each shard plays whole pairs";
  }
  return "";
}

// The openings' path made absolute, for the shard scripts run in the steps' directories;
// the message when it names nothing, or "".
std::string absolute_openings(TuneOptions& o) {
  if (o.openingsFile.empty()) return "";
  // With a null buffer realpath allocates the result, which must be freed once the string has
  // copied it.
  char* absolute = realpath(o.openingsFile.c_str(), nullptr);
  struct stat st;
  if (absolute != nullptr) {
    o.openingsFile = absolute;
    free(absolute);
  } else if (stat(o.openingsFile.c_str(), &st) == 0) {
    // A pipe of the shell's (/dev/fd/63) has no path to resolve to.
    char cwd[4096];
    // Only a relative path gets the current directory in front. An absolute one, or any path when
    // getcwd fails, stays as given.
    if (o.openingsFile[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) {
      o.openingsFile = std::string(cwd) + "/" + o.openingsFile;
    }
  } else {
    return "--openings: '" + escape_bytes(o.openingsFile) + "': " + strerror(errno);
  }
  return "";
}

}  // namespace

// Returns -1 when o is ready for the run; a status of 0 or more is the exit status, and the caller
// must stop with it. The options hold references to o and to the local params, so both must
// outlive the parsing.
int parse_tune_options(int argc, const char* const* argv, TuneOptions& o, FILE* out, FILE* err) {
  CLI::App app;
  setup_app(app, "bt-tune");
  app.description(kDescription);
  std::vector<std::string> params;
  define_steps(app, o, params);
  CLI::Option* stability = define_spsa(app, o);
  define_files(app, o);
  const int status = parse_command_line(app, argc, argv, out, err);
  if (status >= 0) return status;

  // read_params must come first: check_engine_and_shards goes through the o.params it fills, and
  // with none it would find no parameter missing.
  std::string why = read_params(params, o);
  if (why.empty()) why = check_engine_and_shards(o);
  o.stabilityGiven = stability->count() > 0;
  if (why.empty()) why = absolute_openings(o);
  if (!why.empty()) {
    fprintf(err, "bt-tune: %s\nRun bt-tune --help for the options.\n", why.c_str());
    return 2;
  }
  // Set only now because it needs the parsed iterations: 200 give 20, and the division by 10.0
  // keeps the fraction, so 25 give 2.5.
  if (!o.stabilityGiven) o.spsa.stability = o.spsa.iterations / 10.0;
  // Derived from the state file's name, so a run resumed with the same --state finds the same
  // directory.
  if (o.batchDir.empty()) o.batchDir = default_batch_dir(o.stateFile);
  return -1;
}

// Puts the directory beside the state file: "runs/tune.json" gives "runs/tune.json.batches". The
// limit applies to the last part of the path alone, so only base is measured and shortened. The
// result depends on nothing but the name and the file system's limit, which lets a later run
// arrive at it again.
std::string default_batch_dir(const std::string& state) {
  const size_t slash = state.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : state.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? state : state.substr(slash + 1);
  const std::string suffix = ".batches";
  const long max = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 both on failure, as for a directory that does not exist, and when there is
  // no limit; 255 then stands in.
  const size_t nameMax = max > 0 ? static_cast<size_t>(max) : 255;
  if (base.size() + suffix.size() <= nameMax) return state + suffix;
  // Too long a name keeps what fits and a digest of the whole (FNV-1a), so that two long
  // names that differ only past the cut still get directories of their own.
  uint32_t hash = 2166136261u;
  // The bytes are taken as unsigned so that those above 127 are not sign-extended, and the product
  // wraps at 32 bits as the hash intends.
  for (unsigned char ch : base) hash = (hash ^ ch) * 16777619u;
  char digest[16];
  snprintf(digest, sizeof digest, "~%08x", hash);
  // With a limit of 255, 255 - 8 - 9 = 238 bytes of the name stay. base has at least 248 here, so
  // base[keep] below exists.
  size_t keep = nameMax - suffix.size() - strlen(digest);
  // Not inside a UTF-8 sequence: back off over its continuation bytes.
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) keep--;
  return dir + base.substr(0, keep) + digest + suffix;
}

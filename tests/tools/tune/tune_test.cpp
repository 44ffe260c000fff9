// bt-tune as a program: it finds the known best setting of the peaked sparring engine, a run
// stopped at any point resumes to the same trajectory, the many-machine path through a
// launcher plays the same steps, and bad options, state files and launchers are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_cap.h"
#include "support/process.h"

namespace {

using nlohmann::json;

// The peaked engine plays greedily with a chance that falls from 1 at the peak to 0 at the
// width's distance: the strongest setting is the peak.
std::string peaked_engine(double peak, double width, int seed) {
  // `snprintf` cuts what does not fit in 200 bytes instead of overrunning; the fixed words and
  // three short numbers stay well below that. `{name}` and `{x}` pass through unfilled, as places
  // for the referee and the tuner to fill.
  char text[200];
  snprintf(text, sizeof text, " {name} --policy peaked --peak %g --width %g --value {x} --seed %d",
           peak, width, seed);
  return binPath("bt-baseline") + text;
}

// The tests share a directory, `dir_`, as the working directory of the programs they start, so
// relative names such as tune.json in the options and in `fileText` mean the same file. `shortRun`
// only builds arguments: `tune` runs them to the end, while a test that has to signal a running
// tuner puts them in a `ChildProcess`, directly or through `capped`.
class Tune : public InTempDir {
 protected:
  // Waits for the program to end, for at most `seconds`; the status, output and error text are
  // judged by the caller, because many tests expect a refusal.
  ProgramRun tune(std::vector<std::string> args, double seconds = 120.0) {
    return runProgram("bt-tune", args, dir_, seconds);
  }
  // A short run on the peaked engine; extra options replace the defaults of the same name.
  std::vector<std::string> shortRun(int iterations, std::vector<std::string> extra = {}) {
    // A vector of pairs rather than a map, so the options reach the program in this order, with
    // those not among the defaults appended after them.
    std::vector<std::pair<std::string, std::string>> options = {
        {"--engine", peaked_engine(1.0, 2.0, 7)},
        {"--param", "x=-0.5,min=-3,max=3,c=0.4"},
        {"--iterations", std::to_string(iterations)},
        {"--pairs-per-step", "1"},
        {"--move-time", "5"},
        {"--seed", "5"}};
    // `extra` is read as name and value in turn, so an option without a value cannot be given
    // here: a last odd entry is dropped silently.
    for (size_t k = 0; k + 1 < extra.size(); k += 2) {
      bool replaced = false;
      // The search includes options appended earlier in this loop, so a name repeated in `extra`
      // keeps its last value: `--report a --report b` ends as one `--report b`. Tests that need
      // `--param` twice therefore build their own argument list.
      for (auto& o : options) {
        if (o.first == extra[k]) {
          o.second = extra[k + 1];
          replaced = true;
        }
      }
      if (!replaced) options.emplace_back(extra[k], extra[k + 1]);
    }
    std::vector<std::string> args;
    // Flattens the pairs to the alternating list a command line needs: {"--seed", "5"} becomes two
    // arguments.
    for (const auto& o : options) args.insert(args.end(), {o.first, o.second});
    return args;
  }
  // bt-tune under a cap of its address space, so that a read without bound fails the test
  // instead of exhausting the machine.
  std::vector<std::string> capped(const std::vector<std::string>& args, int kilobytes = 1000000) {
    // The first word after the `sh -c` script becomes `$0` and the rest `$@`, so the arguments
    // reach bt-tune unparsed by the shell. `exec` replaces the shell under the same process id;
    // without it a signal sent to the child would hit the shell and not the tuner.
    std::vector<std::string> argv = {
        "/bin/sh", "-c", memoryCap(kilobytes) + " && exec \"$0\" \"$@\"", binPath("bt-tune")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // Every path under the test's directory, relative to it.
  std::set<std::string> tree() const {
    // An ordered set, because directory iteration has no fixed order and the tests compare two
    // trees for equality.
    std::set<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      // The 1 drops the slash after `dir_`. A symlink to a directory is listed as one entry and
      // not entered, which is how the iterator works by default.
      paths.insert(e.path().string().substr(dir_.size() + 1));
    }
    return paths;
  }
  // A character device of the test's own: /dev/zero's (1, 5) or /dev/null's (1, 3).
  bool device(const std::string& name, int minor) {
    // Making a device needs privileges, so false is an expected answer: callers skip the part that
    // needs the device instead of failing.
    return mknod((dir_ + "/" + name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
  }
  json state(const std::string& file = "tune.json") {
    // With exceptions off, a text that is not JSON gives a discarded value, and the check below
    // can name the file. An absent or half-written state so fails the test with its name instead
    // of ending it by an exception.
    const json j = json::parse(fileText(file), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << file;
    return j;
  }
};

TEST_F(Tune, ConvergesToThePeakedEnginesBestSetting) {
  // From 2 away from the peak, where the engine plays at random, in 300 steps of one pair.
  const double peak = 1.0;
  // One pair is two games, so 300 steps make the 600 games checked below. The start, -1, lies 2
  // from the peak at 1 and the width is 2.5, so the engine there is close to the distance where it
  // stops playing greedily.
  const ProgramRun run =
      tune({"--engine", peaked_engine(peak, 2.5, 3), "--param", "x=-1,min=-3,max=3,c=0.4",
            "--iterations", "300", "--pairs-per-step", "1", "--concurrency", "2", "--gain", "2",
            "--move-time", "5", "--seed", "11", "--report", "report.html"},
           300.0);
  ASSERT_EQ(run.status, 0) << run.err;
  const json s = state();
  // The step count is a hard assertion: a theta taken from an unfinished run would say nothing
  // about convergence.
  ASSERT_EQ(s["step"], 300);
  EXPECT_EQ(s["games"], 600);
  const double x = s["theta"][0];
  // Accepts an end anywhere from 0.7 to 1.3. The search learns from the results of single games,
  // so the exact peak cannot be asked for.
  EXPECT_NEAR(x, peak, 0.3) << run.out;
  // The text stops before the value, which the check of the state has already judged; here only
  // the game count and the option's form matter.
  EXPECT_NE(run.out.find("Tuned after 600 games: --x "), std::string::npos) << run.out;
}

TEST_F(Tune, ResumesAStoppedRunToTheSameTrajectory) {
  // With {seed} each step draws the referee's seed too, and each game gets one of its own.
  std::string engine = peaked_engine(1.0, 2.0, 7);
  // Eight is the length of `--seed 7`. With the fixed seed replaced by the `{seed}` field, the
  // games depend on the seed drawn for each step, so a resume that drew other seeds would show in
  // the batches.
  engine.replace(engine.find("--seed 7"), 8, "--seed {seed}");
  // Hides the member of the same name so that every run in this test gets the `{seed}` engine. It
  // is appended last, and `shortRun` lets it replace the default `--engine`.
  auto shortRun = [&](int iterations, std::vector<std::string> extra) {
    extra.insert(extra.end(), {"--engine", engine});
    return this->shortRun(iterations, extra);
  };
  // The reference plays with the default concurrency and the stopped runs with 2, so the equality
  // below also requires that running games side by side changes no result.
  const ProgramRun whole = tune(shortRun(12, {"--state", "whole.json"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Stopped by SIGTERM between or inside batches, and by SIGKILL, then resumed: the same
  // deltas, the same games, the same theta at every step.
  for (int sig : {SIGTERM, SIGKILL}) {
    // Each signal gets its own state file; with a shared one the second pass would find the first
    // pass's finished run.
    const std::string file = std::string(sig == SIGTERM ? "term" : "kill") + ".json";
    std::vector<std::string> argv = shortRun(12, {"--state", file, "--concurrency", "2"});
    argv.insert(argv.begin(), binPath("bt-tune"));
    {
      ChildProcess child(argv, dir_);
      std::string line;
      // The loop also ends when the output does, for instance if the tuner exits early; the
      // assertion after it tells the two apart.
      while (child.readLine(line) && line.rfind("Step 5 ", 0) != 0) {
      }
      ASSERT_EQ(line.rfind("Step 5 ", 0), 0u) << line;
      ::kill(child.pid(), sig);
      const int status = child.wait();
      // Both ends are expected as 128 plus the signal, 143 for SIGTERM and 137 for SIGKILL.
      // SIGKILL cannot be caught, so for it the tuner has no chance to save anything on the way
      // out.
      EXPECT_EQ(status, 128 + sig);
    }
    const json stopped = state(file);
    // At least 5 means the state is on disk before the step's line is printed, which matters most
    // for SIGKILL. It may be more, since the run goes on until the signal arrives.
    EXPECT_GE(stopped["step"].get<int>(), 5);
    // Below 12, or nothing would be left for the resume to play and the comparison would prove
    // nothing.
    EXPECT_LT(stopped["step"].get<int>(), 12);
    // Resumed without `--concurrency`, unlike the stopped run: that option may differ between the
    // two.
    const ProgramRun rest = tune(shortRun(12, {"--state", file}));
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_NE(rest.out.find("Resumed step "), std::string::npos) << rest.out;
    // Compares the complete record of each step, including its seed, its delta and its win counts,
    // so a replayed or skipped step cannot hide behind an equal final theta.
    EXPECT_EQ(state(file)["batches"], state("whole.json")["batches"]) << file;
    EXPECT_EQ(state(file)["theta"], state("whole.json")["theta"]) << file;
  }
  // Guards the comparison above: if all steps shared one seed, the trajectories could match
  // without the drawn seeds being restored.
  EXPECT_NE(state("whole.json")["batches"][0]["seed"], state("whole.json")["batches"][1]["seed"]);
  // A finished run run again plays nothing and says where it ended.
  const ProgramRun again = tune(shortRun(12, {"--state", "whole.json"}));
  // Twelve steps of one pair are 24 games; the total comes from the saved state.
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("Tuned after 24 games"), std::string::npos) << again.out;
}

TEST_F(Tune, ABatchStoppedHalfWayKeepsItsGames) {
  // The games of a batch the run did not finish are resumed, not played again.
  ASSERT_EQ(tune(shortRun(2, {"--pairs-per-step", "3", "--state", "whole.json"})).status, 0);
  // One iteration is enough because only the first step's directory is wanted. Its settings differ
  // from those of the later run of 2 iterations, so its state file has to go before that run.
  ASSERT_EQ(tune(shortRun(1, {"--pairs-per-step", "3", "--state", "part.json"})).status, 0);
  // part.json's one step is whole.json's first; cut its batch to 2 games and forget the step.
  std::string games = fileText("part.json.batches/step-000001/results.jsonl");
  // The inner `find` gives the first line end and the outer one the second; adding 1 keeps that
  // newline. Two whole records of the step's six remain, as if the run had stopped between games.
  games = games.substr(0, games.find('\n', games.find('\n') + 1) + 1);
  {
    // The block closes the stream, so the shortened file is on disk before the tuner reads it.
    std::ofstream cut(dir_ + "/part.json.batches/step-000001/results.jsonl");
    cut << games;
  }
  // Without its state the tuner starts again at step 1 and meets a batch directory that already
  // holds games, which is what a stop inside a batch leaves behind.
  ASSERT_EQ(std::remove((dir_ + "/part.json").c_str()), 0);
  ASSERT_EQ(tune(shortRun(2, {"--pairs-per-step", "3", "--state", "part.json"})).status, 0);
  // Four games of step 1 are played anew and two are taken over; the counts have to come out as in
  // the run that played all six at once.
  EXPECT_EQ(state("part.json")["batches"], state("whole.json")["batches"]);
  // Equal batches alone would also follow from playing all six games again, so the batch's own
  // output has to say that two were taken over.
  EXPECT_NE(fileText("part.json.batches/step-000001/output.txt").find("Resumed 2 games"),
            std::string::npos);
}

TEST_F(Tune, ShardsThroughALauncherPlayTheSameSteps) {
  // The reference is played in process: three pairs per step, the same six games that the shards
  // divide among them.
  ASSERT_EQ(tune(shortRun(4, {"--pairs-per-step", "3", "--state", "one.json"})).status, 0);
  // A local launcher: the shard scripts one after another, in the step's directory.
  const ProgramRun sharded = tune(shortRun(
      4, {"--pairs-per-step", "3", "--state", "many.json", "--shards", "3", "--batch-command",
          "for k in $(seq {shards}); do sh batch.sh $k >/dev/null || exit 1; done"}));
  ASSERT_EQ(sharded.status, 0) << sharded.err;
  EXPECT_EQ(state("many.json")["batches"], state("one.json")["batches"]);
  // Shards split a step by pairs, so the third shard of three holds the third pair, games 5 and 6.
  // Finding game 5 there shows that games keep the numbers of the whole step.
  EXPECT_NE(fileText("many.json.batches/step-000004/results-3-of-3.jsonl").find("\"game\":5"),
            std::string::npos);

  // A launcher that fails, or leaves a shard unplayed, stops the run (status 4) with the step
  // not taken; a good one then resumes the shards.
  const std::vector<std::string> sharding = {
      "--pairs-per-step", "3", "--state", "broken.json", "--shards", "3", "--batch-command"};
  // Every call uses the state broken.json, so each launcher starts from what the one before left
  // in the step's directory. The order of the calls below is part of the test.
  auto with = [&](const std::string& launcher) {
    std::vector<std::string> extra = sharding;
    extra.push_back(launcher);
    return tune(shortRun(4, extra));
  };
  // Fails before any shard is played; the launcher's own status, 7, appears in the message while
  // the tuner ends with 4.
  ProgramRun run = with("exit 7");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("status 7"), std::string::npos) << run.err;
  // This launcher reports success though shard 3 is absent, so the tuner has to look for each
  // shard's file and not trust the status alone.
  run = with("sh batch.sh 1 >/dev/null && sh batch.sh 2 >/dev/null");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("results-3-of-3.jsonl"), std::string::npos) << run.err;
  // Now the third file exists but is empty: two shards of two games give the 4 of 6 in the
  // message. A check for the file's existence alone would let this step through.
  run = with("sh batch.sh 1 >/dev/null && sh batch.sh 2 >/dev/null && : >results-3-of-3.jsonl");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("hold 4 of 6 games"), std::string::npos) << run.err;
  // Three failures later the state is there and counts no step, so no partial result moved theta.
  EXPECT_EQ(state("broken.json")["step"], 0);
  // The shards played by the failed launchers are still in place; the batches equal to those of
  // the in-process run show that they are neither lost nor counted twice.
  run = with("cd {dir} && for k in 1 2 3; do sh batch.sh $k >/dev/null || exit 1; done");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(state("broken.json")["batches"], state("one.json")["batches"]);
}

// The move time and the ply cap given to the tuner are the referee's in every game of a step,
// played in process or by the shard scripts; what the tuner does not set stays the referee's
// default.
TEST_F(Tune, EveryGamePlaysUnderTheSettingsGivenToTheTuner) {
  const std::string launcher =
      "for k in $(seq {shards}); do sh batch.sh $k >/dev/null || exit 1; done";
  // Each setting is tried in process and with shards, since the two ways hand it to the referee
  // differently. The defaults of `shortRun` fill the rest, so the row with only `--max-plies 3`
  // expects its move time of 5.
  const struct {
    std::vector<std::string> extra;
    double moveTime;
    int maxPlies;  // no game of these engines lasts 1000 plies: below it, every game is cut
  } cases[] = {
      {{"--move-time", "1.5"}, 1.5, 1000},
      {{"--max-plies", "3"}, 5, 3},
      {{"--move-time", "2.5", "--max-plies", "4", "--shards", "2", "--batch-command", launcher},
       2.5,
       4},
      {{"--move-time", "1.5", "--shards", "2", "--batch-command", launcher}, 1.5, 1000},
  };
  int row = 0;
  for (const auto& c : cases) {
    // A state of its own for each row, since a state with another move time would be refused. It
    // also gives each row its own batch directory.
    const std::string state = "run" + std::to_string(++row) + ".json";
    std::vector<std::string> extra = c.extra;
    // Two pairs give four games; with two shards each plays one pair, so both result files have to
    // hold records.
    extra.insert(extra.end(), {"--pairs-per-step", "2", "--state", state});
    const ProgramRun run = tune(shortRun(1, extra));
    ASSERT_EQ(run.status, 0) << row << ": " << run.err;
    const std::string step = state + ".batches/step-000001/";
    // The presence of `--shards` decides which files hold the step's games: one file in process,
    // or one for each of the two shards.
    const bool sharded = std::find(c.extra.begin(), c.extra.end(), "--shards") != c.extra.end();
    std::string records;
    for (const std::string& file :
         sharded ? std::vector<std::string>{"results-1-of-2.jsonl", "results-2-of-2.jsonl"}
                 : std::vector<std::string>{"results.jsonl"}) {
      records += fileText(step + file);
    }
    std::istringstream lines(records);
    int games = 0;
    for (std::string line; std::getline(lines, line); games++) {
      const json game = json::parse(line);
      // Exact comparison of doubles works here because 1.5, 2.5 and 5 have exact binary forms and
      // survive being written and read.
      EXPECT_EQ(game["match"]["move_time"].get<double>(), c.moveTime) << row << ": " << line;
      EXPECT_EQ(game["match"]["max_plies"].get<int>(), c.maxPlies) << row;
      // No row sets the handshake time, so 10 is the referee's own default showing through; the
      // tuner must not send a value of its own.
      EXPECT_EQ(game["match"]["handshake_time"].get<double>(), 10.0) << row;
      const bool cut = c.maxPlies < 1000;
      // Checked both ways: under a small cap each game ends by the ply limit, and under 1000 none
      // does. The recorded setting alone would not show that the cap was obeyed.
      EXPECT_EQ(game["termination"] == "ply_limit", cut) << row << ": " << line;
      if (cut) {
        EXPECT_EQ(game["plies"].get<int>(), c.maxPlies) << row;
      }
    }
    // Without the count, empty result files would pass, since the loop would check nothing.
    EXPECT_EQ(games, 4) << row;
  }
}

TEST_F(Tune, EachStepPlaysOpeningsOfTheFileInAShuffleOfItsOwn) {
  const std::vector<std::string> openings = {
      "a2a3 c7d6 b1a2 d8c7 g2h3 g7g6", "g2f3 f7e6 f3g4 e6f5 g4g5 f5g4 e2f3 d7d6",
      "a2b3 d7c6 b3a4 f7g6 f2f3", "a2b3 e7f6 e2e3 d7c6 d2c3 d8e7 b1a2"};
  {
    std::ofstream out(dir_ + "/openings.txt");
    out << "# four openings\n";
    for (const std::string& o : openings) out << o << "\n";
  }
  std::vector<std::string> joined;
  // Taken by value, so `openings` keeps its spaces for the file while the copy gets commas. In an
  // engine's command an opening is one word: `g2f3 f7e6` arrives as `g2f3,f7e6`.
  for (std::string o : openings) {
    for (char& ch : o) ch = ch == ' ' ? ',' : ch;
    joined.push_back(o);
  }
  // The common part of both runs below; only the first adds `--opening {opening}`, which is what
  // the last check of this test turns on.
  const std::string client = binPath("vodovorev") + " {name} --strong --nodes 50";
  const ProgramRun run =
      tune({"--engine", client + " --opening {opening} --seed {seed} {params}", "--param",
            "exploration=0.3,min=0.01,max=2,c=0.1", "--iterations", "4", "--pairs-per-step", "2",
            "--concurrency", "2", "--move-time", "5", "--openings", "openings.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json s = state();
  // Collects the opening that starts each step, to see whether the order changes from step to
  // step.
  std::set<std::string> firstPairs;
  std::set<uint64_t> seeds;
  for (int step = 1; step <= 4; step++) {
    seeds.insert(s["batches"][step - 1]["seed"].get<uint64_t>());
    // Batch directories are named by the step with six digits: step 1 is step-000001.
    char name[64];
    snprintf(name, sizeof name, "tune.json.batches/step-%06d/results.jsonl", step);
    std::istringstream lines(fileText(name));
    std::string line;
    // Games finish, and are written, in any order when two run at once: by their numbers.
    std::vector<std::string> played(4);
    int games = 0;
    while (std::getline(lines, line)) {
      const json game = json::parse(line);
      const int number = game["game"].get<int>();
      // A hard check, because the number becomes an index into `played` below.
      ASSERT_TRUE(number >= 1 && number <= 4) << line;
      const std::string command = game["players"][0]["command"];
      // Ten is the length of `--opening ` with its space, so `at` is the first character of the
      // value, which runs to the next space.
      const size_t at = command.find("--opening ") + 10;
      const std::string opening = command.substr(at, command.find(' ', at) - at);
      EXPECT_NE(std::find(joined.begin(), joined.end(), opening), joined.end()) << command;
      // Both players of a game have to get the same opening, or they would disagree about the
      // position.
      EXPECT_NE(game["players"][1]["command"].get<std::string>().find(opening), std::string::npos);
      played[static_cast<size_t>(number - 1)] = opening;
      games++;
    }
    // Also ensures that the four slots of `played` are filled, unless a number came twice, before
    // the pairs are compared.
    ASSERT_EQ(games, 4) << name;
    // Games 1 and 2 form the first pair and 3 and 4 the second. A shared opening lets the two
    // sides of the comparison meet it on equal terms.
    EXPECT_EQ(played[0], played[1]) << "a pair shares its opening";
    EXPECT_EQ(played[2], played[3]);
    EXPECT_NE(played[0], played[2]) << "the pairs of a step play different openings";
    firstPairs.insert(played[0]);
  }
  EXPECT_EQ(seeds.size(), 4u);
  // Asks only for two different first openings in four steps: with four to choose from, shuffles
  // may well repeat one, so four distinct ones would be too strict.
  EXPECT_GT(firstPairs.size(), 1u) << "every step plays the openings in the same order";

  // Openings the engine never gets are refused by the referee before anything is played.
  const ProgramRun without =
      tune({"--engine", client + " {params}", "--param", "exploration=0.3,min=0.01,max=2,c=0.1",
            "--iterations", "4", "--openings", "openings.txt", "--state", "other.json"});
  // The openings file itself is good; the command just has no `{opening}` field, and the message
  // has to name that field.
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("{opening}"), std::string::npos) << without.err;
  EXPECT_EQ(fileText("other.json"), "");
}

TEST_F(Tune, ReportDrawsEachParameterOffline) {
  // Needs two `--param` options, which `shortRun` would merge into one, so the command is written
  // out in full. Their fields `{w}` and `{x}` stand apart in the engine's command, and `w` is an
  // integer parameter.
  const ProgramRun run = tune(
      {"--engine",
       binPath("bt-baseline") + " {name} --policy peaked --peak 1 --width {w} --value {x} --seed 7",
       "--param", "x=-0.5,min=-3,max=3,c=0.4", "--param", "w=3,min=1,max=9,c=1,int", "--iterations",
       "3", "--pairs-per-step", "1", "--move-time", "5", "--report", "tune.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = fileText("tune.html");
  // The one style element is the one style the page's policy allows, by its hash.
  const size_t styleStart = html.find("<style>");
  const size_t styleEnd = html.find("</style>");
  ASSERT_NE(styleStart, std::string::npos);
  ASSERT_NE(styleEnd, std::string::npos);
  // A second style element would need a hash of its own in the policy, or the browser would ignore
  // it.
  EXPECT_EQ(html.find("<style", styleStart + 1), std::string::npos);
  {
    std::ofstream style(dir_ + "/style.css", std::ios::binary);
    // Seven is the length of `<style>`. The policy's hash covers exactly the bytes between the
    // tags, so they are written in binary mode with nothing added.
    style << html.substr(styleStart + 7, styleEnd - styleStart - 7);
  }
  // Computes the hash outside the program under test, in the form a content security policy uses:
  // base64 of the raw SHA-256 digest, not of its hexadecimal text.
  ChildProcess hash({"/bin/sh", "-c", "openssl dgst -sha256 -binary style.css | base64"}, dir_);
  std::string digest = hash.readAll(10.0);
  // The status of a shell pipe is that of its last command, base64. If openssl fails, the digest
  // comes out empty instead, which the next assertion catches.
  ASSERT_EQ(hash.wait(10.0), 0);
  ASSERT_FALSE(digest.empty());
  // base64 ends its output with a newline that is no part of the policy's value.
  if (digest.back() == '\n') digest.pop_back();
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'sha256-" + digest + "'\""),
            std::string::npos)
      << digest << "\n"
      << html.substr(0, 400);
  EXPECT_EQ(html.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(html.find("style="), std::string::npos) << "a style the policy forbids";
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // With no address scheme and no `src=` in the page, nothing in it asks for a resource elsewhere,
  // so it can be read offline.
  EXPECT_EQ(html.find("://"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  // One plot per parameter, a line through the start and the three steps.
  size_t plots = 0, lines = 0;
  for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1)) {
    plots++;
  }
  const std::string theta = "<path class=\"theta\" d=\"";
  // Counts the theta lines by their exact opening markup, so changes to the class name or the
  // order of the attributes in the report have to be made here as well.
  for (size_t at = html.find(theta); at != std::string::npos; at = html.find(theta, at + 1)) {
    const size_t end = html.find('"', at + theta.size());
    const std::string points = html.substr(at + theta.size(), end - at - theta.size());
    // One unbroken line: a move to the start, then a line to each step.
    EXPECT_EQ(std::count(points.begin(), points.end(), 'M'), 1) << points;
    // Three steps give three `L` commands after the one `M`. A second `M` would mean a gap in the
    // line.
    EXPECT_EQ(std::count(points.begin(), points.end(), 'L'), 3) << points;
    lines++;
  }
  EXPECT_EQ(plots, 2u);
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(html.find("Step 3 of 3, 6 games played"), std::string::npos);
  const json s = state();
  char value[40];
  // Formats the value from the state with six significant digits, as the report does; another
  // precision on either side would break the match.
  snprintf(value, sizeof value, "%.6g", s["theta"][0].get<double>());
  EXPECT_NE(html.find(std::string("<td>") + value + "</td>"), std::string::npos) << value;
}

TEST_F(Tune, RefusesBadOptions) {
  const std::string engine = peaked_engine(1.0, 2.0, 7);
  const std::vector<std::string> param = {"--param", "x=0,min=-1,max=1,c=0.2"};
  // Adds the row's options to a command that is otherwise good, so a refusal comes from the
  // addition. `--param` is already in it, which makes a second `x` a duplicate.
  auto args = [&](std::vector<std::string> extra, bool withParam = true) {
    std::vector<std::string> a = {"--iterations", "2", "--engine", engine};
    if (withParam) a.insert(a.end(), param.begin(), param.end());
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  // Each row pairs a command with a word its message must contain. 18446744073709551616 is 2^64,
  // one more than a 64-bit seed holds, and 100000000000000000000 has one digit more still. Four
  // shards of three pairs would leave one shard without a pair. `y` has no field in the engine's
  // command.
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"--iterations", "2", "--param", "x=0,min=-1,max=1,c=0.2"}, "--engine"},
      {args({}, false), "--param"},
      {args({"--param", "x=0,min=-1,max=1"}), "min=, max= and c="},
      {args({"--param", "x=0.5,min=-1,max=1,c=1"}), "given twice"},
      {args({"--param", "y=0,min=-1,max=1,c=0.2"}), "{y}"},
      {args({"--iterations", "0"}), "--iterations"},
      {args({"--pairs-per-step", "0"}), "--pairs-per-step"},
      {args({"--gain", "nan"}), "--gain"},
      {args({"--move-time", "inf"}), "--move-time"},
      {args({"--seed", "-1"}), "--seed"},
      {args({"--seed", "18446744073709551616"}), "--seed"},
      {args({"--seed", "100000000000000000000"}), "--seed"},
      {args({"--seed", ""}), "--seed"},
      {args({"--seed", "0x10"}), "--seed"},
      {args({"--shards", "2"}), "--batch-command"},
      {args({"--shards", "4", "--batch-command", "true", "--pairs-per-step", "3"}), "pair"},
      {{"--iterations", "2", "--engine", binPath("bt-baseline") + " x --value {x}", "--param",
        "x=0,min=-1,max=1,c=0.2"},
       "{name}"},
      {{"--iterations", "2", "--engine", "/nonexistent/engine {name} {params}", "--param",
        "x=0,min=-1,max=1,c=0.2"},
       "/nonexistent/engine"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = tune(c.args);
    EXPECT_EQ(run.status, 2) << c.why << ": " << run.err;
    // The status is the same for all refusals, so the word is what shows that the intended check
    // refused and not another one.
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
  // Nothing was played, nothing made.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  // The largest seed is a seed.
  const ProgramRun largest = tune(shortRun(1, {"--seed", "18446744073709551615"}));
  ASSERT_EQ(largest.status, 0) << largest.err;
  // Read as a 64-bit integer, because a double cannot hold 2^64 - 1 and would round it to 2^64.
  EXPECT_EQ(state()["settings"]["--seed"].get<uint64_t>(), 18446744073709551615ull);
}

TEST_F(Tune, RefusesAStateOfOtherSettingsOrNoState) {
  ASSERT_EQ(tune(shortRun(2)).status, 0);
  const std::string saved = fileText("tune.json");
  // The messages name both values, the saved one first. `--gain` shows as 1.0 though it was left
  // at its default, so defaults are saved with the settings too.
  const struct {
    std::vector<std::string> extra;
    const char* why;
  } others[] = {
      {{"--gain", "3"}, "--gain is 1.0 in the state file, 3.0 here"},
      {{"--pairs-per-step", "2"}, "--pairs-per-step is 1 in the state file, 2 here"},
      {{"--move-time", "4"}, "--move-time"},
      {{"--seed", "6"}, "--seed is 5 in the state file, 6 here"},
  };
  // None of the refused runs may change the state, since each row and the checks after it compare
  // against the same saved run.
  for (const auto& c : others) {
    const ProgramRun run = tune(shortRun(2, c.extra));
    EXPECT_EQ(run.status, 2) << c.why;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
  // The number of iterations belongs to the settings, so a finished run cannot be lengthened by
  // asking for more steps.
  ProgramRun run = tune(shortRun(3));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--iterations is 2 in the state file, 3 here"), std::string::npos)
      << run.err;
  run = tune(shortRun(2, {"--param", "x=0,min=-3,max=3,c=0.4"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--param is"), std::string::npos) << run.err;
  // How and where the games run is no part of the settings.
  run = tune(shortRun(2, {"--concurrency", "3", "--report", "r.html"}));
  EXPECT_EQ(run.status, 0) << run.err;
  // Compared byte for byte: resuming a finished run must not alter the state it has read.
  EXPECT_EQ(fileText("tune.json"), saved);

  // Files that are no state, or a state that contradicts itself.
  json s = json::parse(saved);
  // Each edit below starts from a copy of the good state and breaks one rule, so the refusal can
  // be tied to it. Here two batches are recorded but the step says 1.
  json wrongStep = s;
  wrongStep["step"] = 1;
  json wrongTheta = s;
  // The top-level theta repeats the one recorded with the last batch; changing only one of them
  // breaks that agreement.
  wrongTheta["theta"][0] = 9.0;
  json wrongDelta = s;
  // Each entry of a delta is a direction, +1 or -1, so 0 cannot have come from a step.
  wrongDelta["batches"][0]["delta"][0] = 0;
  json wrongFormat = s;
  wrongFormat["format"] = "other";
  json noStream = s;
  noStream.erase("stream");
  // States that read well but cannot be a run of their settings (a step plays 2 games here).
  json manyWins = s;
  // With 100 plus wins the step's total lies above 100 by whatever else it counted, so the
  // expected message gives only the leading digits, `counts 10`.
  manyWins["batches"][0]["plus_wins"] = 100;
  json fewGames = s;
  // Both win counts go to 0 and one game is left without a result, so step 2 accounts for one game
  // where a pair requires two.
  fewGames["batches"][1]["minus_wins"] = 0;
  fewGames["batches"][1]["plus_wins"] = 0;
  fewGames["batches"][1]["no_result"] = 1;
  json outside = s;
  // Changed in both places so that the state still agrees with itself. Only the comparison with
  // the parameter's bounds, -3 to 3, is left to refuse 7.5.
  outside["theta"][0] = 7.5;
  outside["batches"][1]["theta"][0] = 7.5;
  // States that are no state file, then states that read well but cannot be a run of their
  // settings: each refused and left as it is.
  const char* kNoState = "not a bt-tune state file";
  const char* kMisfit = "does not fit its settings";
  // `refusal` tells the two kinds of bad state apart, and `why` has to name the particular rule;
  // both are looked for in the same message.
  const struct {
    std::string text;
    const char* refusal;
    const char* why;
  } bad[] = {
      {"not json", kNoState, "not JSON"},
      {"[1, 2]", kNoState, "not JSON"},
      {wrongStep.dump(), kNoState, "step is 1 with 2 batches"},
      {wrongTheta.dump(), kNoState, "theta is not the last step's"},
      {wrongDelta.dump(), kNoState, "delta not +-1"},
      {wrongFormat.dump(), kNoState, "format"},
      {noStream.dump(), kNoState, "stream"},
      {manyWins.dump(), kMisfit, "step 1 counts 10"},
      {fewGames.dump(), kMisfit, "step 2 counts 1 games of the 2"},
      {outside.dump(), kMisfit, "theta is outside the parameters' bounds"},
  };
  for (const auto& c : bad) {
    {
      // Opening the stream empties the file and the block closes it, so each row starts from its
      // own text whatever the row before left.
      std::ofstream out(dir_ + "/tune.json");
      out << c.text;
    }
    run = tune(shortRun(2));
    EXPECT_EQ(run.status, 2) << c.why;
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    // The file may be something else the user named by mistake, so a refusal must not overwrite
    // it.
    EXPECT_EQ(fileText("tune.json"), c.text) << "a state refused is left as it is";
  }
}

TEST_F(Tune, OutputsNeverTakeTheRunsOwnFiles) {
  ASSERT_EQ(tune(shortRun(1)).status, 0);
  {
    std::ofstream out(dir_ + "/openings.txt");
    out << "a2a3 c7d6\ng2f3 f7e6\n";
  }
  ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0755), 0);
  // Links give the state and a step's directory second names: a comparison of the option texts
  // alone would miss that they lead to the run's own files.
  ASSERT_EQ(symlink("tune.json", (dir_ + "/to-state").c_str()), 0);
  ASSERT_EQ(symlink("tune.json.batches/step-000001", (dir_ + "/to-step").c_str()), 0);
  const std::string engine = peaked_engine(1.0, 2.0, 7) + " --opening {opening}";
  // Taken after the files and links are made and before the first refusal, so a name that appears
  // or disappears later is the work of a refused run.
  const std::set<std::string> before = tree();
  const std::string state = fileText("tune.json");
  const std::string results = fileText("tune.json.batches/step-000001/results.jsonl");
  // The rows cover an output given the state's path, the openings' path, a place among the batches
  // or a directory, directly and through links. `named` lists what the message must contain, so
  // the user can see which two options clash.
  const struct {
    std::vector<std::string> extra;
    std::vector<const char*> named;  // in the message
  } cases[] = {
      {{"--report", "tune.json"}, {"--report", "--state", "tune.json"}},
      {{"--report", "to-state"}, {"--report", "--state", "to-state"}},
      {{"--report", "openings.txt"}, {"--report", "--openings", "openings.txt"}},
      {{"--state", "openings.txt"}, {"--state", "--openings"}},
      {{"--state", "other.json", "--report", "other.json"}, {"--report", "--state"}},
      {{"--report", "tune.json.batches/step-000001/results.jsonl"}, {"--report", "step"}},
      {{"--report", "tune.json.batches/step-000001/logs/game-0001-plus.stderr"}, {"--report"}},
      {{"--report", "to-step/output.txt"}, {"--report", "step"}},
      {{"--state", "tune.json.batches/step-000001/new.json", "--batch-dir", "tune.json.batches"},
       {"--state", "step"}},
      {{"--report", "adir"}, {"--report", "adir"}},
      {{"--report", "tune.json.batches"}, {"--report"}},
      {{"--state", "adir"}, {"--state", "adir", "is a directory"}},
      {{"--batch-dir", "openings.txt"}, {"--batch-dir", "openings.txt"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> extra = c.extra;
    // The openings need an engine that takes them. This command differs from the one in the saved
    // state, which would also be refused with status 2; the words in `named` show that the clash
    // of paths was the reason.
    extra.insert(extra.end(), {"--engine", engine, "--openings", "openings.txt"});
    const ProgramRun run = tune(shortRun(1, extra));
    EXPECT_EQ(run.status, 2) << c.extra[1] << ": " << run.err;
    for (const char* word : c.named) {
      EXPECT_NE(run.err.find(word), std::string::npos) << word << " in " << run.err;
    }
    // The tree shows names only, so the contents of the state and of the results are compared
    // separately below.
    EXPECT_EQ(tree(), before) << c.extra[1];
    EXPECT_EQ(fileText("tune.json"), state) << c.extra[1];
    EXPECT_EQ(fileText("tune.json.batches/step-000001/results.jsonl"), results) << c.extra[1];
  }

  // A FIFO with a reader and a character device are written into; a link is replaced, its
  // target left alone.
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  // Opening the read end without blocking returns at once although there is no writer yet. A
  // reader has to exist before the tuner runs, or its report would have nobody to go to; what is
  // written waits in the pipe.
  const int reader = open((dir_ + "/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The link is made before its target exists; the target is then filled with `kept`, so any write
  // that follows the link would show.
  ASSERT_EQ(symlink("victim.html", (dir_ + "/link.html").c_str()), 0);
  {
    std::ofstream out(dir_ + "/victim.html");
    out << "kept";
  }
  const bool devices = device("null", 3);
  for (const char* report : {"fifo", "null", "link.html"}) {
    if (std::string(report) == "null" && !devices) continue;
    // Each report gets a state of its own, so each run starts afresh and plays its step.
    const ProgramRun run =
        tune(shortRun(1, {"--state", std::string(report) + ".json", "--report", report}));
    EXPECT_EQ(run.status, 0) << report << ": " << run.err;
  }
  std::string page(1 << 16, '\0');
  // A single read takes what the finished run left in the pipe. Nothing waits here: the descriptor
  // is non-blocking and the writer has gone.
  const ssize_t n = read(reader, &page[0], page.size());
  close(reader);
  ASSERT_GT(n, 0);
  page.resize(static_cast<size_t>(n));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("Step 1 of 1"), std::string::npos) << "the report after the step";
  struct stat st;
  // `lstat` looks at the name itself and not at what a link leads to, so it shows whether the
  // FIFO, the device or the link was replaced.
  ASSERT_EQ(lstat((dir_ + "/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (devices) {
    ASSERT_EQ(lstat((dir_ + "/null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device became a file";
  }
  ASSERT_EQ(lstat((dir_ + "/link.html").c_str(), &st), 0);
  // The link has become a regular file: the report took over the name instead of writing through
  // it to victim.html.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(fileText("link.html").find("Step 1 of 1"), std::string::npos);
  EXPECT_EQ(fileText("victim.html"), "kept");
}

TEST_F(Tune, NoNameOrQuotingMakesTheLauncherRunAnything) {
  // Names that run `touch` in the step's directory wherever a shell parses them.
  const std::string hostile = "b $(touch pwned-1) `touch pwned-2` ' \" \\ \xe9 ;touch pwned-3";
  ASSERT_EQ(mkdir((dir_ + "/e $(touch pwned-4) `touch pwned-5`").c_str(), 0755), 0);
  ASSERT_EQ(symlink(binPath("bt-baseline").c_str(),
                    (dir_ + "/e $(touch pwned-4) `touch pwned-5`/bt-baseline").c_str()),
            0);
  const std::string referee = dir_ + "/r $(touch pwned-6) '`touch pwned-7`'\"";
  ASSERT_EQ(symlink(binPath("bt-referee").c_str(), referee.c_str()), 0);
  // The single quotes keep the path one word when the engine's command is split, since the
  // directory's name holds spaces.
  const std::string engine = "'" + dir_ +
                             "/e $(touch pwned-4) `touch pwned-5`/bt-baseline' {name} --policy "
                             "peaked --peak 1 --width 2 --value {x} --seed 7";
  // `{dir}` stands bare, in double quotes, in single quotes and inside a command substitution, so
  // the filled-in text has to work in each place without knowing its surroundings. The last
  // launcher first goes to /, so `{dir}` has to be an absolute path.
  const char* launchers[] = {
      "cd {dir} && for k in $(seq {shards}); do sh batch.sh $k >/dev/null || exit 1; done",
      "cd \"{dir}\" && for k in $(seq {shards}); do sh batch.sh $k >/dev/null || exit 1; done",
      "cd '{dir}' && for k in $(seq {shards}); do sh batch.sh $k >/dev/null || exit 1; done",
      "cd / && cd \"$(printf %s '{dir}')\" && sh batch.sh 1 >/dev/null && sh batch.sh 2 >/dev/null",
  };
  int run = 0;
  for (const char* launcher : launchers) {
    run++;
    // The number keeps the state and the batch directory of each launcher apart, so none resumes
    // the games of another.
    const std::string name = std::to_string(run);
    const ProgramRun r =
        tune(shortRun(2, {"--engine", engine, "--pairs-per-step", "2", "--shards", "2",
                          "--batch-command", launcher, "--referee", referee, "--state",
                          name + ".json", "--batch-dir", hostile + name}));
    EXPECT_EQ(r.status, 0) << launcher << ": " << r.err;
    EXPECT_EQ(state(name + ".json")["step"], 2) << launcher;
    // Success alone could hide a directory made under a mangled name; the last shard's results
    // have to lie under the exact name given.
    EXPECT_NE(fileText(hostile + name + "/step-000002/results-2-of-2.jsonl"), "") << launcher;
  }
  // `touch` would leave its file in whatever directory the shell was in, so the whole tree is
  // searched.
  for (const std::string& path : tree()) {
    const size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only names that begin with `pwned` count: the test's own directories carry the same word
    // inside their names.
    EXPECT_NE(leaf.rfind("pwned", 0), 0u) << "a shell ran a name: " << path;
  }
}

TEST_F(Tune, ASecondRunOnTheStateIsRefused) {
  // 300 steps are far more than get played before the signal, so the first run still holds the
  // state when the others start.
  std::vector<std::string> argv = capped(shortRun(300, {"--state", "shared.json"}));
  ChildProcess first(argv, dir_);
  std::string line;
  while (first.readLine(line) && line.rfind("Step 1 ", 0) != 0) {
  }
  ASSERT_EQ(line.rfind("Step 1 ", 0), 0u) << line;
  // A second name for the same state: the claim has to hold for the file and not for the path as
  // written.
  ASSERT_EQ(symlink("shared.json", (dir_ + "/alias.json").c_str()), 0);
  for (const char* state : {"shared.json", "alias.json"}) {
    // Another batch directory, so the two runs share nothing but the state, and the refusal has to
    // come from that.
    const ProgramRun second = tune(shortRun(300, {"--state", state, "--batch-dir", "elsewhere"}));
    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_NE(second.err.find("in use by another run"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find(state), std::string::npos) << second.err;
    EXPECT_EQ(second.out.find("Step"), std::string::npos) << second.out;
  }
  // The refused runs would have made this directory for their batches; the claim on the state has
  // to be tried first.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait(), 128 + SIGTERM) << first.readStderr();
  // The file holds the first run's progress alone.
  const json s = state("shared.json");
  // Were two runs writing the file, the counter and the list of batches could come from different
  // ones.
  EXPECT_EQ(s["step"].get<size_t>(), s["batches"].size());
}

TEST_F(Tune, AStateThatNeverEndsIsRefusedOrStopped) {
  if (!device("zero", 5)) GTEST_SKIP() << "no devices made here (not root)";
  {
    ChildProcess run(capped(shortRun(2, {"--state", "zero"})), dir_);
    // Time limits on reading and waiting turn a read that goes on forever into a failure instead
    // of a test that hangs.
    run.readAll(20.0);
    EXPECT_EQ(run.wait(20.0), 2);
    const std::string err = run.readStderr();
    EXPECT_NE(err.find("--state"), std::string::npos) << err;
    EXPECT_NE(err.find("zero"), std::string::npos) << err;
    EXPECT_NE(err.find("64 MiB"), std::string::npos) << err;
  }
  // AddressSanitizer reserves far more address space than this cap allows, so this part is left
  // out of such builds.
  if (!kAddressSanitizer) {
    // Under a cap below the limit, the read runs out of memory: a message, not an abort.
    ChildProcess run(capped(shortRun(2, {"--state", "zero"}), 100000), dir_);
    run.readAll(20.0);
    EXPECT_EQ(run.wait(20.0), 2);
    const std::string err = run.readStderr();
    EXPECT_NE(err.find("bt-tune: out of memory"), std::string::npos) << err;
  }
  // Neither refusal made anything, so the device is still alone in the directory.
  EXPECT_EQ(tree(), std::set<std::string>{"zero"});

  // A FIFO whose writer never writes nor closes: the read waits until SIGTERM ends it.
  const std::string fifo = dir_ + "/fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // On Linux, opening a FIFO for reading and writing does not wait for another end. It counts as a
  // writer, so the tuner's open succeeds, yet its read gets neither data nor an end of file while
  // this descriptor stays open.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ChildProcess run(capped(shortRun(2, {"--state", "fifo.json"})), dir_);
  // Once bt-tune (not the shell before it) holds the FIFO open, its handlers are in place
  // and it is reading.
  bool reading = false;
  const std::string proc = "/proc/" + std::to_string(run.pid());
  // Looks up to 1000 times with 10 ms between, about ten seconds. A signal sent too early could
  // meet the shell, or the tuner before it can answer with its own message.
  for (int k = 0; k < 1000 && !reading; k++) {
    std::error_code ignored;
    // `capped` starts a shell that turns into bt-tune under the same process id, so the link to
    // the executable tells which of the two is running. Errors are ignored because entries under
    // /proc may vanish during the look.
    const bool tuner = std::filesystem::read_symlink(proc + "/exe", ignored) == binPath("bt-tune");
    for (const auto& e : std::filesystem::directory_iterator(proc + "/fd", ignored)) {
      reading = reading || (tuner && std::filesystem::read_symlink(e.path(), ignored) == fifo);
    }
    if (!reading) usleep(10000);
  }
  ASSERT_TRUE(reading) << "bt-tune never opened the FIFO";
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.wait(20.0), 128 + SIGTERM);
  const std::string err = run.readStderr();
  EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
  EXPECT_NE(err.find("fifo.json"), std::string::npos) << err;
  // Closed only after the tuner has ended: an earlier close would give its read an end of file,
  // and the run would end for another reason.
  close(writer);
  EXPECT_EQ(tree(), (std::set<std::string>{"zero", "fifo.json"}));
}

TEST_F(Tune, ResumesACommandAndOpeningsOfAnyBytes) {
  // The byte e9 on its own is not valid UTF-8, and neither is ff below; a JSON string cannot hold
  // such bytes as they are.
  ASSERT_EQ(mkdir((dir_ + "/b\xe9").c_str(), 0755), 0);
  ASSERT_EQ(symlink(binPath("bt-baseline").c_str(), (dir_ + "/b\xe9/bt-baseline").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "/o\xff\x01").c_str(), 0755), 0);
  {
    std::ofstream out(dir_ + "/o\xff\x01/openings.txt");
    out << "a2a3 c7d6\ng2f3 f7e6\nb2b3 g7g6\n";
  }
  const std::vector<std::string> extra = {
      "--engine",
      dir_ +
          "/b\xe9/bt-baseline {name} --policy peaked --peak 1 --width 2 --value {x} "
          "--seed 7 --opening {opening}",
      "--openings",
      "o\xff\x01/openings.txt",
      "--report",
      "r\xe9.html"};
  // Fixes the engine, the openings and the six iterations, so the unbroken run and the stopped one
  // differ only in their state file.
  auto withState = [&](const std::string& file) {
    std::vector<std::string> more = extra;
    more.insert(more.end(), {"--state", file});
    return shortRun(6, more);
  };
  const ProgramRun whole = tune(withState("whole.json"));
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The state holds the bytes escaped; a stop and a resume give the unbroken run's steps.
  const json saved = state("whole.json");
  // The escape is four plain characters: a backslash, an x and the two digits. The command
  // therefore stays readable in the state and can be compared with the one given on a resume.
  EXPECT_NE(saved["settings"]["--engine"].get<std::string>().find("/b\\xe9/bt-baseline"),
            std::string::npos);
  EXPECT_NE(saved["settings"]["--openings"].get<std::string>().find("/o\\xff\\x01/openings.txt"),
            std::string::npos);
  {
    ChildProcess child(capped(withState("part.json")), dir_);
    std::string line;
    while (child.readLine(line) && line.rfind("Step 2 ", 0) != 0) {
    }
    // Stopping at step 2 of 6 leaves steps to play, and these need the engine's command and the
    // openings with their original bytes, not the escaped form.
    ASSERT_EQ(line.rfind("Step 2 ", 0), 0u) << line;
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait(), 128 + SIGTERM);
  }
  const ProgramRun rest = tune(withState("part.json"));
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_NE(rest.out.find("Resumed step "), std::string::npos) << rest.out;
  // Equality with the unbroken run shows that the escaped settings matched the given ones and that
  // the same openings were played.
  EXPECT_EQ(state("part.json")["batches"], saved["batches"]);
  // The report quotes the command as text: the byte escaped, the page valid UTF-8.
  const std::string html = fileText("r\xe9.html");
  EXPECT_NE(html.find("/b\\xe9/bt-baseline"), std::string::npos);
  EXPECT_EQ(html.find('\xe9'), std::string::npos);
}

TEST_F(Tune, NothingIsMadeBeforeEveryCheckHasPassed) {
  ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0755), 0);
  {
    std::ofstream out(dir_ + "/afile");
    out << "x";
  }
  // A snapshot with only the directory and the file made above: each refusal has to leave exactly
  // these two.
  const std::set<std::string> before = tree();
  // The paths are a directory where a file is due, files in a missing directory, and a batch
  // directory at or below a plain file. In the last row the batches would lie below the state's
  // own path, which cannot be both a file and a directory.
  const struct {
    std::vector<std::string> extra;
    const char* why;
  } cases[] = {
      {{"--state", "adir"}, "is a directory"},
      {{"--state", "missing/tune.json"}, "missing/tune.json"},
      {{"--report", "missing/r.html"}, "missing/r.html"},
      {{"--report", "adir"}, "--report"},
      {{"--batch-dir", "afile"}, "afile"},
      {{"--batch-dir", "afile/sub/dir"}, "afile"},
      {{"--state", "adir/t.json", "--batch-dir", "adir/t.json/x"}, "--batch-dir"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = tune(shortRun(1, c.extra));
    EXPECT_EQ(run.status, 2) << c.why << ": " << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    // Checked after each row, so a directory made for one option before another was refused is
    // blamed on the right row.
    EXPECT_EQ(tree(), before) << c.why;
  }
  // The corrected command starts a run of its own settings.
  const ProgramRun run = tune(shortRun(2, {"--report", "r.html"}));
  // The refused runs asked for 1 iteration and this one asks for 2; a state left by any of them
  // under the default name would make this run a mismatch.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(state()["step"], 2);
}

TEST_F(Tune, AStepWithNoGamePlayedOutStopsTheRun) {
  // The engine refuses the option it is tuned by: every game is lost by a disconnect.
  const std::string engine = binPath("bt-baseline") + " {name} --policy random --bogus {x}";
  const struct {
    std::vector<std::string> extra;
    const char* mode;
  } modes[] = {
      {{}, "in process"},
      {{"--pairs-per-step", "2", "--shards", "2", "--batch-command",
        "sh batch.sh 1 >/dev/null && sh batch.sh 2 >/dev/null"},
       "shards"},
  };
  // The shard scripts play the games outside the tuner, so the engine's error text has to be found
  // by another way than in process; both have to give the same report.
  for (const auto& m : modes) {
    std::vector<std::string> extra = m.extra;
    extra.insert(extra.end(), {"--engine", engine, "--state", std::string(m.mode) + ".json"});
    const ProgramRun run = tune(shortRun(3, extra));
    // Without this stop, a step of lost connections would be taken as a result and theta would
    // move on no evidence.
    EXPECT_EQ(run.status, 4) << m.mode << ": " << run.err;
    EXPECT_NE(run.err.find("step 1"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no game was played out"), std::string::npos) << run.err;
    // The engine's own words, from its standard error.
    EXPECT_NE(run.err.find("bt-baseline: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--bogus"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Tuned"), std::string::npos) << run.out;
    // The state exists with no step taken, so the failed step is not part of the trajectory.
    EXPECT_EQ(state(std::string(m.mode) + ".json")["step"], 0) << m.mode;
  }
}

TEST_F(Tune, EachStepKeepsItsOwnLogs) {
  ASSERT_EQ(tune(shortRun(2)).status, 0);
  for (const char* step : {"step-000001", "step-000002"}) {
    // One pair gives two games, so each step has logs for game 1 and game 2. The names repeat from
    // step to step, and a directory shared by the steps would keep only the last ones.
    for (const char* log : {"game-0001-plus.stderr", "game-0002-minus.stderr"}) {
      const std::string path = dir_ + "/tune.json.batches/" + step + "/logs/" + log;
      EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
  }
  // The parent of the steps must have no logs directory of its own, where they would overwrite one
  // another.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/tune.json.batches/logs"));
}

TEST_F(Tune, LongAndOddNamesWork) {
  // Common Linux file systems allow 255 bytes in a name. 250 fits, but with `.batches` added it
  // would be 258, and there is little room for the suffix of a temporary file either.
  const std::string longState(250, 's');
  const std::string longReport = std::string(249, 'r') + "\xff";
  const std::string oddState = "st\xe9\x01.json";
  const struct {
    std::string state, report;
  } cases[] = {{longState, longReport}, {oddState, "rep\xff\x7f.html"}};
  for (const auto& c : cases) {
    const std::vector<std::string> args = shortRun(1, {"--state", c.state, "--report", c.report});
    const ProgramRun run = tune(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(state(c.state)["step"], 1);
    EXPECT_NE(fileText(c.report).find("Step 1 of 1"), std::string::npos);
    // The same arguments again: the second run has to arrive at the same shortened directory and
    // find the state under its odd name.
    const ProgramRun again = tune(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Resumed step 1 of 1"), std::string::npos) << again.out;
    // The terminal sees the name escaped.
    if (c.state == oddState) {
      EXPECT_NE(again.out.find("st\\xe9\\x01.json"), std::string::npos) << again.out;
    }
  }
  // The batch directory of the long state: its name cut to fit, one per state.
  size_t batchDirs = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    // The state file starts with the same 200 letters, so the test for a directory is what singles
    // out the batches.
    if (e.is_directory() && name.rfind(longState.substr(0, 200), 0) == 0) {
      batchDirs++;
      EXPECT_TRUE(std::filesystem::exists(e.path() / "step-000001" / "results.jsonl"));
    }
  }
  // Two runs were made on this state; a second directory would mean that the shortened name is not
  // the same each time.
  EXPECT_EQ(batchDirs, 1u);
}

TEST_F(Tune, OpeningsFromAPipeAreReadOnceAndKept) {
  const std::string text = "a2a3 c7d6\ng2f3 f7e6\nb2b3 g7g6\n";
  // The shell below waits in opening the FIFO until the tuner opens it for reading, so it can be
  // started first without a race.
  ASSERT_EQ(mkfifo((dir_ + "/openings").c_str(), 0644), 0);
  // One writer, once: every step after the first would wait for another.
  ChildProcess writer({"/bin/sh", "-c", "printf '" + text + "' > openings"}, dir_);
  // A step that opened the FIFO again would wait for a writer that does not come; the limit of 60
  // seconds makes that a failure.
  const ProgramRun run =
      tune(shortRun(2, {"--engine", peaked_engine(1.0, 2.0, 7) + " --opening {opening}",
                        "--openings", "openings", "--pairs-per-step", "2"}),
           60.0);
  EXPECT_EQ(writer.wait(10.0), 0);
  ASSERT_EQ(run.status, 0) << run.err;
  // The copy beside the batches is what later steps can read, since what went through the pipe is
  // gone after the first read.
  EXPECT_EQ(fileText("tune.json.batches/openings.txt"), text);
  // The settings name the source by its absolute path, not the copy.
  EXPECT_EQ(state()["settings"]["--openings"], dir_ + "/openings");
  for (const char* step : {"step-000001", "step-000002"}) {
    const std::string results =
        fileText(std::string("tune.json.batches/") + step + "/results.jsonl");
    // The opening is the last word of the engine's command, so the closing quote of the JSON
    // string follows it; including that quote rejects a longer or cut opening.
    const bool fromFile = results.find("--opening a2a3,c7d6\"") != std::string::npos ||
                          results.find("--opening g2f3,f7e6\"") != std::string::npos ||
                          results.find("--opening b2b3,g7g6\"") != std::string::npos;
    EXPECT_TRUE(fromFile) << step << ": " << results.substr(0, 300);
  }
  struct stat st;
  // Reading the openings must leave the FIFO itself in place: the kept copy goes elsewhere and
  // does not replace it.
  ASSERT_EQ(lstat((dir_ + "/openings").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace

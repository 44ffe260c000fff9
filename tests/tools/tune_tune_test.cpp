// bt-tune as a program: it finds the known best setting of the peaked sparring engine, a run
// stopped at any point resumes to the same trajectory, the many-machine path through a
// launcher plays the same steps, and bad options, state files and launchers are refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using nlohmann::json;

// The peaked engine plays greedily with a chance that falls from 1 at the peak to 0 at the
// width's distance: the strongest setting is the peak.
std::string peaked_engine(double peak, double width, int seed) {
  // Only peak, width and seed are formatted here. {name} and {x} stay in the text as they are, for
  // bt-tune to fill in for each player.
  char text[200];
  snprintf(text, sizeof text, " {name} --policy peaked --peak %g --width %g --value {x} --seed %d",
           peak, width, seed);
  return binPath("bt-baseline") + text;
}

// Each program runs in the test's own directory dir_, so relative names such as tune.json,
// openings.txt or the .batches directories all resolve there and one test cannot see another's
// state.
class Tune : public InTempDir {
 protected:
  ProgramRun tune(std::vector<std::string> args, double seconds = 120.0) {
    return runProgram("bt-tune", args, dir_, seconds);
  }
  // A short run on the peaked engine; extra options replace the defaults of the same name.
  std::vector<std::string> shortRun(int iterations, std::vector<std::string> extra = {}) {
    // These six are enough for a complete run. No --state is among them, so a test that does not
    // name one works on the default tune.json.
    std::vector<std::pair<std::string, std::string>> options = {
        {"--engine", peaked_engine(1.0, 2.0, 7)},
        {"--param", "x=-0.5,min=-3,max=3,c=0.4"},
        {"--iterations", std::to_string(iterations)},
        {"--pairs-per-step", "1"},
        {"--move-time", "5"},
        {"--seed", "5"}};
    // extra is read as name and value in turn, and a name left without a value at the end is
    // ignored.
    for (size_t k = 0; k + 1 < extra.size(); k += 2) {
      bool replaced = false;
      // A name already in the list has its value overwritten where it stands, so a --param from
      // extra takes the place of the default one and never adds a second parameter. Tests that
      // need two parameters build their own argument list.
      for (auto& o : options) {
        if (o.first == extra[k]) {
          o.second = extra[k + 1];
          replaced = true;
        }
      }
      if (!replaced) options.emplace_back(extra[k], extra[k + 1]);
    }
    std::vector<std::string> args;
    for (const auto& o : options) args.insert(args.end(), {o.first, o.second});
    return args;
  }
  json state(const std::string& file = "tune.json") {
    // Parsing with exceptions off gives a discarded value for bad or empty text, so the failure is
    // reported with the file's name and not as an uncaught exception.
    const json j = json::parse(fileText(file), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << file;
    return j;
  }
};

TEST_F(Tune, ConvergesToThePeakedEnginesBestSetting) {
  // From 2 away from the peak, where the engine plays at random, in 300 steps of one pair.
  const double peak = 1.0;
  const ProgramRun run =
      tune({"--engine", peaked_engine(peak, 2.5, 3), "--param", "x=-1,min=-3,max=3,c=0.4",
            "--iterations", "300", "--pairs-per-step", "1", "--concurrency", "2", "--gain", "2",
            "--move-time", "5", "--seed", "11", "--report", "report.html"},
           300.0);
  // The checks below read the state file, which means nothing if the run failed, so the test ends
  // here with the program's error text.
  ASSERT_EQ(run.status, 0) << run.err;
  const json s = state();
  ASSERT_EQ(s["step"], 300);
  // A pair is two games: 300 steps of one pair make 600.
  EXPECT_EQ(s["games"], 600);
  const double x = s["theta"][0];
  EXPECT_NEAR(x, peak, 0.3) << run.out;
  EXPECT_NE(run.out.find("Tuned after 600 games: --x "), std::string::npos) << run.out;
}

TEST_F(Tune, ResumesAStoppedRunToTheSameTrajectory) {
  // With {seed} each step draws the referee's seed too, and each game gets one of its own.
  std::string engine = peaked_engine(1.0, 2.0, 7);
  // Eight characters are replaced, the length of "--seed 7". The text must be there, since replace
  // throws when find comes back with npos.
  engine.replace(engine.find("--seed 7"), 8, "--seed {seed}");
  // This lambda hides the fixture's method of the same name, so that every run of the test uses
  // the {seed} engine. The method itself is then reachable only through this->.
  auto shortRun = [&](int iterations, std::vector<std::string> extra) {
    extra.insert(extra.end(), {"--engine", engine});
    return this->shortRun(iterations, extra);
  };
  // The reference run is never interrupted and is given no --concurrency, while the stopped runs
  // get 2. The equal batches below therefore also show that the number of games at once does not
  // change the trajectory.
  const ProgramRun whole = tune(shortRun(12, {"--state", "whole.json"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Stopped by SIGTERM between or inside batches, and by SIGKILL, then resumed: the same
  // deltas, the same games, the same theta at every step.
  for (int sig : {SIGTERM, SIGKILL}) {
    const std::string file = std::string(sig == SIGTERM ? "term" : "kill") + ".json";
    std::vector<std::string> argv = shortRun(12, {"--state", file, "--concurrency", "2"});
    // A ChildProcess is started from a full argument vector, so the program's path has to come
    // first; tune() passes the name separately.
    argv.insert(argv.begin(), binPath("bt-tune"));
    {
      ChildProcess child(argv, dir_);
      std::string line;
      // rfind with position 0 is a test for a prefix. The space after the 5 ends the number, and
      // line keeps the matching text for the check that follows.
      while (child.readLine(line) && line.rfind("Step 5 ", 0) != 0) {
      }
      ASSERT_EQ(line.rfind("Step 5 ", 0), 0u) << line;
      ::kill(child.pid(), sig);
      const int status = child.wait();
      // A death by signal is reported the way a shell does it: 143 for SIGTERM (15) and 137 for
      // SIGKILL (9).
      EXPECT_EQ(status, 128 + sig);
    }
    const json stopped = state(file);
    // A step must be in the state file by the time its line is printed, otherwise a SIGKILL right
    // after "Step 5" could leave fewer than five.
    EXPECT_GE(stopped["step"].get<int>(), 5);
    // If the child had finished all 12 steps before the signal, there would be nothing left to
    // resume and the comparison would prove nothing.
    EXPECT_LT(stopped["step"].get<int>(), 12);
    const ProgramRun rest = tune(shortRun(12, {"--state", file}));
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_NE(rest.out.find("Resumed step "), std::string::npos) << rest.out;
    // The whole arrays are compared, so a difference in any recorded field of any step fails, not
    // just one in the final theta.
    EXPECT_EQ(state(file)["batches"], state("whole.json")["batches"]) << file;
    EXPECT_EQ(state(file)["theta"], state("whole.json")["theta"]) << file;
  }
  EXPECT_NE(state("whole.json")["batches"][0]["seed"], state("whole.json")["batches"][1]["seed"]);
  // A finished run run again plays nothing and says where it ended.
  const ProgramRun again = tune(shortRun(12, {"--state", "whole.json"}));
  EXPECT_EQ(again.status, 0);
  // Twelve steps of one pair are 24 games, the total of the first run; games played a second time
  // would raise it.
  EXPECT_NE(again.out.find("Tuned after 24 games"), std::string::npos) << again.out;
}

TEST_F(Tune, ABatchStoppedHalfWayKeepsItsGames) {
  // The games of a batch the run did not finish are resumed, not played again.
  ASSERT_EQ(tune(shortRun(2, {"--pairs-per-step", "3", "--state", "whole.json"})).status, 0);
  ASSERT_EQ(tune(shortRun(1, {"--pairs-per-step", "3", "--state", "part.json"})).status, 0);
  // part.json's one step is whole.json's first; cut its batch to 2 games and forget the step.
  std::string games = fileText("part.json.batches/step-000001/results.jsonl");
  // The inner find stops at the first newline and the outer one at the second. The + 1 keeps that
  // newline, which leaves exactly two complete lines of the six.
  games = games.substr(0, games.find('\n', games.find('\n') + 1) + 1);
  {
    // The inner block closes the stream, so the shortened file is on disk before the next run
    // reads it.
    std::ofstream cut(dir_ + "/part.json.batches/step-000001/results.jsonl");
    cut << games;
  }
  // Without its state file the run starts at step 0 again but finds the old batch directory. The
  // file also has to go because it was saved with --iterations 1, and a run with 2 would be
  // refused.
  ASSERT_EQ(std::remove((dir_ + "/part.json").c_str()), 0);
  ASSERT_EQ(tune(shortRun(2, {"--pairs-per-step", "3", "--state", "part.json"})).status, 0);
  EXPECT_EQ(state("part.json")["batches"], state("whole.json")["batches"]);
  // Equal batches alone could come from playing all six games again. The batch's own output shows
  // that the two kept games were taken over.
  EXPECT_NE(fileText("part.json.batches/step-000001/output.txt").find("Resumed 2 games"),
            std::string::npos);
}

TEST_F(Tune, ShardsThroughALauncherPlayTheSameSteps) {
  // Three pairs a step give six games, enough for each of the three shards below to have a pair.
  ASSERT_EQ(tune(shortRun(4, {"--pairs-per-step", "3", "--state", "one.json"})).status, 0);
  // A local launcher: the shard scripts one after another, in the step's directory.
  const ProgramRun sharded = tune(shortRun(
      4, {"--pairs-per-step", "3", "--state", "many.json", "--shards", "3", "--batch-command",
          "for k in $(seq {shards}); do sh batch.sh $k >/dev/null || exit 1; done"}));
  ASSERT_EQ(sharded.status, 0) << sharded.err;
  EXPECT_EQ(state("many.json")["batches"], state("one.json")["batches"]);
  // The third shard's file holds the end of the batch. Finding game 5 there shows that the games
  // were really divided and not all played by one shard.
  EXPECT_NE(fileText("many.json.batches/step-000004/results-3-of-3.jsonl").find("\"game\":5"),
            std::string::npos);

  // A launcher that fails, or leaves a shard unplayed, stops the run (status 4) with the step
  // not taken; a good one then resumes the shards.
  const std::vector<std::string> sharding = {
      "--pairs-per-step", "3", "--state", "broken.json", "--shards", "3", "--batch-command"};
  // The list in sharding ends with the bare name --batch-command, so the launcher pushed after it
  // becomes its value. All calls share broken.json and so carry on from what the previous one
  // left.
  auto with = [&](const std::string& launcher) {
    std::vector<std::string> extra = sharding;
    extra.push_back(launcher);
    return tune(shortRun(4, extra));
  };
  // The launcher's own exit code appears only in the message; the program itself ends with 4.
  ProgramRun run = with("exit 7");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("status 7"), std::string::npos) << run.err;
  // The launcher succeeds here but never starts shard 3, so the missing results file is what gives
  // it away.
  run = with("sh batch.sh 1 >/dev/null && sh batch.sh 2 >/dev/null");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("results-3-of-3.jsonl"), std::string::npos) << run.err;
  // The colon with a redirection creates an empty file. The file now exists, so the run has to
  // count games: two shards with two each are 4 of 6.
  run = with("sh batch.sh 1 >/dev/null && sh batch.sh 2 >/dev/null && : >results-3-of-3.jsonl");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("hold 4 of 6 games"), std::string::npos) << run.err;
  // Three failed attempts leave the state at step 0, although shards 1 and 2 have already been
  // played.
  EXPECT_EQ(state("broken.json")["step"], 0);
  // This launcher changes to the step's directory through {dir} before it looks for batch.sh.
  run = with("cd {dir} && for k in 1 2 3; do sh batch.sh $k >/dev/null || exit 1; done");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(state("broken.json")["batches"], state("one.json")["batches"]);
}

TEST_F(Tune, EachStepPlaysOpeningsOfTheFileInAShuffleOfItsOwn) {
  const std::vector<std::string> openings = {
      "a2a3 c7d6 b1a2 d8c7 g2h3 g7g6", "g2f3 f7e6 f3g4 e6f5 g4g5 f5g4 e2f3 d7d6",
      "a2b3 d7c6 b3a4 f7g6 f2f3", "a2b3 e7f6 e2e3 d7c6 d2c3 d8e7 b1a2"};
  {
    std::ofstream out(dir_ + "/openings.txt");
    // The line starting with # is no opening; if it were played, the lookup in joined below would
    // fail.
    out << "# four openings\n";
    for (const std::string& o : openings) out << o << "\n";
  }
  std::vector<std::string> joined;
  // Each opening is copied, then its spaces become commas, the form in which it appears as a
  // single argument in the engine's command.
  for (std::string o : openings) {
    for (char& ch : o) ch = ch == ' ' ? ',' : ch;
    joined.push_back(o);
  }
  const std::string client = binPath("vodovorev") + " {name} --strong --nodes 50";
  const ProgramRun run =
      tune({"--engine", client + " --opening {opening} --seed {seed} {params}", "--param",
            "exploration=0.3,min=0.01,max=2,c=0.1", "--iterations", "4", "--pairs-per-step", "2",
            "--concurrency", "2", "--move-time", "5", "--openings", "openings.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json s = state();
  std::set<std::string> firstPairs;
  std::set<uint64_t> seeds;
  for (int step = 1; step <= 4; step++) {
    // Steps count from 1 in the directory names but batches is indexed from 0, hence step - 1.
    seeds.insert(s["batches"][step - 1]["seed"].get<uint64_t>());
    char name[64];
    snprintf(name, sizeof name, "tune.json.batches/step-%06d/results.jsonl", step);
    std::istringstream lines(fileText(name));
    std::string line;
    std::vector<std::string> played;
    while (std::getline(lines, line)) {
      const json game = json::parse(line);
      const std::string command = game["players"][0]["command"];
      // Ten is the length of "--opening " with its space. The opening ends at the next space,
      // which is there because the engine line puts --seed after it.
      const size_t at = command.find("--opening ") + 10;
      const std::string opening = command.substr(at, command.find(' ', at) - at);
      EXPECT_NE(std::find(joined.begin(), joined.end(), opening), joined.end()) << command;
      EXPECT_NE(game["players"][1]["command"].get<std::string>().find(opening), std::string::npos);
      played.push_back(opening);
    }
    // Two pairs are four games. The check must stop the test, because played[0] to played[3] are
    // read next.
    ASSERT_EQ(played.size(), 4u) << name;
    EXPECT_EQ(played[0], played[1]) << "a pair shares its opening";
    EXPECT_EQ(played[2], played[3]);
    EXPECT_NE(played[0], played[2]) << "the pairs of a step play different openings";
    firstPairs.insert(played[0]);
  }
  EXPECT_EQ(seeds.size(), 4u);
  // Two steps may begin with the same opening by chance, so it is enough that the four do not all
  // agree.
  EXPECT_GT(firstPairs.size(), 1u) << "every step plays the openings in the same order";

  // Openings the engine never gets are refused by the referee before anything is played.
  const ProgramRun without =
      tune({"--engine", client + " {params}", "--param", "exploration=0.3,min=0.01,max=2,c=0.1",
            "--iterations", "4", "--openings", "openings.txt", "--state", "other.json"});
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("{opening}"), std::string::npos) << without.err;
  // The refusal comes before any state is written.
  EXPECT_EQ(fileText("other.json"), "");
}

TEST_F(Tune, ReportDrawsEachParameterOffline) {
  // The helper has already set a fixed --width. The added --width {w} gives the second parameter a
  // place in the command.
  const ProgramRun run =
      tune({"--engine", peaked_engine(1.0, 2.0, 7) + " --width {w}", "--param",
            "x=-0.5,min=-3,max=3,c=0.4", "--param", "w=3,min=1,max=9,c=1,int", "--iterations", "3",
            "--pairs-per-step", "1", "--move-time", "5", "--report", "tune.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = fileText("tune.html");
  // The page forbids loading by policy, and the next checks find no script, no absolute address
  // and no src attribute, so it can be shown without a network.
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("://"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  // One plot per parameter, a line through the start and the three steps.
  size_t plots = 0, lines = 0;
  for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1)) {
    plots++;
  }
  for (size_t at = html.find("class=\"theta\" points=\""); at != std::string::npos;
       at = html.find("class=\"theta\" points=\"", at + 1)) {
    // The searched text is 22 characters long, so at + 22 is the first character of the points and
    // end is the closing quote.
    const size_t end = html.find('"', at + 22);
    const std::string points = html.substr(at + 22, end - at - 22);
    size_t n = 0;
    // Each point is written as x,y with one comma, so counting commas counts points: the start and
    // three steps make 4.
    for (char ch : points) n += ch == ',';
    EXPECT_EQ(n, 4u) << points;
    lines++;
  }
  EXPECT_EQ(plots, 2u);
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(html.find("Step 3 of 3, 6 games played"), std::string::npos);
  const json s = state();
  char value[40];
  // The value is formatted to six significant digits, as the report's table cell shows it; another
  // precision would miss the match.
  snprintf(value, sizeof value, "%.6g", s["theta"][0].get<double>());
  EXPECT_NE(html.find(std::string("<td>") + value + "</td>"), std::string::npos) << value;
}

TEST_F(Tune, RefusesBadOptions) {
  const std::string engine = peaked_engine(1.0, 2.0, 7);
  const std::vector<std::string> param = {"--param", "x=0,min=-1,max=1,c=0.2"};
  // The extra options come after a set that is valid by itself, so a refusal can be put down to
  // them. withParam = false leaves out --param for the case that needs it missing.
  auto args = [&](std::vector<std::string> extra, bool withParam = true) {
    std::vector<std::string> a = {"--iterations", "2", "--engine", engine};
    if (withParam) a.insert(a.end(), param.begin(), param.end());
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  // why is text the error must contain, so a refusal for a different reason still fails the case.
  // Four shards for three pairs are refused because one shard would have no pair.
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
      {args({"--gain", "nan"}), "NaN"},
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
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
  // Nothing was played.
  EXPECT_EQ(fileText("tune.json.batches/step-000001/results.jsonl"), "");
}

TEST_F(Tune, RefusesAStateOfOtherSettingsOrNoState) {
  ASSERT_EQ(tune(shortRun(2)).status, 0);
  // The finished two-step state is kept as text, both to prove later that it was not touched and
  // as the base of the damaged copies.
  const std::string saved = fileText("tune.json");
  const struct {
    std::vector<std::string> extra;
    const char* why;
  } others[] = {
      {{"--gain", "3"}, "--gain is 1.0 in the state file, 3.0 here"},
      {{"--pairs-per-step", "2"}, "--pairs-per-step is 1 in the state file, 2 here"},
      {{"--move-time", "4"}, "--move-time"},
      {{"--seed", "6"}, "--seed is 5 in the state file, 6 here"},
  };
  for (const auto& c : others) {
    const ProgramRun run = tune(shortRun(2, c.extra));
    EXPECT_EQ(run.status, 2) << c.why;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
  // Even a finished run cannot be extended: --iterations belongs to the saved settings like the
  // others.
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
  // With both steps done there is nothing to play, so the file must stay the same byte for byte.
  EXPECT_EQ(fileText("tune.json"), saved);

  // Files that are no state, or a state that contradicts itself.
  json s = json::parse(saved);
  // Each copy differs from the valid state in one place, so the message can only be about that
  // change.
  json wrongStep = s;
  wrongStep["step"] = 1;
  json wrongTheta = s;
  wrongTheta["theta"][0] = 9.0;
  json wrongDelta = s;
  wrongDelta["batches"][0]["delta"][0] = 0;
  json wrongFormat = s;
  wrongFormat["format"] = "other";
  json noStream = s;
  noStream.erase("stream");
  // "[1, 2]" parses as JSON but is no object, and is expected to get the same message as plain
  // text.
  const struct {
    std::string text;
    const char* why;
  } bad[] = {
      {"not json", "not JSON"},
      {"[1, 2]", "not JSON"},
      {wrongStep.dump(), "step is 1 with 2 batches"},
      {wrongTheta.dump(), "theta is not the last step's"},
      {wrongDelta.dump(), "delta not +-1"},
      {wrongFormat.dump(), "format"},
      {noStream.dump(), "stream"},
  };
  for (const auto& c : bad) {
    {
      // Opening the stream empties the previous case's file, and the block closes it before the
      // program reads it.
      std::ofstream out(dir_ + "/tune.json");
      out << c.text;
    }
    run = tune(shortRun(2));
    EXPECT_EQ(run.status, 2) << c.why;
    // Two texts are required: the general refusal and the particular reason.
    EXPECT_NE(run.err.find("not a bt-tune state file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
}

}  // namespace

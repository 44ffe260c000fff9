// The state file: a state read back is the state saved, to the last bit of every number, and
// the settings a run is known by tell what differs; a state that cannot be a run of its
// settings is named; the file is held by one run at a time, and what a refused new run made
// is taken back.
#include "tools/tune/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "support/process.h"

namespace {

// One real and one whole-number parameter, each as name, start, min, max, c, integer. The misfit
// cases below step over the bounds, 0 to 1 and 0 to 64.
TuneOptions two_params() {
  TuneOptions o;
  o.engine = "engine {name} {params}";
  o.params = {{"x", 0.1, 0.0, 1.0, 0.05, false}, {"n", 16.0, 0.0, 64.0, 4.0, true}};
  o.spsa.iterations = 10;
  o.spsa.stability = 1.0;
  return o;
}

TEST(TuneState, ReadsBackExactly) {
  const std::string dir = makeTempDir();
  const TuneOptions o = two_params();
  TuneState s = initial_state(o);
  // 2^64 - 1 needs all 64 bits and a double holds 53, so a stream that passed through a
  // floating-point number would come back changed.
  s.stream = std::numeric_limits<uint64_t>::max();
  for (int k = 1; k <= 2; k++) {
    BatchResult b;
    b.step = k;
    b.signs = {1, -1};
    // Doubles that a short decimal form would lose: 0.1 + 0.2 is 0.30000000000000004, not 0.3, and
    // 15.999999999999998 would round to 16.
    b.plus = {0.1 + 0.2, 1e-300};
    b.minus = {1.0 / 3.0, 15.999999999999998};
    b.plusWins = 3;
    // The two batches differ in this count, so batches swapped or repeated on the way show up;
    // games() must then add 5 and 6 to 11.
    b.minusWins = k;
    b.noResult = 1;
    b.theta = {0.7 / 3.0, 16.0 + k * 1e-9};
    s.batches.push_back(b);
  }
  s.step = 2;
  s.theta = s.batches.back().theta;
  std::string error;
  ASSERT_TRUE(save_state(dir + "/s.json", s, error)) << error;
  TuneState back;
  ASSERT_TRUE(load_state(dir + "/s.json", back, error)) << error;
  EXPECT_EQ(back.settings, s.settings);
  EXPECT_EQ(back.step, 2);
  EXPECT_EQ(back.stream, s.stream);
  EXPECT_EQ(back.theta, s.theta);
  EXPECT_EQ(back.games(), (3 + 1 + 1) + (3 + 2 + 1));
  ASSERT_EQ(back.batches.size(), 2u);
  for (size_t k = 0; k < 2; k++) {
    EXPECT_EQ(back.batches[k].plus, s.batches[k].plus);
    EXPECT_EQ(back.batches[k].minus, s.batches[k].minus);
    EXPECT_EQ(back.batches[k].theta, s.batches[k].theta);
    EXPECT_EQ(back.batches[k].signs, s.batches[k].signs);
    EXPECT_EQ(back.batches[k].minusWins, s.batches[k].minusWins);
  }
  // Saved again, the file is the same: nothing is lost or reordered on the way.
  ASSERT_TRUE(save_state(dir + "/again.json", back, error)) << error;
  EXPECT_EQ(readFile(dir + "/again.json"), readFile(dir + "/s.json"));
  // An unwritable place is an error, not a silent loss.
  EXPECT_FALSE(save_state(dir + "/missing/s.json", s, error));
  EXPECT_NE(error.find("missing/s.json"), std::string::npos) << error;
}

TEST(TuneState, SettingsNameTheOptionThatDiffers) {
  const TuneOptions o = two_params();
  EXPECT_EQ(settings_difference(settings_json(o), settings_json(o)), "");
  // How the games are played is no part of them.
  TuneOptions elsewhere = o;
  elsewhere.concurrency = 8;
  elsewhere.shards = 4;
  elsewhere.batchCommand = "parallel ...";
  elsewhere.reportFile = "r.html";
  EXPECT_EQ(settings_difference(settings_json(o), settings_json(elsewhere)), "");

  TuneOptions c = o;
  c.params[1].integer = false;
  EXPECT_NE(settings_difference(settings_json(o), settings_json(c)).find("--param is"),
            std::string::npos);
  c = o;
  c.engine = "engine {name} {params} --strong";
  EXPECT_EQ(settings_difference(settings_json(o), settings_json(c)),
            "--engine is \"engine {name} {params}\" in the state file, \"engine {name} {params} "
            "--strong\" here");
  c = o;
  c.spsa.alpha = 0.5;
  EXPECT_EQ(settings_difference(settings_json(o), settings_json(c)),
            "--alpha is 0.602 in the state file, 0.5 here");
  c = o;
  c.game.maxPlies = 300;
  EXPECT_EQ(settings_difference(settings_json(o), settings_json(c)),
            "--max-plies is 1000 in the state file, 300 here");
  // The first argument is the state file's side. Its --engine differs as well, but the message
  // names one option only, the missing --alpha.
  EXPECT_EQ(settings_difference(R"({"--engine":"e"})", settings_json(o)),
            "--alpha is missing from the state file");
}

TEST(TuneState, KeepsEveryByteOfTheCommandAndTheOpeningsPath) {
  const std::string dir = makeTempDir();
  TuneOptions o = two_params();
  // The text \x41 is four plain characters of the command, since the literal doubles its
  // backslash; \xe9 is a single byte that is not valid UTF-8 where it stands.
  o.engine = "/opt/b\xe9/engine {name} {params} --tag caf\xc3\xa9\\x41";
  o.openingsFile = "/data/\xff\x01openings.txt";
  TuneState s = initial_state(o);
  std::string error;
  ASSERT_TRUE(save_state(dir + "/s.json", s, error)) << error;
  const std::string text = readFile(dir + "/s.json");
  // JSON holds UTF-8 only: the stray bytes and the control byte as \xNN (a backslash written
  // twice in JSON), valid UTF-8 as it is, the command's own backslash doubled.
  EXPECT_NE(text.find(R"(/opt/b\\xe9/engine)"), std::string::npos) << text;
  // One backslash becomes two by the escaping and four in JSON, written as eight in this literal.
  EXPECT_NE(text.find("caf\xc3\xa9\\\\\\\\x41"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(/data/\\xff\\x01openings.txt)"), std::string::npos) << text;
  TuneState back;
  ASSERT_TRUE(load_state(dir + "/s.json", back, error)) << error;
  EXPECT_EQ(settings_difference(back.settings, settings_json(o)), "");
  TuneOptions other = o;
  // Index 6 is the stray byte after /opt/b. Another stray byte there makes another command, a
  // difference that would be lost if both were saved as one replacement character.
  other.engine[6] = '\xe8';
  EXPECT_NE(settings_difference(back.settings, settings_json(other)).find("--engine is"),
            std::string::npos);
  other = o;
  // 0x41 is the code of A: if the command's own backslash were not escaped, the text \x41 could
  // read back as the letter A and the two commands would look the same.
  other.engine.replace(other.engine.find("\\x41"), 4, "A");
  EXPECT_NE(settings_difference(back.settings, settings_json(other)).find("--engine is"),
            std::string::npos);
}

TEST(TuneState, NamesWhatDoesNotFitTheSettings) {
  TuneOptions o = two_params();
  o.pairsPerStep = 2;
  o.spsa.iterations = 3;
  // Each call builds a new state, so a change spoils one case only. Two pairs a step are 4 games,
  // and 2 + 1 + 1 fills them.
  auto good = [&] {
    TuneState s = initial_state(o);
    for (int k = 1; k <= 2; k++) {
      BatchResult b;
      b.step = k;
      b.signs = {1, -1};
      b.plus = {0.15, 20.0};
      b.minus = {0.05, 12.0};
      b.plusWins = 2;
      b.minusWins = 1;
      b.noResult = 1;
      b.theta = {0.1, 16.0};
      s.batches.push_back(b);
    }
    s.step = 2;
    s.theta = s.batches.back().theta;
    return s;
  };
  EXPECT_EQ(state_misfit(o, good()), "");
  // In the first row 100 + 1 + 1 gives 102 games; in the third 2 + 2 + 0 is still 4, so the state
  // is accepted. The rows that push theta out of bounds change the last batch's theta with it, so
  // that the two still agree and the bounds alone are broken.
  const struct {
    void (*change)(TuneState&);
    const char* why;
  } cases[] = {
      {[](TuneState& s) { s.batches[0].plusWins = 100; }, "step 1 counts 102 games of the 4"},
      {[](TuneState& s) { s.batches[1].noResult = 0; }, "step 2 counts 3 games of the 4"},
      {[](TuneState& s) { s.batches[1].minusWins = 2, s.batches[1].noResult = 0; }, ""},
      {[](TuneState& s) { s.theta[0] = s.batches[1].theta[0] = 1.5; },
       "theta is outside the parameters' bounds"},
      {[](TuneState& s) { s.theta[1] = s.batches[1].theta[1] = -1.0; }, "theta is outside"},
      {[](TuneState& s) { s.batches[0].minus[1] = 65.0; }, "step 1 has values outside"},
      {[](TuneState& s) { s.batches[1].theta[0] = 1.01; }, "step 2 has values outside"},
      {[](TuneState& s) { s.theta.pop_back(); }, "another number of parameters"},
  };
  for (const auto& c : cases) {
    TuneState s = good();
    c.change(s);
    const std::string why = state_misfit(o, s);
    // An empty why needs its own check: find of an empty string succeeds on any message, so the
    // other branch would pass whatever was said.
    if (*c.why == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.why << ": " << why;
    }
  }
  TuneOptions shorter = o;
  shorter.spsa.iterations = 1;
  EXPECT_EQ(state_misfit(shorter, good()), "it has 2 steps of 1");
  TuneOptions morePairs = o;
  morePairs.pairsPerStep = 3;
  EXPECT_NE(state_misfit(morePairs, good()).find("counts 4 games of the 6"), std::string::npos);
}

TEST(TuneStateFile, IsHeldByOneRunAcrossItsRewrites) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/run.json";
  const TuneOptions o = two_params();
  std::string error;
  TuneState s, read;
  // Starts as true so that the false expected below must have come from open.
  bool found = true;
  {
    StateFile first;
    ASSERT_TRUE(first.open(path, s, found, error)) << error;
    EXPECT_FALSE(found);
    s = initial_state(o);
    ASSERT_TRUE(first.save(s, error)) << error;
    // Every save puts a new file in place by rename: each is held before it has the name.
    for (int k = 0; k < 3; k++) {
      // Both holders live in one process, so the hold has to work between two opens and not just
      // between processes; classic fcntl record locks would let the second in. Each round tries
      // the file that the save before it put in place, and the refused second, destroyed every
      // round, must not release the first's hold.
      StateFile second;
      EXPECT_FALSE(second.open(path, read, found, error));
      EXPECT_NE(error.find("in use by another run"), std::string::npos) << error;
      EXPECT_NE(error.find(path), std::string::npos) << error;
      // The changed stream makes every save different, so the last check can tell that the newest
      // one was read.
      s.stream++;
      ASSERT_TRUE(first.save(s, error)) << error;
    }
  }
  StateFile later;
  ASSERT_TRUE(later.open(path, read, found, error)) << error;
  EXPECT_TRUE(found);
  EXPECT_EQ(read.stream, s.stream);
}

TEST(TuneStateFile, ARefusedNewRunTakesBackWhatItMade) {
  const std::string dir = makeTempDir();
  const TuneOptions o = two_params();
  std::string error;
  TuneState s;
  bool found = true;
  {
    StateFile file;
    ASSERT_TRUE(file.open(dir + "/new.json", s, found, error)) << error;
    ASSERT_TRUE(file.save(initial_state(o), error)) << error;
    file.discard_new();
  }
  struct stat st;
  EXPECT_NE(stat((dir + "/new.json").c_str(), &st), 0) << "the new state is left";
  {
    // The temporary stream is destroyed at the end of the statement, so the file exists, empty and
    // closed, before open sees it.
    std::ofstream(dir + "/empty.json").flush();
    StateFile file;
    ASSERT_TRUE(file.open(dir + "/empty.json", s, found, error)) << error;
    EXPECT_FALSE(found) << "an empty file is a new run";
    ASSERT_TRUE(file.save(initial_state(o), error)) << error;
    // Shows that the save filled the file; otherwise the size of 0 below would prove nothing.
    EXPECT_NE(readFile(dir + "/empty.json"), "");
    file.discard_new();
  }
  ASSERT_EQ(stat((dir + "/empty.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // A state resumed is the run's progress: it stays.
  ASSERT_TRUE(save_state(dir + "/old.json", initial_state(o), error)) << error;
  const std::string old = readFile(dir + "/old.json");
  {
    StateFile file;
    ASSERT_TRUE(file.open(dir + "/old.json", s, found, error)) << error;
    EXPECT_TRUE(found);
    ASSERT_TRUE(file.save(s, error)) << error;
    // The state was found, so this must leave the file alone. What was saved is what was read, so
    // the bytes stay equal to old.
    file.discard_new();
  }
  EXPECT_EQ(readFile(dir + "/old.json"), old);
}

TEST(TuneStateFile, RefusesWhatIsNoFileAndReadsDevicesUnderTheLimit) {
  const std::string dir = makeTempDir();
  const TuneOptions o = two_params();
  std::string error;
  TuneState s;
  bool found = true;
  // The name holds a control byte and a byte that is not UTF-8, and the message must show them as
  // \xNN, as the state file does.
  const std::string odd = dir + "/odd\x01name\xff";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  {
    StateFile file;
    EXPECT_FALSE(file.open(odd, s, found, error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
    EXPECT_NE(error.find("odd\\x01name\\xff"), std::string::npos) << error;
  }
  // On Linux device 1,5 is /dev/zero and 1,3 is /dev/null. Making them takes privileges; without
  // them the test ends here, with the directory already checked.
  if (mknod((dir + "/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0 ||
      mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no devices made here (not root)";
  }
  {
    StateFile file;
    // The device never reaches an end, so reading has to stop at the limit; without one this open
    // would not return.
    EXPECT_FALSE(file.open(dir + "/zero", s, found, error));
    EXPECT_NE(error.find("64 MiB"), std::string::npos) << error;
    EXPECT_NE(error.find(dir + "/zero"), std::string::npos) << error;
  }
  {
    // Nothing to read: a new run, written into the device.
    StateFile file;
    ASSERT_TRUE(file.open(dir + "/null", s, found, error)) << error;
    EXPECT_FALSE(found);
    EXPECT_TRUE(file.save(initial_state(o), error)) << error;
    struct stat st;
    ASSERT_EQ(stat((dir + "/null").c_str(), &st), 0);
    // A save by rename would have left a regular file under this name.
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
  }
}

}  // namespace

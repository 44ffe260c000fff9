// The state file: a state read back is the state saved, to the last bit of every number, and
// the settings a run is known by tell what differs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/process.h"
#include "tools/tune/state.h"

namespace {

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
  s.stream = std::numeric_limits<uint64_t>::max();
  for (int k = 1; k <= 2; k++) {
    BatchResult b;
    b.step = k;
    b.signs = {1, -1};
    b.plus = {0.1 + 0.2, 1e-300};
    b.minus = {1.0 / 3.0, 15.999999999999998};
    b.plusWins = 3;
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
  c.maxPlies = 300;
  EXPECT_EQ(settings_difference(settings_json(o), settings_json(c)),
            "--max-plies is 1000 in the state file, 300 here");
  EXPECT_EQ(settings_difference(R"({"--engine":"e"})", settings_json(o)),
            "--alpha is missing from the state file");
}

}  // namespace

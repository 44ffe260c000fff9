// Results files read while they grow: only the records wholly within the bytes asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/referee_fixtures.h"
#include "tools/referee/records.h"
#include "tools/referee/results.h"

namespace {

GameRecord game(int g) {
  GameRecord r;
  r.game = g;
  r.names[0] = "A";
  r.names[1] = "B";
  r.winner = 0;
  r.termination = Termination::kFarRow;
  r.moves = {"MOVE a 2 TO a 3"};
  r.moveMs = {4};
  r.match = abMatch();
  r.matchGames = 4;
  return r;
}

TEST(RefereeResults, PrefixHoldsWholeRecordsOnly) {
  const std::string one = record_to_json(game(1)) + "\n";
  const std::string two = record_to_json(game(2)) + "\n";
  const std::string path = makeTempDir() + "/results.jsonl";
  // A blank line, two records, and a third being written.
  { std::ofstream(path) << "\n" << one << two << record_to_json(game(3)).substr(0, 25); }
  const long long blank = 1, first = blank + one.size(), second = first + two.size();
  const struct {
    long long bytes;
    std::vector<int> games;
  } cases[] = {
      {0, {}},           {blank, {}},      {first - 1, {}},       {first, {1}},
      {second - 1, {1}}, {second, {1, 2}}, {second + 10, {1, 2}}, {second + 1000, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<GameRecord> records;
    std::string error;
    ASSERT_TRUE(read_results_prefix(path, c.bytes, records, error)) << error;
    std::vector<int> games;
    for (const GameRecord& r : records) games.push_back(r.game);
    EXPECT_EQ(games, c.games);
  }
  { std::ofstream(path, std::ios::app) << "\nnot a record\n"; }
  std::vector<GameRecord> records;
  std::string error;
  EXPECT_FALSE(read_results_prefix(path, 1 << 20, records, error));
  EXPECT_NE(error.find("results.jsonl:4: not a game record"), std::string::npos) << error;
  EXPECT_FALSE(read_results_prefix(path + ".missing", 10, records, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// Lines are read under the limit of a results file, 4 MiB, so that a runaway line is refused
// rather than held; both readers name the file and the line, and a line just under passes on
// to the record's own check.
TEST(RefereeResults, LinesPastTheLimitAreRefused) {
  const std::string dir = makeTempDir();
  const std::string one = record_to_json(game(1)) + "\n";
  const std::string over = dir + "/over.jsonl";
  const std::string under = dir + "/under.jsonl";
  const std::string growing = dir + "/growing.jsonl";
  { std::ofstream(over) << "\n" << std::string((4 << 20) + 1, ' ') << "\n"; }
  {
    std::ofstream(under) << "\n"
                         << "x" << std::string((4 << 20) - 1, ' ') << "\n";
  }
  { std::ofstream(growing) << one << std::string((4 << 20) + 1, ' ') << "\n"; }
  const std::string tooLong =
      "cannot read '" + over + "':2: a line longer than the limit of 4 MiB for a results file";
  std::vector<GameRecord> records;
  std::string error;
  EXPECT_FALSE(read_results_file(over, records, error));
  EXPECT_EQ(error, tooLong);
  EXPECT_FALSE(read_results_prefix(over, 1LL << 30, records, error));
  EXPECT_EQ(error, tooLong);
  EXPECT_FALSE(read_results_file(under, records, error));
  EXPECT_NE(error.find(under + ":2: not a game record"), std::string::npos) << error;
  // The first record lies within the bytes asked for; the long line is never taken.
  ASSERT_TRUE(read_results_prefix(growing, static_cast<long long>(one.size()), records, error))
      << error;
  EXPECT_EQ(records.size(), 1u);
}

}  // namespace

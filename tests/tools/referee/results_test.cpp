// Results files read back: lines bounded by the limit of a results file.
#include "tools/referee/results.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/records.h"

namespace {

// Lines are read under the limit of a results file, 4 MiB, so that a runaway line is refused
// rather than held; the reader names the file and the line, and a line just under passes on
// to the record's own check.
TEST(RefereeResults, LinesPastTheLimitAreRefused) {
  const std::string dir = makeTempDir();
  const std::string over = dir + "/over.jsonl";
  const std::string under = dir + "/under.jsonl";
  { std::ofstream(over) << "\n" << std::string((4 << 20) + 1, ' ') << "\n"; }
  {
    std::ofstream(under) << "\n"
                         << "x" << std::string((4 << 20) - 1, ' ') << "\n";
  }
  const std::string tooLong =
      "cannot read '" + over + "':2: a line longer than the limit of 4 MiB for a results file";
  std::vector<GameRecord> records;
  std::string error;
  EXPECT_FALSE(read_results_file(over, records, error));
  EXPECT_EQ(error, tooLong);
  EXPECT_FALSE(read_results_file(under, records, error));
  EXPECT_NE(error.find(under + ":2: not a game record"), std::string::npos) << error;
}

}  // namespace

// bt-perft end to end: its output lines, move lists, and the refusals with exit status 2.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

struct PerftRun {
  int status;
  std::vector<std::string> out;
  std::string err;
};

PerftRun runPerft(const std::vector<std::string>& args) {
  const ProgramRun run = runProgram("bt-perft", args, "", 60.0);
  PerftRun r;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) r.out.push_back(line);
  r.status = run.status;
  r.err = run.err;
  return r;
}

TEST(BtPerft, OpeningToDepthThree) {
  const PerftRun r = runPerft({"3"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), 4u) << r.err;
  EXPECT_EQ(r.out[0], "depth 1: 22");
  EXPECT_EQ(r.out[1], "depth 2: 484");
  EXPECT_EQ(r.out[2], "depth 3: 11132");
  // Each depth is counted afresh: 22, then 22 + 484, then 22 + 484 + 11132 moves applied.
  EXPECT_EQ(r.out[3].rfind("total ", 0), 0u) << r.out[3];
  EXPECT_NE(r.out[3].find(" 12166 moves applied"), std::string::npos) << r.out[3];
}

TEST(BtPerft, AfterAMoveList) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // By hand: after b2b3 seat 1 has 22 moves and seat 0 then 23; after b2b3 g7g6 seat 0 has
  // those 23 moves again.
  const Case cases[] = {
      {{"2", "b2b3"}, {"depth 1: 22", "depth 2: 506"}},
      {{"1", "b2b3", "g7g6"}, {"depth 1: 23"}},
      {{"1", "B2B3", "G7G6"}, {"depth 1: 23"}},
  };
  for (const Case& c : cases) {
    const PerftRun r = runPerft(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), c.lines.size() + 1) << r.err;
    for (size_t i = 0; i < c.lines.size(); i++) EXPECT_EQ(r.out[i], c.lines[i]);
  }
}

TEST(BtPerft, IllegalOrMalformedMoveIsNamed) {
  const std::vector<std::vector<std::string>> cases = {
      {"2", "b2b4"},          // two rows
      {"2", "b7b6"},          // seat 1's piece on seat 0's turn
      {"2", "a2a3", "q1q2"},  // off the board
      {"2", "a2a3", "a7"},    // too short
  };
  for (const auto& args : cases) {
    const PerftRun r = runPerft(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_TRUE(r.out.empty()) << args.back();
    EXPECT_NE(r.err.find("'" + args.back() + "'"), std::string::npos) << r.err;
  }
}

TEST(BtPerft, BadDepthIsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"x"}, {"3x"}, {""}, {"-1"}, {"0"}, {"21"}, {"99999999999999999999999"},
  };
  for (const auto& args : cases) {
    const std::string label = args.empty() ? "(none)" : args[0];
    const PerftRun r = runPerft(args);
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_TRUE(r.out.empty()) << label;
    EXPECT_EQ(r.err.rfind("bt-perft: DEPTH", 0), 0u) << label << ": " << r.err;
    EXPECT_NE(r.err.find("bt-perft --help"), std::string::npos) << label << ": " << r.err;
  }
}

}  // namespace

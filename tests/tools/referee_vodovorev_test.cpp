// bt-referee with the real client: one game against bt-baseline and one between two copies
// of the client under distinct names, each ending with FINAL, a record and status 0.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/adjudicator.h"
#include "tools/referee/records.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Plays one game in a fresh directory (the client writes its node log there) and checks
// everything a finished game leaves behind.
void playOneGame(const std::string& first, const std::string& firstCmd, const std::string& second,
                 const std::string& secondCmd) {
  const std::string dir = makeTempDir();
  // The sanitizers slow the client's searches down many times: the limits are generous.
  ChildProcess child(
      {binPath("bt-referee"), "--engine", "name=" + first, "cmd=" + firstCmd, "--engine",
       "name=" + second, "cmd=" + secondCmd, "--games", "1", "--move-time", "300", "--results",
       dir + "/results.jsonl", "--stderr-dir", dir + "/logs"},
      dir);
  const std::string out = child.readAll(1800.0);
  ASSERT_EQ(child.wait(60.0), 0) << out << child.readStderr();
  EXPECT_TRUE(contains(out, "Started game 1 of 1 (" + first + " vs " + second + ")")) << out;

  std::istringstream lines(readFile(dir + "/results.jsonl"));
  std::string line;
  ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
  GameRecord r;
  std::string error;
  ASSERT_TRUE(record_from_json(line, r, error)) << error;
  EXPECT_FALSE(std::getline(lines, line));  // one game, one line
  EXPECT_EQ(r.names[0], first);
  EXPECT_EQ(r.names[1], second);
  EXPECT_EQ(r.announced[0], first);
  EXPECT_EQ(r.announced[1], second);
  ASSERT_GE(r.winner, 0) << r.reason();
  ASSERT_TRUE(r.termination == Termination::kFarRow || r.termination == Termination::kLastCapture)
      << r.reason();
  EXPECT_EQ(r.moveMs.size(), r.moves.size());
  // Both engines were reaped by the referee, which read their peak memory.
  EXPECT_GT(r.peakRssKb[0], 0);
  EXPECT_GT(r.peakRssKb[1], 0);
  EXPECT_TRUE(contains(out, "Finished game 1 (" + first + " vs " + second + "): " + r.result() +
                                " {" + r.reason() + "}"))
      << out;

  // The moves replay on a board of our own to the same end.
  Adjudicator board;
  Verdict last = Verdict::kAccepted;
  for (size_t i = 0; i < r.moves.size(); i++) {
    std::string move;
    last = board.submit(static_cast<int>(i % 2), r.moves[i], move);
    ASSERT_TRUE(last == Verdict::kAccepted || i + 1 == r.moves.size()) << i << " " << r.moves[i];
  }
  EXPECT_EQ(last, r.termination == Termination::kFarRow ? Verdict::kFarRow : Verdict::kLastCapture);
  EXPECT_EQ(static_cast<int>((r.moves.size() + 1) % 2), r.winner);

  // Both engines got FINAL and read it as the referee meant it; no protocol complaints.
  const std::string names[2] = {first, second};
  for (int s = 0; s < 2; s++) {
    const std::string log = readFile(dir + "/logs/game-0001-" + names[s] + ".stderr");
    const std::string expected =
        "I, " + names[s] + (s == r.winner ? ", have won!" : ", have lost.");
    EXPECT_TRUE(contains(log, expected)) << names[s] << ": " << log;
    EXPECT_FALSE(contains(log, "Expected echo")) << log;
    EXPECT_FALSE(contains(log, "Unknown command")) << log;
  }
}

TEST(RefereeVodovorev, AgainstBaseline) {
  playOneGame("Vodo", binPath("vodovorev") + " {name}", "Greedy",
              binPath("bt-baseline") + " {name} --policy greedy");
}

// The solver search on a move time, with two threads, against the default client.
TEST(RefereeVodovorev, StrongOnAMoveTimeAgainstTheDefault) {
  playOneGame("Strong", binPath("vodovorev") + " {name} --strong --move-time 50 --threads 2",
              "Vodo", binPath("vodovorev") + " {name}");
}

TEST(RefereeVodovorev, TwoCopiesWithDistinctNames) {
  playOneGame("VodoA", binPath("vodovorev") + " {name}", "VodoB", binPath("vodovorev") + " {name}");
}

}  // namespace

// bt-openings end to end: a small run's file and table, read back by the game's rules; the
// balance check of a file; refusals and a run that keeps too few.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/Notation.h"
#include "support/process.h"

namespace {

// Runs the bt-openings program in fresh temporary directories and checks what it writes, prints
// and returns. Its text is cut into lines and moves, which boardAfter replays on the real game
// state, so an opening passes only if the game's own rules accept it. The first test carries one
// run's openings through the table, a repeat with one thread and the balance check, so the later
// steps rely on the lines and rows read earlier. The other tests feed hand-written files and bad
// options.
std::vector<std::string> splitOn(const std::string& text, char c) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline gives no part after a final separator, so text ending in a newline has no empty last
  // line and rows.back() is a real row; two separators in a row do give an empty part.
  for (std::string part; std::getline(in, part, c);) out.push_back(part);
  return out;
}

// The lines that are neither comments nor blank.
std::vector<std::string> openingLines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : splitOn(text, '\n')) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// The board after the moves by the framework's rules, "" when one is refused.
std::string boardAfter(const std::vector<std::string>& moves) {
  BreakthroughGameState state;
  setup_opening(state);
  std::string bad;
  // A line that ends the game fails like an illegal one: an opening must leave a game to play.
  if (!apply_move_texts(state, moves, bad) || state.Done()) return "";
  std::string board;
  for (int v : state.board) board += static_cast<char>('0' + v);
  // The seat to move is added to the squares, so equal boards with different seats to move count
  // as two positions.
  return board + std::to_string(state.turn);
}

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// child program reads it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The thread count must stay the last element: the first test replaces it through args.back().
const std::vector<std::string> kSmall = {
    "--count",     "5", "--nodes",     "20000", "--check-nodes", "40000", "--min-plies", "5",
    "--max-plies", "7", "--min-score", "0.45",  "--max-score",   "0.55",  "--threads",   "2"};

TEST(BtOpenings, ASmallRunWritesLegalDistinctBalancedOpenings) {
  const std::string dir = makeTempDir();
  std::vector<std::string> args = kSmall;
  args.insert(args.end(), {"--output", dir + "/o.txt", "--table", dir + "/t.tsv"});
  const ProgramRun r = runProgram("bt-openings", args, dir, 300.0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("5 openings kept of"), std::string::npos) << r.err;

  const std::string text = readFile(dir + "/o.txt");
  EXPECT_EQ(text.rfind("# ", 0), 0u);
  EXPECT_NE(text.find("\n# Made by: bt-openings --count 5 --nodes 20000"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" (commit "), std::string::npos);
  const std::vector<std::string> lines = openingLines(text);
  ASSERT_EQ(lines.size(), 5u) << text;
  std::set<std::string> boards;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::vector<std::string> moves = splitOn(line, ' ');
    EXPECT_GE(moves.size(), 5u);
    EXPECT_LE(moves.size(), 7u);
    const std::string board = boardAfter(moves);
    ASSERT_NE(board, "");
    EXPECT_TRUE(boards.insert(board).second) << "a position twice";
  }

  // The table: every line made, the kept ones in the file's order with scores in the bounds.
  const std::vector<std::string> rows = splitOn(readFile(dir + "/t.tsv"), '\n');
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[0], "index\tplies\tmoves\tfate\tscore\tcheck");
  std::vector<std::string> kept;
  for (size_t i = 1; i < rows.size(); i++) {
    const std::vector<std::string> f = splitOn(rows[i], '\t');
    ASSERT_EQ(f.size(), 6u) << rows[i];
    EXPECT_EQ(f[0], std::to_string(i));
    EXPECT_EQ(f[1], std::to_string(splitOn(f[2], ' ').size()));
    if (f[3] != "kept") continue;
    kept.push_back(f[2]);
    for (const std::string& score : {f[4], f[5]}) {
      EXPECT_GE(std::stod(score), 0.45) << rows[i];
      EXPECT_LE(std::stod(score), 0.55) << rows[i];
    }
  }
  EXPECT_EQ(kept, lines);
  // The run ends with the line that fills the count, so no rejected line may follow the last kept
  // one.
  EXPECT_EQ(splitOn(rows.back(), '\t')[3], "kept");

  // The same run with one thread writes the same openings.
  args = kSmall;
  args.back() = "1";
  // Without --output the openings come on standard output, so this reads again.out and leaves
  // o.txt for the check below.
  const ProgramRun again = runProgram("bt-openings", args, dir, 300.0);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(openingLines(again.out), lines);

  // The balance check of the file scores each opening as the run did.
  const ProgramRun check = runProgram(
      "bt-openings",
      {"--check", dir + "/o.txt", "--nodes", "20000", "--check-nodes", "40000", "--min-plies", "5",
       "--max-plies", "7", "--min-score", "0.45", "--max-score", "0.55", "--threads", "3"},
      dir, 300.0);
  ASSERT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("openings 5, distinct positions 5, breaking the rules 0\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("after 20000 moves: 0.45-0.47 "), std::string::npos) << check.out;
  for (size_t i = 1; i < rows.size(); i++) {
    const std::vector<std::string> f = splitOn(rows[i], '\t');
    if (f[3] != "kept") continue;
    // The closing "  score " keeps an opening from matching a longer one that starts with the same
    // moves.
    const std::string key = ": " + f[2] + "  score ";
    const size_t at = check.out.find(key);
    ASSERT_NE(at, std::string::npos) << key << check.out;
    double score = -1.0, second = -1.0;
    ASSERT_EQ(sscanf(check.out.c_str() + at + key.size(), "%lf  second %lf", &score, &second), 2);
    // Three decimals there, four in the table.
    EXPECT_NEAR(score, std::stod(f[4]), 0.0006) << f[2];
    // Rounding to three decimals is off by at most 0.0005 and to four by at most 0.00005, together
    // 0.00055, so 0.0006 passes a pure rounding difference: 0.48349 prints as 0.483 and 0.4835.
    EXPECT_NEAR(second, std::stod(f[5]), 0.0006) << f[2];
  }
}

TEST(BtOpenings, TheCheckNamesEachBrokenRule) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/o.txt",
            "# by hand\n"
            "f2e3 c7d6 d2d3 d6d5\n"
            "d2d3 d7d6 f2f3\n"                                  // too short
            "d2d3 c7d6 f2e3 d6d5\n"                             // line 2's position
            "a2a3 h7h6 a3a4 h6h5 a4a5 h5h4 a5a6 g7g6 a6b7\n");  // a runner on b7, 9 plies
  const ProgramRun r =
      runProgram("bt-openings",
                 {"--check", dir + "/o.txt", "--nodes", "5000", "--check-nodes", "0"}, dir, 120.0);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("line 3: d2d3 d7d6 f2f3  score "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BAD: 3 plies, outside 4-8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BAD: the position of line 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BAD: 9 plies, outside 4-8; a piece one step from its far row\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("second"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("openings 4, distinct positions 3, breaking the rules 3\n"),
            std::string::npos)
      << r.out;
}

// Status 2 is for options that cannot be used and paths that cannot be opened, status 1 for a
// readable file with bad content or a run that keeps too few.
TEST(BtOpenings, RefusalsAndShortfalls) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/illegal.txt", "f2e3 c7d6\nf2f4 c7d6\n");
  writeFile(dir + "/empty.txt", "# nothing\n\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // part of standard error
  };
  // o.txt is not written in this test, so the case of --check with --count also shows that the
  // clash is reported rather than the missing file.
  const Case cases[] = {
      {{"--min-plies", "6", "--max-plies", "5"}, 2, "--min-plies is above --max-plies"},
      {{"--min-score", "0.7", "--max-score", "0.6"}, 2, "--min-score is above --max-score"},
      {{"--threads", "0"}, 2, "--threads"},
      {{"--check", dir + "/o.txt", "--count", "3"}, 2, "excludes"},
      {{"--check", dir + "/none.txt"}, 2, "cannot read"},
      {{"--check", dir + "/illegal.txt"}, 1, "line 2: 'f2f4' is not legal here"},
      {{"--check", dir + "/empty.txt"}, 1, "holds no openings"},
      {{"--output", dir + "/no/such/dir/o.txt", "--count", "1", "--nodes", "1000"},
       2,
       "cannot write"},
      // Bounds that no search hits: the lines run out, the file holds what was kept.
      {{"--count", "2", "--nodes", "2000", "--min-score", "0.123", "--max-score", "0.123",
        "--candidates", "3"},
       1,
       "fewer than the 2 asked for"},
  };
  for (const Case& c : cases) {
    // Each case needs at least two arguments, since the label reads args[0] and args[1].
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProgramRun r = runProgram("bt-openings", c.args, dir, 120.0);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  const ProgramRun few =
      runProgram("bt-openings",
                 {"--count", "2", "--nodes", "2000", "--check-nodes", "0", "--min-score", "0.123",
                  "--max-score", "0.123", "--candidates", "3"},
                 dir, 120.0);
  EXPECT_TRUE(openingLines(few.out).empty()) << few.out;
  EXPECT_NE(few.out.find("# Lines made 3: kept 0, unbalanced 3,"), std::string::npos) << few.out;
}

}  // namespace

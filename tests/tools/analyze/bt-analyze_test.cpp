// bt-analyze end to end: every legal move listed once with its value, best first, after the
// tree statistics; bad arguments and decided positions are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

ProgramRun runAnalyze(const std::vector<std::string>& args) {
  return runProgram("bt-analyze", args, makeTempDir(), 120.0);
}

struct Listed {
  std::string move;
  double value;
};

// The rows "  f2e3    12.50" (a capture adds "  capture") below the listing's header, in order.
std::vector<Listed> listing(const std::string& out) {
  std::vector<Listed> v;
  const size_t header = out.find(" best first");
  if (header == std::string::npos) return v;
  std::istringstream in(out.substr(header));
  for (std::string line; std::getline(in, line);) {
    char move[8] = {};
    double value = 0.0;
    if (line.rfind("  ", 0) == 0 && sscanf(line.c_str(), "  %4s %lf", move, &value) == 2) {
      v.push_back({move, value});
    }
  }
  return v;
}

// Moves from one rank to the next, straight or diagonal, for all eight files.
std::set<std::string> stepsBetween(char fromRank, char toRank) {
  std::set<std::string> s;
  for (char f = 'a'; f <= 'h'; f++) {
    for (int d = -1; d <= 1; d++) {
      const char g = static_cast<char>(f + d);
      if (g < 'a' || g > 'h') continue;
      s.insert(std::string{f, fromRank, g, toRank});
    }
  }
  return s;
}

// The solver search's listing of the opening: every move once, most visited first, then the
// move it would play.
void expectSolverListing(const ProgramRun& r, const std::string& header) {
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(header), std::string::npos) << r.out;
  const size_t listed = r.out.find("22 moves for seat 0, most visited first");
  ASSERT_NE(listed, std::string::npos) << r.out;
  std::istringstream in(r.out.substr(listed));
  std::string line;
  std::getline(in, line);
  std::set<std::string> seen;
  long previous = -1;
  for (int i = 0; i < 22 && std::getline(in, line); i++) {
    char move[8] = {};
    long visits = 0;
    double value = 0.0;
    ASSERT_EQ(sscanf(line.c_str(), "  %4s %ld %lf", move, &visits, &value), 3) << line;
    seen.insert(move);
    EXPECT_GE(value, 0.0);
    EXPECT_LE(value, 1.0);
    if (previous >= 0) {
      EXPECT_LE(visits, previous) << line;
    }
    previous = visits;
  }
  EXPECT_EQ(seen, stepsBetween('2', '3'));
  EXPECT_NE(r.out.find("\nbest "), std::string::npos);
}

// With the client's --strong: the solver search lists every move with its visits and value, for
// a budget or a move time.
TEST(BtAnalyze, TheSolverSearchListsVisitsAndProofs) {
  struct Case {
    std::vector<std::string> args;
    const char* header;
  };
  const Case cases[] = {
      {{"--strong", "--nodes", "50000"}, "solver search, 1 thread\n"},
      {{"--strong", "--move-time", "100", "--threads", "2"}, "solver search, 2 threads\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    expectSolverListing(runAnalyze(c.args), c.header);
  }
}

// The moves may follow a client option and its value: one value an option, the rest are moves.
TEST(BtAnalyze, MovesAfterTheClientOptionsSetUpThePosition) {
  struct Case {
    std::vector<std::string> args;
    const char* header;
  };
  const Case cases[] = {
      {{"--strong", "--nodes", "20000", "f2e3"}, "position after 1 move, seat 1 to move; solver"},
      {{"--strong", "--threads", "2", "--nodes", "20000", "f2e3", "c7d6"},
       "position after 2 moves, seat 0 to move; solver search, 2 threads"},
      {{"f2e3", "--strong", "--playout-plies", "8", "c7d6", "--nodes", "20000"},
       "position after 2 moves, seat 0 to move; solver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const ProgramRun r = runAnalyze(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.header, 0), 0u) << r.out;
  }
}

TEST(BtAnalyze, ListsEveryOpeningMoveBestFirst) {
  ProgramRun r = runAnalyze({"--iterations", "300"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Listed> rows = listing(r.out);
  ASSERT_EQ(rows.size(), 22u) << r.out;
  std::set<std::string> seen;
  for (const Listed& row : rows) {
    seen.insert(row.move);
    EXPECT_GE(row.value, -100.0);
    EXPECT_LE(row.value, 100.0);
  }
  // From rank 2 to rank 3: six files with three steps, the edge files with two.
  EXPECT_EQ(seen, stepsBetween('2', '3'));
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                             [](const Listed& a, const Listed& b) { return a.value > b.value; }));
  // The tree statistics, with the principal variation, come before the listing.
  const size_t stats = r.out.find(" nodes in UCT tree\n");
  const size_t pv = r.out.find("Principle variation:\n");
  const size_t list = r.out.find("22 moves for seat 0, best first");
  ASSERT_NE(stats, std::string::npos);
  ASSERT_NE(pv, std::string::npos);
  ASSERT_NE(list, std::string::npos);
  EXPECT_LT(stats, pv);
  EXPECT_LT(pv, list);
  EXPECT_NE(r.out.find("depth\tcount\n0\t1\n1\t22\n"), std::string::npos);
}

// The principal variation names its moves as the tools write them (c7b6), not by square
// numbers: from the opening its first move is one of seat 0's steps from rank 2 to rank 3 and
// the second one of seat 1's from rank 7 to rank 6.
TEST(BtAnalyze, PrincipalVariationInTheToolsNotation) {
  const ProgramRun r = runAnalyze({"--iterations", "2000"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string heading = "Principle variation:\n";
  const size_t at = r.out.find(heading);
  ASSERT_NE(at, std::string::npos) << r.out;
  const size_t begin = at + heading.size();
  const std::string line = r.out.substr(begin, r.out.find('\n', begin) - begin);
  // Each step is "MOVE[value, visits]", the steps separated by a space.
  std::vector<std::string> moves;
  for (size_t from = 0; from < line.size();) {
    const size_t bracket = line.find('[', from);
    ASSERT_EQ(bracket, from + 4) << line;
    moves.push_back(line.substr(from, 4));
    const size_t close = line.find(']', bracket);
    ASSERT_NE(close, std::string::npos) << line;
    from = close + 1 < line.size() && line[close + 1] == ' ' ? close + 2 : close + 1;
  }
  ASSERT_GE(moves.size(), 2u) << r.out;
  EXPECT_EQ(stepsBetween('2', '3').count(moves[0]), 1u) << moves[0];
  EXPECT_EQ(stepsBetween('7', '6').count(moves[1]), 1u) << moves[1];
}

TEST(BtAnalyze, HelpSaysTheBudgetNeedsStrong) {
  const ProgramRun r = runAnalyze({"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* option : {"--nodes", "--move-time"}) {
    std::istringstream in(r.out);
    std::string line, found;
    while (std::getline(in, line)) {
      if (line.find(std::string("  ") + option + " ") == 0) found = line;
    }
    EXPECT_NE(found.find("needs --strong"), std::string::npos) << option << ": " << r.out;
  }
}

TEST(BtAnalyze, AnalysesThePositionAfterTheMoves) {
  ProgramRun r = runAnalyze({"--iterations", "200", "e2e3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("position after 1 move, seat 1 to move"), std::string::npos);
  std::set<std::string> seen;
  for (const Listed& row : listing(r.out)) seen.insert(row.move);
  EXPECT_EQ(seen, stepsBetween('7', '6'));
}

// d4 and e5 face each other: seat 0 may take on e5, the row says so, and the listing holds as
// many moves as bt-perft counts at depth 1.
TEST(BtAnalyze, ListsCapturesAndEveryLegalMove) {
  const std::vector<std::string> moves = {"d2d3", "e7e6", "d3d4", "e6e5"};
  std::vector<std::string> args = {"--iterations", "200"};
  args.insert(args.end(), moves.begin(), moves.end());
  ProgramRun r = runAnalyze(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Listed> rows = listing(r.out);
  int takes = 0;
  for (const Listed& row : rows) takes += row.move == "d4e5";
  EXPECT_EQ(takes, 1);
  std::istringstream in(r.out.substr(r.out.find(" best first")));
  bool marked = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  d4e5 ", 0) == 0)
      marked = line.size() > 9 && line.substr(line.size() - 9) == "  capture";
  }
  EXPECT_TRUE(marked);

  std::vector<std::string> perftArgs = {binPath("bt-perft"), "1"};
  perftArgs.insert(perftArgs.end(), moves.begin(), moves.end());
  ChildProcess perft(perftArgs);
  const std::string counted = perft.readAll(60.0);
  ASSERT_EQ(perft.wait(30.0), 0);
  unsigned long legal = 0;
  ASSERT_EQ(sscanf(counted.c_str(), "depth 1: %lu", &legal), 1) << counted;
  EXPECT_EQ(rows.size(), legal);
}

TEST(BtAnalyze, BadArgumentsExitWithTwo) {
  // A race down the b and h files ends with c7 taking d8: seat 0 has won.
  const std::vector<std::string> decided = {"b2b3", "h7h6", "b3b4", "h6h5", "b4b5", "h5h4",
                                            "b5b6", "h4h3", "b6c7", "h3g2", "c7d8"};
  const std::vector<std::vector<std::string>> cases = {
      {"--iterations", "0"},
      {"--iterations"},
      {"--iterations", "many"},
      {"--frobnicate"},
      {"e2e5"},
      {"zz"},
      {"e2e3", "e3e4"},
      decided,
      // A tree of 2 * 10^9 iterations fits no machine this runs on (about 128 GB).
      {"--iterations", "2000000000"},
      // UCT's analysis runs its iterations: budgets and move times are the strong engine's.
      {"--move-time", "50"},
      {"--iterations", "100", "--nodes", "5000"},
      {"--threads", "2"},
      {"--exploration", "0.2"},
  };
  for (const std::vector<std::string>& args : cases) {
    ProgramRun r = runAnalyze(args);
    EXPECT_EQ(r.status, 2) << args.back() << r.err;
    EXPECT_NE(r.err, "") << args.back();
    EXPECT_EQ(listing(r.out).size(), 0u) << args.back();
  }
  const ProgramRun timed = runAnalyze({"--move-time", "50"});
  EXPECT_NE(timed.err.find("--move-time needs --strong"), std::string::npos) << timed.err;
  // One move short of the end the analysis still runs.
  std::vector<std::string> open(decided.begin(), decided.end() - 1);
  open.insert(open.begin(), {"--iterations", "100"});
  EXPECT_EQ(runAnalyze(open).status, 0);
}

// --iterations takes the decimal words of its range and nothing else; the client's options are
// read by the client's table and refuse as it does.
TEST(BtAnalyze, NumberOptionsTakeOnlyNumbersOfTheirRange) {
  const struct {
    std::vector<std::string> args;
    const char* option;
  } cases[] = {
      {{"--iterations", "-1"}, "--iterations"},
      {{"--iterations", "+5"}, "--iterations"},
      {{"--iterations", "0x10"}, "--iterations"},
      {{"--iterations", "1e3"}, "--iterations"},
      {{"--iterations", ""}, "--iterations"},
      {{"--iterations", " 5"}, "--iterations"},
      {{"--iterations", "2000000001"}, "--iterations"},
      {{"--iterations", "18446744073709551616"}, "--iterations"},
      {{"--iterations", "nan"}, "--iterations"},
      {{"--strong", "--nodes", "0x10"}, "--nodes"},
      {{"--strong", "--exploration", "nan"}, "--exploration"},
      {{"--strong", "--minimax-weight", "inf"}, "--minimax-weight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramRun r = runAnalyze(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string("bt-analyze: ") + c.option, 0), 0u) << r.err;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves more address space than the limit allows.
TEST(BtAnalyze, SearchOutOfMemoryEndsWithAMessage) {
  // 10^6 iterations need some 60 MB; 40 MB of address space cannot hold them.
  ChildProcess child({"/bin/sh", "-c", "ulimit -v 40000 && exec \"$0\" --iterations 1000000",
                      binPath("bt-analyze")},
                     makeTempDir());
  const std::string out = child.readAll(120.0);
  EXPECT_EQ(child.wait(60.0), 3);
  EXPECT_EQ(child.readStderr(),
            "bt-analyze: the search ran out of memory; try fewer --iterations\n");
  EXPECT_NE(out.find("1000000 iterations"), std::string::npos) << out;
}
#endif

}  // namespace

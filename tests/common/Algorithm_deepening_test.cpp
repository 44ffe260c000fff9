// The iterative-deepening drivers (Play, Analyze, analyzeHelper, setupNextIteration) and the
// transposition-table protocol, driven by a real depth-limited max-n search on the counting
// game and by a scripted search that adds chosen node counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "algorithms/algorithmStates.h"
#include "common/Algorithm.h"
#include "support/process.h"
#include "support/test_game.h"

namespace {

// Every driver writes nodes.out in the working directory: each test runs in a fresh one.
class DriverTest : public InTempDir {
 protected:
  std::string nodesLog() const { return fileText("nodes.out"); }
};

// The elapsed wall-clock time is the one part of the driver's text that is not fixed.
// Each "%6.1f seconds elapsed" becomes "T seconds elapsed".
std::string maskTimes(std::string text) {
  const std::string key = " seconds elapsed";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    if (at < 6) break;
    text.replace(at - 6, 6, "T");
    at = at - 6 + 1 + key.size();
  }
  return text;
}

std::string captured() {
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Depth-limited max-n: nodes where searchExpired holds are leaves valued with the position's
// score per seat (1 for the winner, 0 otherwise; 0 for all while undecided). Ties go to the
// first move of the list.
class MaxnSearch : public Algorithm {
 public:
  const char* getName() override { return "maxn"; }
  returnValue* DispatchSearch(unsigned int depth, int seat, GameState* state) override {
    if (depth == 0) {
      rootLimits.push_back(iterationSearchLimit);
      rootSeats.push_back(seat);
    }
    if (searchExpired(state)) {
      maxnval* leaf = new maxnval;
      for (int i = 0; i < state->numPlayers; i++) leaf->values[i] = state->score(i);
      return leaf;
    }
    _Move* list = getMoves(state, state->getPlayer(seat));
    maxnval* best = nullptr;
    while (list != nullptr) {
      _Move* m = list;
      list = m->nextMove;
      m->nextMove = nullptr;
      ApplyMove(state, m);
      maxnval* r =
          static_cast<maxnval*>(DispatchSearch(depth + 1, state->getNextPlayerNum(), state));
      UndoMove(state, m);
      if (best == nullptr || r->values[seat] > best->values[seat]) {
        delete best;
        r->appendMove(m, state);
        best = r;
      } else {
        delete r;
        state->freeMove(m);
      }
    }
    return best;
  }

  std::vector<int> rootLimits;
  std::vector<int> rootSeats;
};

// A plain result that notes its own deletion.
class TrackedResult : public returnValue {
 public:
  TrackedResult(int t, std::vector<int>* g) : tag(t), graveyard(g) {}
  ~TrackedResult() override { graveyard->push_back(tag); }
  int tag;
  std::vector<int>* graveyard;
};

// One step per DispatchSearch call: nodes to add and the result to give: a one-move line
// (amount > 0), no result (0), or a result without a line (< 0).
struct Step {
  uint64_t nodes;
  int amount;
};

class ScriptedSearch : public Algorithm {
 public:
  const char* getName() override { return "scripted"; }
  returnValue* DispatchSearch(unsigned int depth, int seat, GameState* state) override {
    Step s = next < script.size() ? script[next] : Step{0, 0};
    next++;
    depths.push_back(depth);
    seats.push_back(seat);
    limits.push_back(iterationSearchLimit);
    counters.push_back(static_cast<CountGame*>(state)->counter);
    currentDepths.push_back(currentDepth);
    nodesExpanded += s.nodes;
    if (s.amount == 0) return nullptr;
    TrackedResult* r = new TrackedResult(static_cast<int>(next), &deleted);
    if (s.amount > 0) r->moves = new CountMove(s.amount);
    if (chainExtra) r->nextValue = new TrackedResult(-static_cast<int>(next), &deleted);
    return r;
  }

  std::vector<Step> script;
  size_t next = 0;
  bool chainExtra = false;
  std::vector<unsigned> depths;
  std::vector<int> seats, limits, counters;
  std::vector<uint32_t> currentDepths;
  std::vector<int> deleted;
};

// A player with a deepest iteration and, optionally, ranks that reverse the move order.
class TestPlayer : public Player {
 public:
  explicit TestPlayer(Algorithm* a, int maxDepth = -1, bool preferSmall = false)
      : Player(a), maxDepth_(maxDepth), preferSmall_(preferSmall) {}
  int getMaxDepth() override { return maxDepth_; }
  int rankMove(_Move* m, GameState*, bool) override {
    rankCalls++;
    return preferSmall_ ? -static_cast<CountMove*>(m)->amount : 0;
  }
  int rankCalls = 0;

 private:
  int maxDepth_;
  bool preferSmall_;
};

// Two seats on a counting game; the position owns the players.
struct Table {
  Table(Algorithm* a, int target, int maxStep, int maxDepth = -1) : game(target, maxStep) {
    p0 = new TestPlayer(a, maxDepth);
    p1 = new TestPlayer(a, maxDepth);
    game.addPlayer(p0);
    game.addPlayer(p1);
    game.Reset(0);
    game.freeMove(game.getMoves());  // fill the pool once, so that pool counts compare
  }
  CountGame game;
  TestPlayer* p0;
  TestPlayer* p1;
};

int lineAmount(returnValue* r, int index = 0) {
  _Move* m = r->moves;
  for (int i = 0; i < index && m != nullptr; i++) m = m->nextMove;
  return m != nullptr ? static_cast<CountMove*>(m)->amount : -1;
}

int lineLength(returnValue* r) {
  int n = 0;
  for (_Move* m = r->moves; m != nullptr; m = m->nextMove) n++;
  return n;
}

using Deepening = DriverTest;

// Target 3, steps 1..2, seat 0 to move (worked by hand). Nodes applied per iteration: limit 1:
// 2; limit 2: 2 + 4 = 6; limit 3 and deeper: the whole tree, 2 + 4 + 2 = 8. Cumulative 2, 8, 16,
// 24: the last two increments are 8 and 8, so the fourth iteration is the last. Seat 0 loses
// whatever it plays once the search sees the ends (values 0 and 1); ties keep +2, listed first.
TEST_F(Deepening, PlayPrintsEachIterationAndStopsWithoutProgress) {
  MaxnSearch alg;
  Table t(&alg, 3, 2);
  alg.resetCounters(&t.game);
  ::testing::internal::CaptureStdout();
  returnValue* r = alg.Play(&t.game, t.p0);
  std::string out = maskTimes(captured());
  const std::string lose = "(0.0000, 1.0000, 0.0000, 0.0000...)\n+2";
  EXPECT_EQ(out,
            "depth  1: T seconds elapsed          2 nodes expanded\t"
            "(0.0000, 0.0000, 0.0000, 0.0000...)\n+2"
            "depth  2: T seconds elapsed          8 nodes expanded\t" +
                lose + "depth  3: T seconds elapsed         16 nodes expanded\t" + lose +
                "depth  4: T seconds elapsed         24 nodes expanded\t" + lose +
                "depth  5: Special: Stopping because not making any progress\n");
  EXPECT_EQ(alg.rootLimits, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(lineAmount(r), 2);
  EXPECT_EQ(lineLength(r), 2);  // +2 +2 ends the game
  EXPECT_EQ(r->getValue(1), 1.0);
  EXPECT_EQ(t.game.counter, 0);
  EXPECT_EQ(alg.currentDepth, 0u);
  EXPECT_EQ(alg.iterationSearchLimit, 5);
  EXPECT_EQ(alg.nodesExpanded, 24u);
  // One line per finished iteration, written when the next limit was set.
  EXPECT_EQ(nodesLog(), "maxn\t1\t2\nmaxn\t2\t8\nmaxn\t3\t16\nmaxn\t4\t24\n");
  delete r;
}

// Target 4: seat 0 wins with +1 (leaving 3, a lost count for seat 1), which a search of three
// plies sees; at two plies every move still looks equal and the first (+2) is kept.
TEST_F(Deepening, DeeperIterationsReplaceTheBestResult) {
  MaxnSearch alg;
  Table t(&alg, 4, 2, 2);
  alg.resetCounters(&t.game);
  ::testing::internal::CaptureStdout();
  returnValue* shallow = alg.Play(&t.game, t.p0);
  captured();
  EXPECT_EQ(alg.rootLimits, (std::vector<int>{1, 2}));
  EXPECT_EQ(lineAmount(shallow), 2);
  delete shallow;

  MaxnSearch alg3;
  Table t3(&alg3, 4, 2, 3);
  alg3.resetCounters(&t3.game);
  ::testing::internal::CaptureStdout();
  returnValue* deep = alg3.Play(&t3.game, t3.p0);
  std::string out = captured();
  EXPECT_EQ(alg3.rootLimits, (std::vector<int>{1, 2, 3}));
  // The maximum depth ends the loop silently, right after the fourth limit is shown.
  EXPECT_EQ(out.substr(out.size() - 10), "depth  4: ");
  EXPECT_EQ(lineAmount(deep), 1);
  EXPECT_EQ(deep->getValue(0), 1.0);
  delete deep;
}

TEST_F(Deepening, DepthLimitEndsTheDeepening) {
  MaxnSearch alg;
  Table t(&alg, 20, 3);
  alg.setSearchDepthLimit(3);
  alg.resetCounters(&t.game);
  ::testing::internal::CaptureStdout();
  returnValue* r = alg.Play(&t.game, t.p0);
  std::string out = captured();
  EXPECT_EQ(alg.rootLimits, (std::vector<int>{1, 2, 3}));
  // 3, 3 + 9 and 3 + 9 + 27 nodes: nothing but the depth limit stops it.
  EXPECT_EQ(alg.nodesExpanded, 3u + 12u + 39u);
  EXPECT_EQ(out.substr(out.size() - 10), "depth  4: ");
  EXPECT_EQ(out.find("Special"), std::string::npos);
  EXPECT_EQ(lineLength(r), 3);
  delete r;
}

// Each case: the node increments of the iterations, a node limit (0: none set), the
// iterations run and the end of the output.
struct StopCase {
  const char* name;
  std::vector<uint64_t> increments;
  uint64_t nodeLimit;
  bool limitFlag;
  int maxDepth;
  size_t iterations;
  const char* tail;
};

// Test names show the case's name, not the bytes of the record.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class DeepeningStops : public DriverTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DeepeningStops, StopsAfterTheRightIteration) {
  const StopCase& c = GetParam();
  ScriptedSearch alg;
  for (uint64_t n : c.increments) alg.script.push_back({n, 1});
  Table t(&alg, 100, 3, c.maxDepth);
  alg.resetCounters(&t.game);
  if (c.limitFlag) {
    alg.setSearchNodeLimit(c.nodeLimit);
  } else if (c.nodeLimit != 0) {
    alg.nodeLimit = c.nodeLimit;
  }
  ::testing::internal::CaptureStdout();
  returnValue* r = alg.Play(&t.game, t.p0);
  std::string out = captured();
  EXPECT_EQ(alg.next, c.iterations);
  const std::string tail = c.tail;
  ASSERT_GE(out.size(), tail.size()) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_EQ(lineAmount(r), 1);
  delete r;
}

const char kProgress[] = "Special: Stopping because not making any progress\n";
const char kBudget[] = "Special: Stopping because nodes is rapidly approaching search limit\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, DeepeningStops,
    ::testing::Values(
        StopCase{"EqualIncrements", {10, 10, 10, 10}, 0, false, -1, 3, kProgress},
        StopCase{"UnequalIncrements", {10, 10, 11, 5}, 0, false, 4, 4, "+1depth  5: "},
        // The history keeps 32-bit counts: 10, 20, 30 + 2^32 reads as 10, 20, 30.
        StopCase{
            "IncrementsEqualIn32Bits", {10, 10, 10 + 4294967296ULL}, 0, false, -1, 3, kProgress},
        StopCase{"Over a quarter", {251, 1, 1}, 1000, true, -1, 1, kBudget},
        StopCase{"A quarter exactly", {250, 1, 1}, 1000, true, -1, 2, kBudget},
        // Without the flag the budget rule is off; the progress rule ends it instead.
        StopCase{"BudgetWithoutFlag", {300, 300, 300, 300}, 1000, false, -1, 3, kProgress}),
    [](const ::testing::TestParamInfo<StopCase>& param) {
      std::string n = param.param.name;
      for (char& ch : n) {
        if (ch == ' ') ch = '_';
      }
      return n;
    });

TEST_F(Deepening, NullResultKeepsThePreviousBest) {
  ScriptedSearch alg;
  alg.script = {{5, 2}, {7, 0}, {9, 0}};
  Table t(&alg, 100, 3, 3);
  alg.resetCounters(&t.game);
  ::testing::internal::CaptureStdout();
  returnValue* r = alg.Play(&t.game, t.p0);
  std::string out = maskTimes(captured());
  // A null result prints nothing after the nodes text, and the deepening goes on.
  EXPECT_EQ(out,
            "depth  1: T seconds elapsed          5 nodes expanded\t+2"
            "depth  2: T seconds elapsed         12 nodes expanded\t"
            "depth  3: T seconds elapsed         21 nodes expanded\t"
            "depth  4: ");
  EXPECT_EQ(alg.next, 3u);
  EXPECT_EQ(lineAmount(r), 2);
  EXPECT_TRUE(alg.deleted.empty());
  delete r;
}

// Iterations 1 to 3 finish; the fourth runs into the node limit and its result is thrown away.
TEST_F(Deepening, ResultAfterExpiryIsDeletedAndLeavesNoLogLine) {
  ScriptedSearch alg;
  alg.script = {{10, 1}, {20, 2}, {30, 3}, {940, 3}};
  Table t(&alg, 100, 3);
  alg.resetCounters(&t.game);
  alg.setSearchNodeLimit(1000);
  ::testing::internal::CaptureStdout();
  returnValue* r = alg.Play(&t.game, t.p0);
  std::string out = maskTimes(captured());
  EXPECT_EQ(out,
            "depth  1: T seconds elapsed         10 nodes expanded\t+1"
            "depth  2: T seconds elapsed         30 nodes expanded\t+2"
            "depth  3: T seconds elapsed         60 nodes expanded\t+3"
            "depth  4: T seconds elapsed       1000 nodes expanded\t+3");
  // Results 1 and 2 were replaced, result 4 arrived too late; result 3 is returned.
  EXPECT_EQ(alg.deleted, (std::vector<int>{1, 2, 4}));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<TrackedResult*>(r)->tag, 3);
  EXPECT_EQ(nodesLog(), "scripted\t1\t10\nscripted\t2\t30\nscripted\t3\t60\n");
  delete r;
}

// Expired before the first iteration: only the first limit is shown, and the result is the
// first move that getMoves gives for the seat, alone.
TEST_F(Deepening, ImmediateExpiryFallsBackToTheFirstMove) {
  for (bool preferSmall : {false, true}) {
    ScriptedSearch alg;
    CountGame game(10, 3);
    TestPlayer* p0 = new TestPlayer(&alg, -1, preferSmall);
    game.addPlayer(p0);
    game.addPlayer(new TestPlayer(&alg));
    game.Reset(0);
    game.freeMove(game.getMoves());
    alg.resetCounters(&game);
    alg.setSearchNodeLimit(0);
    const int poolBefore = poolSize(game);
    ::testing::internal::CaptureStdout();
    returnValue* r = alg.Play(&game, p0);
    EXPECT_EQ(captured(), "depth  1: ");
    EXPECT_EQ(alg.next, 0u);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dynamic_cast<maxnval*>(r), nullptr);
    EXPECT_EQ(lineAmount(r), preferSmall ? 1 : 3);
    EXPECT_EQ(lineLength(r), 1);
    EXPECT_EQ(r->nextValue, nullptr);
    // The other moves are deleted, not returned to the pool.
    EXPECT_EQ(poolSize(game), poolBefore - 3);
    EXPECT_EQ(nodesLog(), "");
    delete r;
  }
}

// Only null results: the fallback too.
TEST_F(Deepening, NoResultAtAllFallsBack) {
  ScriptedSearch alg;
  alg.script = {{1, 0}, {1, 0}};
  Table t(&alg, 10, 3, 2);
  alg.resetCounters(&t.game);
  ::testing::internal::CaptureStdout();
  returnValue* r = alg.Play(&t.game, t.p0);
  captured();
  EXPECT_EQ(alg.next, 2u);
  EXPECT_EQ(lineAmount(r), 3);
  EXPECT_EQ(lineLength(r), 1);
  delete r;
}

// A best result without a line is dropped for the fallback, also when it replaced one with a
// line.
TEST_F(Deepening, BestWithoutALineFallsBack) {
  const std::vector<std::vector<Step>> scripts = {{{1, -1}}, {{1, 2}, {1, -1}}};
  for (const std::vector<Step>& script : scripts) {
    ScriptedSearch alg;
    alg.script = script;
    Table t(&alg, 10, 3, static_cast<int>(script.size()));
    alg.resetCounters(&t.game);
    ::testing::internal::CaptureStdout();
    returnValue* r = alg.Play(&t.game, t.p0);
    captured();
    EXPECT_EQ(alg.next, script.size());
    EXPECT_EQ(alg.deleted.size(), script.size());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dynamic_cast<TrackedResult*>(r), nullptr);
    EXPECT_EQ(lineLength(r), 1);
    EXPECT_EQ(lineAmount(r), 3);
    delete r;
  }
}

TEST_F(Deepening, SeatOfTheSearch) {
  {
    // Seated at 0 and 1: searched as seat 1, though seat 0 is to move.
    ScriptedSearch alg;
    alg.script = {{1, 1}};
    CountGame game(10, 3);
    TestPlayer* p = new TestPlayer(&alg, 1);
    game.addPlayer(p);
    game.addPlayer(p);
    game.Reset(0);
    alg.resetCounters(&game);
    ::testing::internal::CaptureStdout();
    delete alg.Play(&game, p);
    captured();
    EXPECT_EQ(alg.seats, (std::vector<int>{1}));
    EXPECT_EQ(alg.searchPlayer, p);
    game.players[1] = nullptr;  // seated twice, deleted once
  }
  {
    // Not seated: Play searches for the side to move.
    ScriptedSearch alg;
    alg.script = {{1, 1}};
    Table t(&alg, 10, 3);
    t.game.turn = 1;
    TestPlayer outsider(&alg, 1);
    alg.resetCounters(&t.game);
    ::testing::internal::CaptureStdout();
    delete alg.Play(&t.game, &outsider);
    captured();
    EXPECT_EQ(alg.seats, (std::vector<int>{1}));
  }
  {
    // Not seated: Analyze searches for seat 0 (its player orders the root moves), not for the
    // side to move.
    ScriptedSearch alg;
    alg.script = {{1, 1}, {1, 1}, {1, 1}};
    Table t(&alg, 10, 3, 1);
    t.game.turn = 1;
    TestPlayer outsider(&alg, 1);
    alg.resetCounters(&t.game);
    delete alg.Analyze(&t.game, &outsider);
    EXPECT_GT(t.p0->rankCalls, 0);
    EXPECT_EQ(t.p1->rankCalls, 0);
  }
}

// analyzeHelper: one result per root move that gave one, last move of the list first, each
// line led by its root move; whatever the search chained behind a result is dropped; a move
// without a result is deleted.
TEST_F(Deepening, AnalyzeHelperBuildsOneResultPerRootMove) {
  ScriptedSearch alg;
  alg.chainExtra = true;
  alg.script = {{4, 1}, {4, 0}, {4, 2}};  // for the moves +3, +2, +1 in list order
  Table t(&alg, 10, 3);
  alg.resetCounters(&t.game);
  alg.iterationSearchLimit = 1;
  const int poolBefore = poolSize(t.game);
  returnValue* chain = alg.analyzeHelper(5, 0, &t.game);
  ASSERT_NE(chain, nullptr);
  // +1 (result 3) first, then +3 (result 1).
  EXPECT_EQ(static_cast<TrackedResult*>(chain)->tag, 3);
  EXPECT_EQ(lineAmount(chain, 0), 1);
  EXPECT_EQ(lineAmount(chain, 1), 2);
  ASSERT_NE(chain->nextValue, nullptr);
  EXPECT_EQ(static_cast<TrackedResult*>(chain->nextValue)->tag, 1);
  EXPECT_EQ(lineAmount(chain->nextValue, 0), 3);
  EXPECT_EQ(lineAmount(chain->nextValue, 1), 1);
  EXPECT_EQ(chain->nextValue->nextValue, nullptr);
  EXPECT_EQ(alg.deleted, (std::vector<int>{-1, -3}));
  // Each search ran one ply down, with the seat to move there, on the moved position.
  EXPECT_EQ(alg.depths, (std::vector<unsigned>{6, 6, 6}));
  EXPECT_EQ(alg.seats, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(alg.counters, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(alg.currentDepths, (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(alg.nodesExpanded, 3u + 12u);
  EXPECT_EQ(alg.currentDepth, 0u);
  EXPECT_EQ(t.game.counter, 0);
  EXPECT_EQ(t.game.turn, 0);
  EXPECT_EQ(poolSize(t.game), poolBefore - 3);
  delete chain;
}

TEST_F(Deepening, AnalyzeIsSilentAndRunsOneIterationPastTheMaximum) {
  MaxnSearch playAlg;
  Table tp(&playAlg, 20, 3, 2);
  playAlg.resetCounters(&tp.game);
  ::testing::internal::CaptureStdout();
  delete playAlg.Play(&tp.game, tp.p0);
  captured();
  EXPECT_EQ(playAlg.rootLimits, (std::vector<int>{1, 2}));

  ScriptedSearch alg;
  for (int i = 0; i < 12; i++) alg.script.push_back({1, 1});
  Table t(&alg, 20, 3, 2);
  alg.resetCounters(&t.game);
  ::testing::internal::CaptureStdout();
  returnValue* r = alg.Analyze(&t.game, t.p0);
  EXPECT_EQ(captured(), "");
  // Three root moves per iteration, limits 1, 2 and 3.
  EXPECT_EQ(alg.next, 9u);
  EXPECT_EQ(alg.limits, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  // The chain of the last iteration: results 9, 8, 7 for the moves +1, +2, +3.
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<TrackedResult*>(r)->tag, 9);
  EXPECT_EQ(lineAmount(r), 1);
  EXPECT_EQ(alg.deleted, (std::vector<int>{3, 2, 1, 6, 5, 4}));
  // Play logged both of its iterations (the second when the third limit was set up); Analyze
  // logs iterations 1 and 2, not the one after which its depth test stops.
  EXPECT_EQ(nodesLog(), "maxn\t1\t3\nmaxn\t2\t15\nscripted\t1\t6\nscripted\t2\t12\n");
  delete r;
}

// Analyze stops once 3 x nodes passes the node limit, with or without its flag.
TEST_F(Deepening, AnalyzeStopsPastAThirdOfTheNodeLimit) {
  struct Case {
    uint64_t limit;
    bool flag;
    uint64_t firstIteration;  // nodes added by the first search of iteration 1
    size_t calls;
  };
  const Case cases[] = {
      // 3 + 30 = 33 nodes: 99 <= 100 goes on; 66 nodes after iteration 2 stops.
      {100, false, 30, 6},
      {100, true, 30, 6},
      // 3 + 31 = 34: 102 > 100 stops after the first iteration.
      {100, false, 31, 3},
      // The default limit 4294967295 without a flag: 1431655765 nodes go on, one more stops.
      {0, false, 1431655762ULL, 6},
      {0, false, 1431655763ULL, 3},
  };
  for (const Case& c : cases) {
    ScriptedSearch alg;
    alg.script = {{c.firstIteration, 1}, {0, 1}, {0, 1}, {30, 1}, {0, 1}, {0, 1}};
    for (int i = 0; i < 6; i++) alg.script.push_back({0, 1});
    Table t(&alg, 20, 3, /*maxDepth=*/10);  // a missing budget rule ends, and shows

    alg.resetCounters(&t.game);
    if (c.limit != 0) {
      if (c.flag) {
        alg.setSearchNodeLimit(c.limit);
      } else {
        alg.nodeLimit = c.limit;
      }
    }
    returnValue* r = alg.Analyze(&t.game, t.p0);
    EXPECT_EQ(alg.next, c.calls) << c.limit << " " << c.firstIteration;
    delete r;
  }
}

TEST_F(Deepening, AnalyzeKeepsThePreviousChainWhenAResultComesTooLate) {
  ScriptedSearch alg;
  // Iteration 1: 3 + 3 nodes; iteration 2 reaches the limit of 100 in its last search.
  alg.script = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {90, 1}};
  Table t(&alg, 20, 3);
  alg.resetCounters(&t.game);
  alg.setSearchNodeLimit(100);
  returnValue* r = alg.Analyze(&t.game, t.p0);
  EXPECT_EQ(alg.next, 6u);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<TrackedResult*>(r)->tag, 3);
  EXPECT_EQ(alg.deleted, (std::vector<int>{6, 5, 4}));
  EXPECT_EQ(nodesLog(), "scripted\t1\t6\n");
  delete r;
}

TEST_F(Deepening, AnalyzeWithoutResultsFallsBack) {
  ScriptedSearch alg;
  Table t(&alg, 20, 3, 1);
  alg.resetCounters(&t.game);
  returnValue* r = alg.Analyze(&t.game, t.p0);
  EXPECT_EQ(alg.next, 6u);  // two iterations, nothing from either
  EXPECT_EQ(lineLength(r), 1);
  EXPECT_EQ(lineAmount(r), 3);
  EXPECT_EQ(r->nextValue, nullptr);
  delete r;
}

// The real search through Analyze: every root move valued, each line its own continuation.
TEST_F(Deepening, AnalyzeValuesEveryRootMove) {
  MaxnSearch alg;
  Table t(&alg, 4, 2, 2);
  alg.resetCounters(&t.game);
  returnValue* r = alg.Analyze(&t.game, t.p0);
  // Limits 1, 2, 3: with three plies below the root seen at the last limit (root move + 2),
  // +1 leaves 3 for seat 1 and wins for seat 0, +2 leaves 2 and loses.
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->nextValue, nullptr);
  EXPECT_EQ(r->nextValue->nextValue, nullptr);
  EXPECT_EQ(lineAmount(r), 1);
  EXPECT_EQ(r->getValue(0), 1.0);
  EXPECT_EQ(lineAmount(r->nextValue), 2);
  EXPECT_EQ(r->nextValue->getValue(1), 1.0);
  EXPECT_EQ(alg.iterationSearchLimit, 3);
  delete r;
}

TEST_F(Deepening, SetupNextIterationLogsOnlyAfterAnIteration) {
  ScriptedSearch alg;
  Table t(&alg, 20, 3);
  alg.resetCounters(&t.game);
  alg.currentDepth = 7;
  EXPECT_EQ(alg.setupNextIteration(&t.game, t.p0), 1);
  EXPECT_EQ(alg.currentDepth, 0u);
  EXPECT_EQ(nodesLog(), "");
  alg.nodesExpanded = 42;
  alg.currentDepth = 3;
  EXPECT_EQ(alg.setupNextIteration(&t.game, t.p0), 2);
  EXPECT_EQ(alg.iterationSearchLimit, 2);
  EXPECT_EQ(alg.currentDepth, 0u);
  EXPECT_EQ(nodesLog(), "scripted\t1\t42\n");
}

// ---- transposition protocol ----

// A position record keyed by the counter.
class CountRecord : public gameHashState {
 public:
  explicit CountRecord(int c) : counter(c) {}
  uint64_t hash_key() override { return static_cast<uint64_t>(counter); }
  bool equals(State* other) override {
    return static_cast<CountRecord*>(other)->counter == counter;
  }
  int counter;
};

// A counting game that keeps records: it notes each request and hands the record back.
class RecordingGame : public CountGame {
 public:
  HashState* getHashState(HashState* record) override {
    asked++;
    return record;
  }
  int asked = 0;
};

class CountedRecord : public HashState {
 public:
  explicit CountedRecord(int* deaths) : deaths_(deaths) {}
  ~CountedRecord() override { (*deaths_)++; }

 private:
  int* deaths_;
};

HashState* makeRecord(int counter, int depth, int* deaths = nullptr) {
  HashState* h = deaths != nullptr ? new CountedRecord(deaths) : new HashState;
  h->gameRecord = new CountRecord(counter);
  h->algRecord = new maxnState(0.0, 0, static_cast<short>(depth));
  return h;
}

TEST(DeepeningHash, RecordWindowWithTwoPlayers) {
  struct Case {
    int limit;
    std::vector<uint32_t> accepted;  // depths 0 to 12 that reach the position
  };
  const Case cases[] = {
      {10, {4, 5, 6}},
      {5, {}},
      // 3 - 4 wraps around: only the lower bound counts.
      {3, {4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {-1, {4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {8, {4}},
  };
  for (const Case& c : cases) {
    ScriptedSearch alg;
    RecordingGame game;
    game.addPlayer(new Player(&alg));
    game.addPlayer(new Player(&alg));
    alg.iterationSearchLimit = c.limit;
    std::vector<uint32_t> accepted;
    HashState record;
    for (uint32_t d = 0; d <= 12; d++) {
      alg.currentDepth = d;
      const int before = game.asked;
      HashState* got = alg.getHashState(&game, &record);
      if (got != nullptr) {
        EXPECT_EQ(got, &record);
        accepted.push_back(d);
      }
      EXPECT_EQ(game.asked - before, got != nullptr ? 1 : 0) << "limit " << c.limit;
    }
    EXPECT_EQ(accepted, c.accepted) << "limit " << c.limit;
  }
}

TEST(DeepeningHash, RecordWindowGrowsWithThePlayers) {
  ScriptedSearch alg;
  RecordingGame game;
  for (int i = 0; i < 3; i++) game.addPlayer(new Player(&alg));
  alg.iterationSearchLimit = 14;
  HashState record;
  std::vector<uint32_t> accepted;
  for (uint32_t d = 0; d <= 14; d++) {
    alg.currentDepth = d;
    if (alg.getHashState(&game, &record) != nullptr) accepted.push_back(d);
  }
  EXPECT_EQ(accepted, (std::vector<uint32_t>{6, 7, 8}));
  // A far depth with the window wrapped.
  alg.iterationSearchLimit = 2;
  alg.currentDepth = 4000000000U;
  EXPECT_NE(alg.getHashState(&game, &record), nullptr);
}

TEST(DeepeningHash, AddWithoutARecordOrATableDisposesOfEverything) {
  std::vector<int> deleted;
  ScriptedSearch alg;
  // No record: the result goes.
  alg.addHashTable(nullptr, new TrackedResult(1, &deleted));
  EXPECT_EQ(deleted, (std::vector<int>{1}));
  alg.addHashTable(nullptr, nullptr);
  // No table: the record and the result go.
  int recordDeaths = 0;
  alg.addHashTable(makeRecord(1, 4, &recordDeaths), new TrackedResult(2, &deleted));
  EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
  EXPECT_EQ(recordDeaths, 1);
  // A record that already holds this very result: deleted once, with the record.
  HashState* h = makeRecord(2, 4, &recordDeaths);
  h->result = new TrackedResult(3, &deleted);
  alg.addHashTable(h, h->result);
  EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(recordDeaths, 2);
  // A record holding another result: both results and the record go.
  h = makeRecord(3, 4, &recordDeaths);
  h->result = new TrackedResult(4, &deleted);
  alg.addHashTable(h, new TrackedResult(5, &deleted));
  EXPECT_EQ(deleted.size(), 5u);
  EXPECT_EQ(recordDeaths, 3);
  // No table: nothing is found.
  HashState* probe = makeRecord(3, 4);
  EXPECT_EQ(alg.checkHashTable(probe), nullptr);
  EXPECT_EQ(alg.checkHashTable(nullptr), nullptr);
  delete probe;
}

// With a small table of its own the protocol stores and finds records; the table owns them.
TEST(DeepeningHash, StoreAndFindInATable) {
  std::vector<int> deleted;
  ScriptedSearch alg;
  alg.hashTable = new HashTable(101);
  int deaths = 0;
  HashState* stored = makeRecord(7, 4, &deaths);
  TrackedResult* r = new TrackedResult(1, &deleted);
  alg.addHashTable(stored, r);
  EXPECT_EQ(stored->result, r);
  EXPECT_EQ(alg.hashTable->numItems, 1);
  HashState* probe = makeRecord(7, 4);
  EXPECT_EQ(alg.checkHashTable(probe), stored);
  HashState* other = makeRecord(7, 5);
  EXPECT_EQ(alg.checkHashTable(other), nullptr);
  EXPECT_EQ(alg.checkHashTable(nullptr), nullptr);
  // The probes stay the caller's; the stored record goes with the next iteration.
  CountGame game;
  Player* p = new Player(&alg);
  game.addPlayer(p);
  alg.setupNextIteration(&game, p);
  EXPECT_EQ(alg.hashTable->numItems, 0);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(deleted, (std::vector<int>{1}));
  delete probe;
  delete other;
}

// Past 2,000,000 records no new one is made.
TEST(DeepeningHash, FullTableGivesNoRecord) {
  ScriptedSearch alg;
  alg.hashTable = new HashTable(3);
  RecordingGame game;
  game.addPlayer(new Player(&alg));
  alg.iterationSearchLimit = -1;
  alg.currentDepth = 5;
  HashState record;
  alg.hashTable->numItems = 2000000;
  EXPECT_NE(alg.getHashState(&game, &record), nullptr);
  alg.hashTable->numItems = 2000001;
  EXPECT_EQ(alg.getHashState(&game, &record), nullptr);
  alg.hashTable->numItems = 0;  // nothing is really stored
}

HashTable* gWatchedTable = nullptr;
HashState* gWatchedRecord = nullptr;
returnValue* gFirstResult = nullptr;

void reportTableAtExit() {
  fflush(stdout);  // the message first
  fprintf(stderr, "table holds %d, record keeps its result: %s\n", gWatchedTable->numItems,
          gWatchedRecord->result == gFirstResult ? "yes" : "no");
}

// A record that already holds a result ends the process with status 0, before the table or
// the record is touched. The real table size is used here.
TEST(DeepeningHashDeathTest, AddingOverAStoredResultIsFatal) {
  std::vector<int> deleted;  // outlives the table, whose results note their deletion here
  ScriptedSearch alg;
  alg.setUseHashTable(true);
  ASSERT_NE(alg.hashTable, nullptr);
  EXPECT_EQ(alg.hashTable->tableSize, 49979693);
  alg.addHashTable(makeRecord(1, 4), new TrackedResult(1, &deleted));
  HashState* h = makeRecord(2, 4);
  h->result = new TrackedResult(2, &deleted);
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output
        gWatchedTable = alg.hashTable;
        gWatchedRecord = h;
        gFirstResult = h->result;
        atexit(reportTableAtExit);
        alg.addHashTable(h, new TrackedResult(3, &deleted));
      },
      ::testing::ExitedWithCode(0),
      "Trying to add a return value where I shouldn't\\.\\.\\.\n"
      "table holds 1, record keeps its result: yes");
  delete h;
}

}  // namespace

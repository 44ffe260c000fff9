// UCT search on the counting game with a deterministic evaluator (hand-traced iterations), and
// on Breakthrough positions with a known answer.
#include "algorithms/UCT.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Notation.h"
#include "support/positions.h"
#include "support/process.h"
#include "support/recorded_state.h"
#include "support/test_game.h"
#include "utils/simd.h"

namespace {

// Terminal positions: +100 for the winner, -100 otherwise. Unfinished positions:
// 10 * counter + seat, so a cut-off value shows where it was taken.
class CountPlayer : public Player {
 public:
  explicit CountPlayer(Algorithm* a) : Player(a) {}
  double cutoffEval(unsigned int seat) override {
    calls++;
    const CountGame* g = static_cast<const CountGame*>(gameState);
    if (g->Done()) return g->Winner() == static_cast<int>(seat) ? 100.0 : -100.0;
    return 10.0 * g->counter + seat;
  }
  int calls = 0;
};

// Records the moves applied and the calls of the playout move.
class RecordingGame : public CountGame {
 public:
  using CountGame::CountGame;
  void ApplyMove(_Move* m) override {
    amounts.push_back(static_cast<CountMove*>(m)->amount);
    CountGame::ApplyMove(m);
  }
  _Move* getRandomMove() override {
    randomMoveCalls++;
    return GameState::getRandomMove();
  }
  _Move* getMoves() override {
    if (stuckAt >= 0 && counter == stuckAt) return nullptr;
    return CountGame::getMoves();
  }
  std::vector<int> amounts;
  int randomMoveCalls = 0;
  int stuckAt = -1;  // an unfinished counter without moves
};

// A playout module that answers from a script and records what it saw.
class ScriptModule : public UCTModule {
 public:
  returnValue* DoPlayout(GameState* state, Player*, double) override {
    seenCounters.push_back(static_cast<CountGame*>(state)->counter);
    if (next >= script.size()) return nullptr;
    maxnval* v = new maxnval;
    v->values[0] = script[next].first;
    v->values[1] = script[next].second;
    next++;
    return v;
  }
  const char* getModuleName() override { return "script"; }
  void InitNode(GameState*, int playerToMove, int& visits, double& value) override {
    initCalls++;
    lastPlayerToMove = playerToMove;
    if (initVisits > 0) {
      visits = initVisits;
      value = initValues[initCalls - 1 < static_cast<int>(initValues.size()) ? initCalls - 1 : 0];
    }
  }
  std::vector<std::pair<double, double>> script;
  size_t next = 0;
  std::vector<int> seenCounters;
  int initCalls = 0;
  int lastPlayerToMove = -1;
  int initVisits = 0;
  std::vector<double> initValues;
};

// CountGame lists its moves +maxStep, ..., +1: the place of a move among a node's children.
int placeOf(const CountGame& game, int amount) { return game.maxStep - amount; }

// The node reached from the root by the moves adding these amounts, or -1 where a child on
// the way has no node (it was never visited).
int nodeAt(const UCT& uct, const CountGame& game, const std::vector<int>& amounts) {
  int n = 0;
  for (int amount : amounts) {
    if (n < 0) return -1;
    n = uct.findChild(n, placeOf(game, amount));
  }
  return n;
}

// The root's child adding amount, given a node if it has none yet. The reference lasts until
// the next node is made.
UCTNode& rootChild(UCT& uct, CountGame& game, int amount) {
  return uct.tree[static_cast<size_t>(uct.childNode(0, placeOf(game, amount)))];
}

// Runs the loop of Play by hand, so that the tree can be inspected between iterations.
class ManualSearch {
 public:
  ManualSearch(UCT& u, GameState& s, Player* p) : uct(u), state(s) {
    uct.resetCounters(&state);
    uct.searchPlayer = p;
    uct.StartTree(&state);
  }
  ~ManualSearch() { uct.FreeTree(&state); }
  void iterate() {
    uct.iterationSearchLimit = iteration;
    uct.currentIteration = iteration;
    delete uct.PlayUCTTree(&state, uct.rootIndex);
    uct.tree[0].visits++;
    iteration++;
  }
  // An iteration with a depth bound of its own.
  void iterateWithBound(int bound) {
    uct.iterationSearchLimit = bound;
    delete uct.PlayUCTTree(&state, uct.rootIndex);
    uct.tree[0].visits++;
  }
  UCT& uct;
  GameState& state;
  int iteration = 0;
};

std::string printStats(UCT& uct) {
  testing::internal::CaptureStdout();
  uct.PrintTreeStats();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Runs every test in a directory of its own, where nodes.out lands.
class UCTTest : public InTempDir {
 protected:
  // Seats two counting players searching with uct on game, counter 0, seat 0 to move.
  void seat(CountGame& game, UCT& uct) {
    p0 = new CountPlayer(&uct);
    p1 = new CountPlayer(&uct);
    game.addPlayer(p0);
    game.addPlayer(p1);
    game.Reset(0);
  }
  CountPlayer* p0 = nullptr;
  CountPlayer* p1 = nullptr;
};

// The node on the path of amounts from the root; a child without a node of its own must read
// as never visited.
void expectNode(const UCT& uct, const CountGame& game, const std::vector<int>& amounts, int visits,
                double value) {
  const int n = nodeAt(uct, game, amounts);
  const UCTNode blank;
  const UCTNode& node = n >= 0 ? uct.tree[static_cast<size_t>(n)] : blank;
  EXPECT_EQ(node.visits, visits) << "path of " << amounts.size() << " ending " << amounts.back();
  EXPECT_DOUBLE_EQ(node.value, value)
      << "path of " << amounts.size() << " ending " << amounts.back();
}

// ---- the search loop, hand-traced ----

// Target 4, steps 1..2 (listed +2, +1), C = 10, playouts always play the first generated move
// (+2). From counter 2 seat 1 wins the playout, from counter 1 seat 0 does.
TEST_F(UCTTest, PlayoutIterationsMatchHandTrace) {
  RecordingGame game(4, 2);
  UCT uct(/*N=*/-1, /*C=*/10.0);
  uct.setEpsilonPlayout(-1.0);
  seat(game, uct);
  ManualSearch s(uct, game, p0);

  // Iteration 0: the root is evaluated where it stands and gets no children.
  s.iterate();
  EXPECT_EQ(uct.treeSize(), 1);
  EXPECT_EQ(uct.tree[0].visits, 1);
  EXPECT_DOUBLE_EQ(uct.tree[0].value, 0.0);
  EXPECT_EQ(p0->calls, 2);  // cutoffEval for each seat
  EXPECT_EQ(uct.nodesExpanded, 0u);

  // Iteration 1: root expanded, the first child (+2) taken, playout +2: seat 1 wins.
  s.iterate();
  EXPECT_EQ(uct.tree[0].numChildren, 2);
  EXPECT_EQ(uct.treeSize(), 3);
  expectNode(uct, game, {2}, 1, -100.0);
  expectNode(uct, game, {1}, 0, 0.0);
  EXPECT_EQ(uct.nodesExpanded, 2u);
  EXPECT_EQ((std::vector<int>{2, 2}), game.amounts);

  // Iteration 2: +2 scores -100 + 10 sqrt(ln 2) against 1100 for the unvisited +1. The descent
  // enters +1 (first entry: expanded), takes its +2, playout +2 from 3: seat 0 wins.
  s.iterate();
  expectNode(uct, game, {1}, 1, 100.0);
  expectNode(uct, game, {1, 2}, 1, -100.0);  // read for seat 1, who chose it
  expectNode(uct, game, {1, 1}, 0, 0.0);
  EXPECT_EQ(uct.treeSize(), 5);
  EXPECT_EQ(uct.nodesExpanded, 5u);

  // Iteration 3: +1 leads (100 + 10.48 against -89.52); below it +2 scores -100 + 0 and the
  // unvisited +1 1100. Counter 2, seat 0: expanded, +2 reaches 4 and wins for seat 0 with
  // no playout move.
  s.iterate();
  expectNode(uct, game, {1, 1, 2}, 1, 100.0);
  expectNode(uct, game, {1, 1}, 1, -100.0);
  expectNode(uct, game, {1}, 2, 100.0);
  expectNode(uct, game, {2}, 1, -100.0);
  EXPECT_EQ(uct.nodesExpanded, 8u);

  // Iteration 4: +1 again (100 + 8.33 against -88.23); below it +2 and +1 tie at
  // -100 + 10 sqrt(ln 2): the earlier (+2) wins the tie. It is expanded; +2 wins for seat 0.
  s.iterate();
  expectNode(uct, game, {1, 2, 2}, 1, 100.0);
  expectNode(uct, game, {1, 2}, 2, -100.0);
  expectNode(uct, game, {1}, 3, 100.0);
  EXPECT_EQ(uct.tree[0].visits, 5);
  EXPECT_DOUBLE_EQ(uct.tree[0].value, 0.0);
  EXPECT_EQ(uct.nodesExpanded, 11u);
  EXPECT_EQ(uct.treeSize(), 9);
  // Expanded: the root, +1, +1 +1 and +1 +2, so depths 0 to 3 hold 1, 2, 2, 4 nodes (18 / 9). The
  // line of best values: +1, then +2 (tied with +1 at -100, the earlier), then +2.
  EXPECT_EQ(printStats(uct),
            "9 nodes in UCT tree\ndepth\tcount\n0\t1\n1\t2\n2\t2\n3\t4\n"
            "Average depth = 2.000000\nPrinciple variation:\n"
            "+1[100.00, 3] +2[-100.00, 2] +2[100.00, 1]\n");
  EXPECT_EQ(game.counter, 0);

  // A depth bound of 1: the descent stops at +1 (depth 1), which takes the cut-off value of
  // counter 1 for seat 0 (10) without being expanded further.
  s.iterateWithBound(1);
  EXPECT_EQ(uct.treeSize(), 9);
  expectNode(uct, game, {1}, 4, (300.0 + 10.0) / 4);
  EXPECT_EQ(uct.nodesExpanded, 12u);
  EXPECT_EQ(uct.currentDepth, 0u);
  EXPECT_EQ(game.counter, 0);
  EXPECT_EQ(game.turn, 0);
}

// The same game through Play: the most visited root child, the earliest on equal visits.
TEST_F(UCTTest, PlayChoosesMostVisitedChildEarliestOnTies) {
  struct Case {
    int iterations;
    int amount;
    double value;
    uint64_t nodes;
  };
  const Case cases[] = {
      {2, 2, -100.0, 2},  // only +2 visited
      {3, 2, -100.0, 5},  // one visit each: the earlier
      {4, 1, 100.0, 8},   // +1 twice
      {5, 1, 100.0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    RecordingGame game(4, 2);
    UCT uct(c.iterations, /*C=*/10.0);
    uct.setEpsilonPlayout(-1.0);
    seat(game, uct);
    returnValue* r = uct.Play(&game, p0);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->moves, nullptr);
    EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, c.amount);
    EXPECT_EQ(r->moves->nextMove, nullptr);
    EXPECT_DOUBLE_EQ(r->getValue(0), c.value);
    EXPECT_EQ(uct.nodesExpanded, c.nodes);
    EXPECT_EQ(uct.iterationSearchLimit, c.iterations);
    EXPECT_TRUE(uct.tree.empty());
    EXPECT_EQ(uct.treeSize(), 0);
    EXPECT_EQ(game.counter, 0);
    delete r;
  }
}

// Outcomes from a script: the running means for each player, computed by hand.
TEST_F(UCTTest, BackupKeepsRunningMeanForThePlayerWhoMoved) {
  CountGame game(100, 2);
  UCT uct(/*N=*/-1, /*C=*/10.0);
  ScriptModule module;
  module.script = {{10, -10}, {20, 30}, {-40, 50}, {60, 0}, {-70, 90}};
  uct.setPlayoutModule(&module);
  seat(game, uct);
  ManualSearch s(uct, game, p0);

  s.iterate();  // root only
  EXPECT_TRUE(module.seenCounters.empty());
  s.iterate();  // +2 gets (10, -10)
  expectNode(uct, game, {2}, 1, 10.0);
  s.iterate();  // +1 (unvisited), then its +2: (20, 30)
  expectNode(uct, game, {1}, 1, 20.0);
  expectNode(uct, game, {1, 2}, 1, 30.0);
  s.iterate();  // +1 (20 + 10.48 > 10 + 10.48), its unvisited +1, its +2: (-40, 50)
  expectNode(uct, game, {1, 1, 2}, 1, -40.0);
  expectNode(uct, game, {1, 1}, 1, 50.0);
  expectNode(uct, game, {1}, 2, -10.0);
  s.iterate();  // +2 (10 + 11.77 > -10 + 8.33), its +2: (60, 0)
  expectNode(uct, game, {2, 2}, 1, 0.0);
  expectNode(uct, game, {2}, 2, 35.0);
  s.iterate();  // +2 (35 + 8.97), its unvisited +1, then +2: (-70, 90)
  expectNode(uct, game, {2, 1, 2}, 1, -70.0);
  expectNode(uct, game, {2, 1}, 1, 90.0);
  expectNode(uct, game, {2}, 3, 0.0);
  expectNode(uct, game, {1}, 2, -10.0);
  EXPECT_EQ((std::vector<int>{2, 3, 4, 4, 5}), module.seenCounters);
  EXPECT_EQ(uct.nodesExpanded, 11u);  // 1 + 2 + 3 + 2 + 3, module playouts apply nothing
}

TEST_F(UCTTest, PlayWithScriptedOutcomes) {
  struct Case {
    int iterations;
    int amount;
    double value;
  };
  const Case cases[] = {{4, 1, -10.0}, {5, 2, 35.0} /* 2 visits each */, {6, 2, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    CountGame game(100, 2);
    UCT uct(c.iterations, /*C=*/10.0);
    ScriptModule module;
    module.script = {{10, -10}, {20, 30}, {-40, 50}, {60, 0}, {-70, 90}};
    uct.setPlayoutModule(&module);
    seat(game, uct);
    returnValue* r = uct.Play(&game, p0);
    ASSERT_NE(r->moves, nullptr);
    EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, c.amount);
    EXPECT_DOUBLE_EQ(r->getValue(0), c.value);
    delete r;
  }
}

TEST_F(UCTTest, UnvisitedChildrenAreTriedInListOrder) {
  CountGame game(100, 4);
  UCT uct(/*N=*/-1, /*C=*/10.0);
  ScriptModule module;
  // Large but below 100 C + 100 = 1100 with the bonus: an unvisited child still comes first.
  module.script = {{1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}};
  uct.setPlayoutModule(&module);
  seat(game, uct);
  ManualSearch s(uct, game, p0);
  s.iterate();
  for (int k = 1; k <= 4; k++) {
    s.iterate();
    ASSERT_EQ(uct.tree[0].numChildren, 4);
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(testing::Message() << "after iteration " << k << ", child " << i);
      expectNode(uct, game, {4 - i}, i < k ? 1 : 0, i < k ? 1000.0 : 0.0);
    }
  }
}

TEST_F(UCTTest, DoPlayoutReturningNullFallsBackToRandomPlayout) {
  RecordingGame game(4, 2);
  UCT uct(/*N=*/5, /*C=*/10.0);
  uct.setEpsilonPlayout(-1.0);
  ScriptModule module;  // empty script: always null
  uct.setPlayoutModule(&module);
  seat(game, uct);
  returnValue* r = uct.Play(&game, p0);
  // The same search as without a module (see the hand trace).
  EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, 1);
  EXPECT_DOUBLE_EQ(r->getValue(0), 100.0);
  EXPECT_EQ(uct.nodesExpanded, 11u);
  EXPECT_EQ(module.seenCounters.size(), 4u);  // one call per expansion, iterations 1..4
  delete r;
}

TEST_F(UCTTest, InitNodeCanMarkAChildVisited) {
  CountGame game(100, 3);
  UCT uct(/*N=*/2, /*C=*/10.0);
  ScriptModule module;
  module.script = {{7, 7}};
  // The three root children, in list order +3, +2, +1, are given one visit and these means.
  module.initVisits = 1;
  module.initValues = {0.0, 50.0, 50.0000005};  // within the tolerance of 50
  uct.setPlayoutModule(&module);
  seat(game, uct);
  ManualSearch s(uct, game, p0);
  s.iterate();
  s.iterate();
  // With ln(1) = 0 the means decide; +2 and +1 tie and the earlier (+2) is taken.
  EXPECT_EQ(module.initCalls, 3);
  EXPECT_EQ(module.lastPlayerToMove, 0);
  EXPECT_EQ((std::vector<int>{2}), module.seenCounters);
  expectNode(uct, game, {3}, 1, 0.0);
  expectNode(uct, game, {2}, 2, (50.0 + 7.0) / 2);
  expectNode(uct, game, {1}, 1, 50.0000005);
}

// A module that gives unvisited children a mean but no visit: they stay unvisited for the
// selection, and the mean stays with them (Analyze reports it).
TEST_F(UCTTest, InitNodeValueWithoutVisitsIsKept) {
  class ValueOnly : public UCTModule {
   public:
    returnValue* DoPlayout(GameState*, Player*, double) override {
      maxnval* v = new maxnval;
      v->values[0] = 40.0;
      return v;
    }
    const char* getModuleName() override { return "value-only"; }
    void InitNode(GameState*, int, int&, double& value) override { value = -7.0; }
  };
  CountGame game(100, 3);
  UCT uct(/*N=*/2, /*C=*/10.0);
  ValueOnly module;
  uct.setPlayoutModule(&module);
  seat(game, uct);
  // Analyze has no depth bound: iteration 0 expands the root and visits +3, iteration 1 +2
  // (unvisited children score 1100, the earlier wins); each mean becomes -7 * 0 + 40 over one
  // visit. +1 is never visited and keeps the module's -7.
  returnValue* r = uct.Analyze(&game, p0);
  const double expected[] = {-7.0, 40.0, 40.0};  // +1, +2, +3
  int i = 0;
  for (returnValue* v = r; v != nullptr; v = v->nextValue, i++) {
    ASSERT_LT(i, 3);
    EXPECT_EQ(static_cast<CountMove*>(v->moves)->amount, i + 1);
    EXPECT_DOUBLE_EQ(v->getValue(0), expected[i]) << "+" << i + 1;
  }
  EXPECT_EQ(i, 3);
  delete r;
}

// A visited child that scores above 100 C + 100 is preferred to an unvisited one.
TEST_F(UCTTest, StrongVisitedChildBeatsUnvisitedOnes) {
  CountGame game(100, 3);
  UCT uct(/*N=*/-1, /*C=*/10.0);
  ScriptModule module;
  module.script = {{2000, 0}, {0, 0}};
  uct.setPlayoutModule(&module);
  seat(game, uct);
  ManualSearch s(uct, game, p0);
  s.iterate();
  s.iterate();
  s.iterate();
  expectNode(uct, game, {3}, 2, 1000.0);
  expectNode(uct, game, {2}, 0, 0.0);
  expectNode(uct, game, {1}, 0, 0.0);
}

// Without a module too: an unvisited child scores 100 C + 100, no more.
TEST_F(UCTTest, UnvisitedChildScoresExactly100CPlus100) {
  struct Case {
    double valueA;
    bool takesA;
  };
  // A (visited once, parent visits 2): value + 10 sqrt(ln 2) = value + 8.326 against 1100.
  const Case cases[] = {{1092.0, true}, {1091.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueA);
    RecordingGame game(100, 2);
    UCT uct(/*N=*/-1, /*C=*/10.0);
    uct.setEpsilonPlayout(-1.0);
    seat(game, uct);
    ManualSearch s(uct, game, p0);
    s.iterate();
    s.iterate();
    rootChild(uct, game, 2).value = c.valueA;
    game.amounts.clear();
    s.iterateWithBound(1);
    ASSERT_EQ(game.amounts.size(), 1u);
    EXPECT_EQ(game.amounts[0], c.takesA ? 2 : 1);
  }
}

// Selection without a module between two visited children, with the bonus deciding:
// 0 + 10 sqrt(ln 5 / 1) = 12.686 against v + 10 sqrt(ln 5 / 4) = v + 6.343.
TEST_F(UCTTest, SelectionValueDecidesBetweenVisitedChildren) {
  struct Case {
    double valueB;
    bool takesB;
  };
  const Case cases[] = {
      {6.5, true},
      {6.2, false},
      {6.3432, true},
      {6.3431815, false},  // 0.0000003 above: within the tolerance, the earlier child stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueB);
    RecordingGame game(100, 2);
    UCT uct(/*N=*/-1, /*C=*/10.0);
    uct.setEpsilonPlayout(-1.0);
    seat(game, uct);
    ManualSearch s(uct, game, p0);
    s.iterate();
    s.iterate();  // expands the root
    uct.tree[0].visits = 5;
    rootChild(uct, game, 2).visits = 1;
    rootChild(uct, game, 2).value = 0.0;
    rootChild(uct, game, 1).visits = 4;
    rootChild(uct, game, 1).value = c.valueB;
    game.amounts.clear();
    s.iterateWithBound(1);  // the chosen child is cut off at once
    ASSERT_EQ(game.amounts.size(), 1u);
    EXPECT_EQ(game.amounts[0], c.takesB ? 1 : 2);
  }
}

TEST_F(UCTTest, IterationZeroOnlyEvaluatesTheRoot) {
  RecordingGame game(10, 3);
  UCT uct(/*N=*/1, /*C=*/10.0);
  seat(game, uct);
  returnValue* r = uct.Play(&game, p0);
  // The root never got children: the first legal move.
  ASSERT_NE(r->moves, nullptr);
  EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, 3);
  EXPECT_EQ(uct.nodesExpanded, 0u);
  EXPECT_EQ(p0->calls, 2);
  EXPECT_TRUE(game.amounts.empty());
  delete r;
}

TEST_F(UCTTest, TwoIterationsReturnTheFirstChild) {
  RecordingGame game(10, 3);
  UCT uct(/*N=*/2, /*C=*/10.0);
  uct.setEpsilonPlayout(-1.0);
  seat(game, uct);
  returnValue* r = uct.Play(&game, p0);
  EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, 3);
  // +3 then the playout +3 +3 +3: 12, the fourth move was seat 1's.
  EXPECT_DOUBLE_EQ(r->getValue(0), -100.0);
  EXPECT_EQ((std::vector<int>{3, 3, 3, 3}), game.amounts);
  delete r;
}

// With a fixed iteration count a reached node limit cuts every descent off at the root, but
// the loop runs on.
TEST_F(UCTTest, NodeLimitCutsDescentsWithFixedIterations) {
  RecordingGame game(4, 2);
  UCT uct(/*N=*/10, /*C=*/10.0);
  uct.setEpsilonPlayout(-1.0);
  uct.setSearchNodeLimit(3);
  seat(game, uct);
  returnValue* r = uct.Play(&game, p0);
  EXPECT_EQ(uct.iterationSearchLimit, 10);
  // Iteration 1: +2 and a playout move (2 nodes). Iteration 2: +1 reaches the limit and is
  // cut off there with the value of counter 1 for seat 0. Then nothing more is applied.
  EXPECT_EQ(uct.nodesExpanded, 3u);
  EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, 2);
  EXPECT_DOUBLE_EQ(r->getValue(0), -100.0);
  delete r;
}

TEST_F(UCTTest, NodeLimitEndsTheLoopAtAnIterationBoundary) {
  RecordingGame game(4, 2);
  UCT uct(/*N=*/-1, /*C=*/10.0);
  uct.setEpsilonPlayout(-1.0);
  uct.setSearchNodeLimit(5);
  seat(game, uct);
  returnValue* r = uct.Play(&game, p0);
  // 2 nodes after iteration 1, 5 after iteration 2: three iterations.
  EXPECT_EQ(uct.iterationSearchLimit, 3);
  EXPECT_EQ(uct.nodesExpanded, 5u);
  EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, 2);  // one visit each
  delete r;
}

// A move time stops the loop as the node limit does: between iterations, with the first legal
// move when no iteration ran.
TEST_F(UCTTest, MoveTimeEndsTheLoopAtItsDeadline) {
  struct Case {
    const char* what;
    int iterations;  // -1: until the node limit of 5
    int askedHoursAgo;
    int expectedIterations;
    uint64_t expectedNodes;
  };
  const Case cases[] = {
      {"deadline passed", -1, 1, 0, 0},
      {"deadline passed, fixed iterations", 10, 1, 0, 0},
      {"a minute to go: the node limit ends it", -1, 0, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingGame game(4, 2);
    UCT uct(/*N=*/c.iterations, /*C=*/10.0);
    uct.setEpsilonPlayout(-1.0);
    uct.setSearchNodeLimit(5);
    const SearchClock::time_point asked = SearchClock::now() - std::chrono::hours(c.askedHoursAgo);
    uct.setSearchMoveTime(std::chrono::minutes(1), &asked);
    seat(game, uct);
    returnValue* r = uct.Play(&game, p0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(uct.iterationSearchLimit, c.expectedIterations);
    EXPECT_EQ(uct.nodesExpanded, c.expectedNodes);
    ASSERT_NE(r->moves, nullptr);
    EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, 2);
    delete r;
  }
}

// Searches that can apply no move stop after their second iteration.
TEST_F(UCTTest, SearchThatAppliesNothingStops) {
  struct Case {
    const char* what;
    int counter;      // start position
    bool timeLimit;   // a time limit that has passed already
    int depthLimit;   // < 0: none
    int firstAmount;  // 0: no move
  };
  const Case cases[] = {
      {"game over", 10, false, -1, 0},
      {"time limit passed", 0, true, -1, 3},
      {"depth limit 0", 0, false, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingGame game(10, 3);
    UCT uct(/*N=*/-1, /*C=*/10.0);
    seat(game, uct);
    game.counter = c.counter;
    if (c.timeLimit) uct.setSearchTimeLimit(-5.0);
    if (c.depthLimit >= 0) uct.setSearchDepthLimit(c.depthLimit);
    returnValue* r = uct.Play(&game, p0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(uct.iterationSearchLimit, 2);
    EXPECT_EQ(uct.nodesExpanded, 0u);
    if (c.firstAmount == 0) {
      EXPECT_EQ(r->moves, nullptr);
    } else {
      ASSERT_NE(r->moves, nullptr);
      EXPECT_EQ(static_cast<CountMove*>(r->moves)->amount, c.firstAmount);
    }
    EXPECT_DOUBLE_EQ(r->getValue(0), 0.0);
    delete r;
  }
}

TEST_F(UCTTest, UnfinishedPositionWithoutMovesTakesTheCutoffValue) {
  // At the root.
  {
    RecordingGame game(10, 3);
    game.stuckAt = 0;
    UCT uct(/*N=*/3, /*C=*/10.0);
    seat(game, uct);
    returnValue* r = uct.Play(&game, p0);
    EXPECT_EQ(r->moves, nullptr);
    EXPECT_EQ(p0->calls, 6);  // two seats, three iterations
    EXPECT_EQ(uct.nodesExpanded, 0u);
    delete r;
  }
  // Below the root, first in the playout, then in the tree.
  {
    RecordingGame game(10, 2);
    game.stuckAt = 2;
    UCT uct(/*N=*/-1, /*C=*/10.0);
    uct.setEpsilonPlayout(-1.0);
    seat(game, uct);
    ManualSearch s(uct, game, p0);
    s.iterate();
    s.iterate();
    expectNode(uct, game, {2}, 1, 20.0);  // counter 2 for seat 0
    rootChild(uct, game, 1).visits = 1;
    rootChild(uct, game, 1).value = -1000.0;
    s.iterate();  // into +2 again: no children to add, the cut-off value again
    expectNode(uct, game, {2}, 2, 20.0);
    EXPECT_EQ(uct.tree[static_cast<size_t>(nodeAt(uct, game, {2}))].numChildren, 0);
    EXPECT_EQ(game.counter, 0);
  }
}

// ---- tree storage and the move pool ----

// The children of an expanded node are counted at once but get nodes only when first needed;
// a node's code names its move in its parent's position. The tree holds no move records.
TEST_F(UCTTest, ExpandChildrenMakesNoNodesAndHoldsNoMoves) {
  CountGame game(10, 3);
  UCT uct(/*N=*/10, /*C=*/10.0);
  seat(game, uct);
  game.freeMove(game.getNewMove());  // fill the pool once
  const int pool = poolSize(game);
  uct.StartTree(&game);
  uct.ExpandChildren(&game, 0);
  EXPECT_EQ(uct.tree[0].numChildren, 3);
  EXPECT_EQ(uct.treeSize(), 4);
  EXPECT_EQ(uct.tree.size(), 1u);
  EXPECT_EQ(poolSize(game), pool);
  // The third child first: the two before it get unvisited nodes of their own.
  uct.childNode(0, 2);
  const int expected[] = {3, 2, 1};  // list order
  for (int i = 0; i < 3; i++) {
    const int n = uct.findChild(0, i);
    ASSERT_GE(n, 0);
    const UCTNode& node = uct.tree[static_cast<size_t>(n)];
    _Move* m = game.getMoveFromCode(uct.childCode(0, i));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<CountMove*>(m)->amount, expected[i]);
    game.freeMove(m);
    EXPECT_EQ(node.visits, 0);
    EXPECT_EQ(node.value, 0.0);
    EXPECT_EQ(node.numChildren, 0);
  }
  EXPECT_EQ(uct.treeSize(), 4);
  uct.FreeTree(&game);
  EXPECT_TRUE(uct.tree.empty());
  EXPECT_EQ(uct.treeSize(), 0);
  EXPECT_EQ(poolSize(game), pool);
}

// A node keeps its values and its own subtree when its parent's block of children outgrows its
// place; the outgrown block is used again.
TEST_F(UCTTest, ChildBlocksGrowWithoutLosingSubtrees) {
  CountGame game(100, 3);
  UCT uct(/*N=*/10, /*C=*/10.0);
  seat(game, uct);
  uct.StartTree(&game);
  uct.ExpandChildren(&game, 0);
  rootChild(uct, game, 3).visits = 2;
  rootChild(uct, game, 3).value = 7.5;
  // Below +3: one visited grandchild, +1.
  _Move* three = game.getMoveFromCode(uct.childCode(0, placeOf(game, 3)));
  game.ApplyMove(three);
  const int a = nodeAt(uct, game, {3});
  uct.ExpandChildren(&game, a);
  uct.tree[static_cast<size_t>(uct.childNode(a, placeOf(game, 1)))].visits = 1;
  uct.tree[static_cast<size_t>(nodeAt(uct, game, {3, 1}))].value = -4.0;
  game.UndoMove(three);
  game.freeMove(three);
  const size_t size = uct.tree.size();

  // The root's block of one grows to hold the third child; +3 moves with its subtree.
  rootChild(uct, game, 1).visits = 1;
  expectNode(uct, game, {3}, 2, 7.5);
  expectNode(uct, game, {3, 1}, 1, -4.0);
  expectNode(uct, game, {3, 3}, 0, 0.0);
  expectNode(uct, game, {2}, 0, 0.0);
  expectNode(uct, game, {1}, 1, 0.0);
  EXPECT_EQ(uct.tree[static_cast<size_t>(nodeAt(uct, game, {3}))].numChildren, 3);
  EXPECT_EQ(uct.treeSize(), 7);
  const size_t grown = uct.tree.size();
  EXPECT_GT(grown, size);

  // A new block of one takes the place the root's first block left.
  _Move* two = game.getMoveFromCode(uct.childCode(0, placeOf(game, 2)));
  game.ApplyMove(two);
  const int b = nodeAt(uct, game, {2});
  uct.ExpandChildren(&game, b);
  uct.childNode(b, 0);
  game.UndoMove(two);
  game.freeMove(two);
  EXPECT_EQ(uct.tree.size(), grown);
  expectNode(uct, game, {3, 1}, 1, -4.0);
  uct.FreeTree(&game);
}

// The search takes no move records for its tree: a search that fits its playouts in the pool
// grows the pool by nothing, and every move it took is back.
TEST_F(UCTTest, PlayHoldsNoMovesOfItsOwn) {
  CountGame game(30, 3);
  UCT uct(/*N=*/200, /*C=*/10.0);
  seat(game, uct);
  game.freeMove(game.getNewMove());
  const int pool = poolSize(game);
  const int allocations = game.allocations;
  returnValue* r = uct.Play(&game, p0);
  EXPECT_TRUE(uct.tree.empty());
  EXPECT_EQ(uct.rootIndex, 0);
  EXPECT_GT(uct.nodesExpanded, 200u);
  EXPECT_EQ(game.allocations, allocations);
  EXPECT_EQ(poolSize(game), pool);
  for (_Move* m = game.movePool; m != nullptr; m = m->nextMove) ASSERT_NE(m, r->moves);
  delete r;
}

TEST_F(UCTTest, PlayedMovesTheRootOnlyToAnEqualChild) {
  CountGame game(10, 3);
  UCT uct(/*N=*/10, /*C=*/10.0);
  seat(game, uct);
  CountMove two(2), nine(9);
  uct.Played(0, &two);  // empty tree: nothing
  EXPECT_EQ(uct.rootIndex, -1);
  EXPECT_TRUE(uct.tree.empty());

  uct.StartTree(&game);
  uct.ExpandChildren(&game, 0);
  uct.Played(0, &nine);
  EXPECT_EQ(uct.rootIndex, 0);
  uct.Played(1, &two);
  EXPECT_EQ(uct.rootIndex, nodeAt(uct, game, {2}));
  EXPECT_GT(uct.rootIndex, 0);

  // The next search starts from a fresh root all the same.
  const int pool = poolSize(game);
  returnValue* r = uct.Play(&game, p0);
  EXPECT_EQ(uct.rootIndex, 0);
  EXPECT_TRUE(uct.tree.empty());
  EXPECT_EQ(poolSize(game), pool);
  delete r;
}

// ---- playout policy ----

TEST_F(UCTTest, EpsilonDecidesThePlayoutMoveAndTheDraws) {
  struct Case {
    double epsilon;
    bool randomMoves;  // every move from getRandomMove
    bool drawPerMove;  // one uctRandom draw per move
  };
  const Case cases[] = {
      {0.0, true, false}, {0.0000005, true, false}, {-0.0000005, true, false},
      {1.0, true, true},  {-0.000001, false, true}, {-0.5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epsilon);
    RecordingGame game(10, 3);
    UCT uct(/*N=*/10, /*C=*/10.0);
    uct.setEpsilonPlayout(c.epsilon);
    seat(game, uct);
    uct.searchPlayer = p0;
    game.freeMove(game.getNewMove());
    const int pool = poolSize(game);
    mt_random before = uct.uctRandom;
    returnValue* r = uct.DoRandomPlayout(&game);
    const int moves = static_cast<int>(game.amounts.size());
    EXPECT_EQ(uct.nodesExpanded, static_cast<uint64_t>(moves));
    EXPECT_EQ(uct.currentDepth, 0u);
    EXPECT_EQ(game.counter, 0);
    EXPECT_EQ(game.turn, 0);
    EXPECT_EQ(poolSize(game), pool);
    EXPECT_EQ(game.randomMoveCalls, c.randomMoves ? moves : 0);
    if (!c.randomMoves) {
      EXPECT_EQ((std::vector<int>{3, 3, 3, 3}), game.amounts);
      EXPECT_DOUBLE_EQ(r->getValue(0), -100.0);
      EXPECT_DOUBLE_EQ(r->getValue(1), 100.0);
    }
    for (int i = 0; c.drawPerMove && i < moves; i++) before.rand_long();
    EXPECT_EQ(before.rand_long(), uct.uctRandom.rand_long());
    delete r;
  }
}

TEST_F(UCTTest, SmallPositiveEpsilonMostlyPlaysTheFirstMove) {
  RecordingGame game(10, 3);
  UCT uct(/*N=*/10, /*C=*/10.0);
  uct.setEpsilonPlayout(0.00001);
  uct.uctRandom.srand(1);
  seat(game, uct);
  uct.searchPlayer = p0;
  mt_random copy = uct.uctRandom;
  int expectedRandom = 0;
  for (int i = 0; i < 4; i++) expectedRandom += copy.rand_double() < 0.00001 ? 1 : 0;
  delete uct.DoRandomPlayout(&game);
  if (expectedRandom == 0) {
    EXPECT_EQ((std::vector<int>{3, 3, 3, 3}), game.amounts);
  }
  EXPECT_EQ(game.randomMoveCalls, expectedRandom);
}

TEST_F(UCTTest, PlayoutFromFinishedPositionAppliesNothing) {
  RecordingGame game(10, 3);
  UCT uct(/*N=*/10, /*C=*/10.0);
  seat(game, uct);
  uct.searchPlayer = p0;
  game.counter = 11;
  game.turn = 1;  // seat 0 made the last move
  returnValue* r = uct.DoRandomPlayout(&game);
  EXPECT_TRUE(game.amounts.empty());
  EXPECT_DOUBLE_EQ(r->getValue(0), 100.0);
  EXPECT_DOUBLE_EQ(r->getValue(1), -100.0);
  delete r;
  r = uct.GetValue(&game);
  EXPECT_DOUBLE_EQ(r->getValue(0), 100.0);
  delete r;
}

TEST_F(UCTTest, GibbsSampleDrawsUniformlyAndReturnsACopy) {
  for (double temperature : {0.5, 2.0}) {
    for (int k = 0; k < 20; k++) {
      CountGame game(100, 5);
      UCT uct(/*N=*/10, /*C=*/10.0);
      uct.setEpsilonPlayout(temperature);
      uct.uctRandom.srand(static_cast<uint32_t>(1000 + k));
      seat(game, uct);
      game.freeMove(game.getNewMove());
      const int pool = poolSize(game);
      // Reference: subtract 1/5 per move in list order (+5 .. +1) until below -0.000001.
      mt_random copy = uct.uctRandom;
      double r = copy.rand_double();
      int index = 4;
      for (int i = 0; i < 5; i++) {
        r -= 1.0 / 5.0;
        if (r < -0.000001) {
          index = i;
          break;
        }
      }
      _Move* m = uct.GibbsSample(&game);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(static_cast<CountMove*>(m)->amount, 5 - index);
      EXPECT_EQ(m->nextMove, nullptr);
      EXPECT_EQ(poolSize(game), pool);
      for (_Move* p = game.movePool; p != nullptr; p = p->nextMove) ASSERT_NE(p, m);
      delete m;
    }
  }
}

TEST_F(UCTTest, GibbsPlayoutsRunToTheEnd) {
  RecordingGame game(10, 3);
  UCT uct(/*N=*/10, /*C=*/10.0);
  uct.setEpsilonPlayout(1.0);
  uct.useGibbs = true;
  seat(game, uct);
  uct.searchPlayer = p0;
  returnValue* r = uct.DoRandomPlayout(&game);
  int sum = 0;
  for (int a : game.amounts) sum += a;
  EXPECT_GE(sum, 10);
  EXPECT_LT(sum - game.amounts.back(), 10);
  EXPECT_EQ(game.randomMoveCalls, 0);
  EXPECT_EQ(game.counter, 0);
  delete r;
}

// ---- configuration, naming, copies ----

TEST_F(UCTTest, NameTable) {
  ScriptModule module;
  struct Case {
    UCT uct;
    double epsilon;
    long nodeLimit;  // < 0: not set
    bool withModule;
    const char* expected;
  };
  Case cases[] = {
      {UCT(-1, 100.0), 0.0, 1000000, false, "UCT_N-e1000000_C-100_e-0"},
      {UCT(-1, 100.0), 0.0, -1, false, "UCT_N-e4294967295_C-100_e-0"},
      {UCT(200, 2, 0.5, 0.25), 0.0, -1, false, "UCT_N-200_S-2_C1-0.5_C2-0.25_e-0"},
      {UCT(200, 0.5, 0.5), 0.0, -1, false, "UCT_N-200_C-0.5_e-0"},
      {UCT(200, 0.5, 0.25), 0.0, -1, false, "UCT_N-200_S--1_C1-0.5_C2-0.25_e-0"},
      {UCT(-1, 100.0), 0.1, 1000000, false, "UCT_N-e1000000_C-100_e-0.1"},
      {UCT(7, 0.00001), -1.0, -1, false, "UCT_N-7_C-1e-05_e--1"},
      {UCT(7, 1234567.0), 0.0, -1, false, "UCT_N-7_C-1.23457e+06_e-0"},
      {UCT("label", 3, 2.5), 0.25, -1, true, "UCT_N-3_C-2.5_PM-script_e-0.25"},
  };
  for (Case& c : cases) {
    c.uct.setEpsilonPlayout(c.epsilon);
    if (c.nodeLimit >= 0) c.uct.setSearchNodeLimit(static_cast<unsigned long>(c.nodeLimit));
    if (c.withModule) c.uct.setPlayoutModule(&module);
    EXPECT_STREQ(c.uct.getName(), c.expected);
  }
}

TEST_F(UCTTest, ConstructorsSetLabelsAndSettings) {
  struct Case {
    UCT uct;
    int n, s;
    double c1, c2;
    const char* label;
  };
  const std::string longText(100, 'x');
  char big[512];
  snprintf(big, sizeof big, "UCT_N--2147483647_C-%1.3f", 1e70);
  Case cases[] = {
      {UCT(-1, 100.0), -1, -1, 100.0, 100.0, "UCT_N--1_C-100.000"},
      {UCT(200, 0.5, 0.25), 200, -1, 0.5, 0.25, "UCT_N-200_C1-0.500_C2-0.250"},
      {UCT(200, 2, 0.5, 0.25), 200, 2, 0.5, 0.25, "UCT_N-200_S-2_C1-0.500_C2-0.250"},
      {UCT("my label", 5, 1.5), 5, -1, 1.5, 1.5, "my label"},
      {UCT(longText.c_str(), 5, 1.5), 5, -1, 1.5, 1.5, ""},
      {UCT(-2147483647, 1e70), -2147483647, -1, 1e70, 1e70, ""},
  };
  const std::string expectedCut[] = {longText.substr(0, 64), std::string(big).substr(0, 64)};
  int cut = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.uct.numIterations, c.n);
    EXPECT_EQ(c.uct.switchIteration, c.s);
    EXPECT_EQ(c.uct.c1, c.c1);
    EXPECT_EQ(c.uct.c2, c.c2);
    EXPECT_EQ(c.uct.rootIndex, -1);
    EXPECT_EQ(c.uct.epsilon, 0.0);
    EXPECT_EQ(c.uct.playoutModule, nullptr);
    EXPECT_FALSE(c.uct.useGibbs);
    EXPECT_TRUE(c.uct.tree.empty());
    if (c.label[0] != '\0') {
      EXPECT_STREQ(c.uct.label, c.label);
    } else {
      EXPECT_EQ(std::string(c.uct.label), expectedCut[cut++]);
    }
  }
}

TEST_F(UCTTest, EpsilonMarksTheLabel) {
  UCT uct(/*N=*/-1, /*C=*/100.0);
  uct.setEpsilonPlayout(0.5);
  EXPECT_STREQ(uct.label, "uCT_N--1_C-100.000");
  EXPECT_EQ(uct.epsilon, 0.5);
  uct.setEpsilonPlayout(0.0);
  EXPECT_STREQ(uct.label, "UCT_N--1_C-100.000");
  uct.setEpsilonPlayout(-0.0000001);
  EXPECT_EQ(uct.label[0], 'u');
}

TEST_F(UCTTest, CopyAndCloneKeepSettingsAndTheRandomStream) {
  ScriptModule module;
  UCT uct(/*N=*/30, /*S=*/4, /*C1=*/0.5, /*C2=*/2.0);
  uct.setEpsilonPlayout(0.25);
  uct.setPlayoutModule(&module);
  uct.setSearchNodeLimit(777);
  uct.uctRandom.srand(42);
  uct.uctRandom.rand_long();
  uct.useGibbs = true;
  uct.currentIteration = 9;
  Algorithm* a = uct.clone();
  UCT* copy = dynamic_cast<UCT*>(a);
  ASSERT_NE(copy, nullptr);
  UCT direct(uct);
  for (UCT* c : {copy, &direct}) {
    EXPECT_STREQ(c->getName(), uct.getName());
    EXPECT_STREQ(c->label, uct.label);
    EXPECT_EQ(c->playoutModule, &module);
    EXPECT_EQ(c->numIterations, 30);
    EXPECT_EQ(c->switchIteration, 4);
    EXPECT_EQ(c->c1, 0.5);
    EXPECT_EQ(c->c2, 2.0);
    EXPECT_EQ(c->epsilon, 0.25);
    EXPECT_TRUE(c->useGibbs);
    EXPECT_EQ(c->currentIteration, 9);
    EXPECT_EQ(c->rootIndex, -1);
    EXPECT_EQ(c->nodeLimit, 777u);
  }
  for (int i = 0; i < 5; i++) {
    const uint32_t x = uct.uctRandom.rand_long();
    EXPECT_EQ(copy->uctRandom.rand_long(), x);
    EXPECT_EQ(direct.uctRandom.rand_long(), x);
  }
  delete a;
}

// Two constants: c2 where the searching player chooses, c1 where the opponent does; with a
// switch iteration, c1 up to it and c2 after it; c1 = -1: the mean child value.
TEST_F(UCTTest, ExplorationConstant) {
  CountGame game(100, 2);
  UCT uct(/*N=*/10, /*C1=*/1.5, /*C2=*/2.5);
  seat(game, uct);
  uct.searchPlayer = p0;
  uct.StartTree(&game);
  uct.ExpandChildren(&game, 0);
  // Counter 0, seat 0 to move: the previous player is seat 1.
  EXPECT_EQ(uct.GetC(&game, 0, 1), 2.5);
  uct.searchPlayer = p1;
  EXPECT_EQ(uct.GetC(&game, 0, 1), 1.5);

  uct.switchIteration = 3;
  uct.currentIteration = 3;
  EXPECT_EQ(uct.GetC(&game, 0, 1), 1.5);
  uct.currentIteration = 4;
  EXPECT_EQ(uct.GetC(&game, 0, 1), 2.5);

  // The mean over all children, those without nodes counting 0.
  uct.c1 = -1.0;
  rootChild(uct, game, 2).value = -30.0;
  EXPECT_DOUBLE_EQ(uct.GetC(&game, 0, 1), 15.0);
  rootChild(uct, game, 1).value = 10.0;
  EXPECT_DOUBLE_EQ(uct.GetC(&game, 0, 1), 10.0);

  // The selection value of a place: unvisited 100 C + 100, else mean + C sqrt(ln(parent) /
  // visits).
  uct.c1 = uct.c2 = 3.0;
  uct.tree[0].visits = 8;
  rootChild(uct, game, 2).visits = 2;
  EXPECT_DOUBLE_EQ(uct.GetUCTVal(&game, 0, 0), -30.0 + 3.0 * std::sqrt(std::log(8.0) / 2.0));
  EXPECT_DOUBLE_EQ(uct.GetUCTVal(&game, 0, 1), 400.0);
  uct.FreeTree(&game);
}

// ---- analysis and statistics ----

TEST_F(UCTTest, AnalyzeListsEveryMoveLastGeneratedFirst) {
  CountGame game(100, 3);
  UCT uct(/*N=*/3, /*C=*/10.0);
  ScriptModule module;
  module.script = {{5, 0}, {7, 0}, {9, 0}};
  uct.setPlayoutModule(&module);
  seat(game, uct);
  game.freeMove(game.getNewMove());
  const int pool = poolSize(game);
  // iterationSearchLimit is still -1: the root is expanded in iteration 0.
  returnValue* r = uct.Analyze(&game, p0);
  const int amounts[] = {1, 2, 3};
  const double values[] = {9, 7, 5};
  int i = 0;
  for (returnValue* v = r; v != nullptr; v = v->nextValue, i++) {
    ASSERT_LT(i, 3);
    ASSERT_NE(v->moves, nullptr);
    EXPECT_EQ(static_cast<CountMove*>(v->moves)->amount, amounts[i]);
    EXPECT_DOUBLE_EQ(v->getValue(0), values[i]);
  }
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(uct.tree.empty());
  EXPECT_EQ(poolSize(game), pool);
  delete r;
}

TEST_F(UCTTest, AnalyzeReturnsNullWithoutIterationsOrBudget) {
  {
    CountGame game(100, 3);
    UCT uct(/*N=*/-1, /*C=*/10.0);
    seat(game, uct);
    EXPECT_EQ(uct.Analyze(&game, p0), nullptr);
    EXPECT_TRUE(uct.tree.empty());
  }
  {
    CountGame game(100, 3);
    UCT uct(/*N=*/20, /*C=*/10.0);
    uct.setSearchNodeLimit(5);
    seat(game, uct);
    delete uct.Play(&game, p0);
    EXPECT_GE(uct.nodesExpanded, 5u);
    EXPECT_EQ(uct.Analyze(&game, p0), nullptr);
    EXPECT_TRUE(uct.tree.empty());
  }
}

TEST_F(UCTTest, PrintTreeStats) {
  UCT uct(/*N=*/10, /*C=*/10.0);
  volatile double zero = 0.0;
  char nan[64];
  snprintf(nan, sizeof nan, "%f", zero / zero);
  EXPECT_EQ(printStats(uct), std::string("0 nodes in UCT tree\ndepth\tcount\nAverage depth = ") +
                                 nan + "\nPrinciple variation:\n");

  CountGame game(100, 3);
  seat(game, uct);
  uct.StartTree(&game);
  uct.ExpandChildren(&game, 0);
  rootChild(uct, game, 2).value = 5.0;
  rootChild(uct, game, 2).visits = 4;
  const std::string out = printStats(uct);
  const std::string head =
      "4 nodes in UCT tree\ndepth\tcount\n0\t1\n1\t3\nAverage depth = 0.750000\n"
      "Principle variation:\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  const std::string pv = out.substr(head.size());
  EXPECT_NE(pv.find("+2"), std::string::npos) << pv;
  EXPECT_EQ(pv.find("+3"), std::string::npos) << pv;
  uct.FreeTree(&game);
}

TEST_F(UCTTest, EachSearchAppendsOneNodeLogLine) {
  RecordingGame game(4, 2);
  UCT uct(/*N=*/5, /*C=*/10.0);
  uct.setEpsilonPlayout(-1.0);
  seat(game, uct);
  delete uct.Play(&game, p0);
  delete uct.Play(&game, p0);
  const std::string line = "UCT_N-5_C-10_e--1\t5\t11\n";
  EXPECT_EQ(fileText("nodes.out"), line + line);
}

// ---- Breakthrough ----

// Seat 0 to move with one piece on b7 (square 49) or a7 (48) and nothing in its way; the
// rest of the position is a few pieces on each side.
void setUpWinInOne(BreakthroughGameState& s, int runner, const std::vector<int>& blockers) {
  setPosition(s, {1, 2, 3, 4, 5, 6, 10, 11, runner}, blockers, 0);
}

TEST_F(UCTTest, BreakthroughWinInOne) {
  struct Case {
    int runner;
    std::vector<int> blockers;
    std::vector<int> winningTargets;
  };
  const Case cases[] = {
      // a7: a8 is blocked, b8 is free: the only winning move is 48 -> 57.
      {48, {56, 58, 40, 42, 33}, {57}},
      // b7: a8 and c8 held by seat 1 (captures win too), b8 blocked.
      {49, {56, 57, 58, 44, 45}, {56, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runner);
    BreakthroughGameState s;
    UCT uct(/*N=*/-1, /*C=*/100.0);
    uct.setEpsilonPlayout(0.0);
    uct.setSearchNodeLimit(20000);
    s.addPlayer(new BreakthroughPlayer(&uct));
    s.addPlayer(new BreakthroughPlayer(&uct));
    s.Reset(0);
    setUpWinInOne(s, c.runner, c.blockers);
    srandom(7);
    returnValue* r = uct.Play(&s, s.getPlayer(0));
    ASSERT_NE(r->moves, nullptr);
    const BreakthroughMove* m = static_cast<BreakthroughMove*>(r->moves);
    EXPECT_EQ(m->from, c.runner);
    EXPECT_NE(std::find(c.winningTargets.begin(), c.winningTargets.end(), m->to),
              c.winningTargets.end())
        << m->to;
    EXPECT_DOUBLE_EQ(r->getValue(0), 100.0);  // every visit of it wins
    EXPECT_FALSE(s.Done());
    EXPECT_EQ(s.turn, 0);
    delete r;
  }
}

// The search at every SIMD level on offer chooses as the plain scalar one does, with the same
// value to the bit and the same counts.
// What a Breakthrough search gives: its move, its value, the moves it applied and its
// iterations, for searches that must agree to the bit.
struct SearchOutcome {
  int from, to;
  double value;
  uint64_t nodes;
  int iterations;
};

// uct's search, with both seats on it, of the position after moves, random() seeded with seed.
SearchOutcome searchAfter(UCT& uct, const std::vector<std::string>& moves, unsigned seed) {
  BreakthroughGameState s;
  s.addPlayer(new BreakthroughPlayer(&uct));
  s.addPlayer(new BreakthroughPlayer(&uct));
  s.Reset(0);
  std::string bad;
  EXPECT_TRUE(apply_move_texts(s, moves, bad)) << bad;
  srandom(seed);
  returnValue* r = uct.Play(&s, s.getNextPlayer());
  const BreakthroughMove* m = static_cast<BreakthroughMove*>(r->moves);
  const SearchOutcome out{m->from, m->to, r->getValue(0), uct.nodesExpanded,
                          uct.iterationSearchLimit};
  delete r;
  return out;
}

void expectSameSearch(const SearchOutcome& a, const SearchOutcome& b) {
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.to, b.to);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.iterations, b.iterations);
}

TEST_F(UCTTest, BreakthroughSearchIsTheSameAtEverySimdLevel) {
  auto search = [](Simd level) {
    EXPECT_TRUE(useSimd(level));
    UCT uct(/*N=*/-1, /*C=*/100.0);
    uct.setSearchNodeLimit(300000);
    return searchAfter(uct, {"d2d3", "e7e6", "e2e3", "d7d6", "d3d4", "e6e5"}, 5);
  };
  const Simd widest = simd();
  const SearchOutcome reference = search(Simd::kScalar);
  for (Simd level : {Simd::kSse2, Simd::kAvx2}) {
    if (!useSimd(level)) continue;
    SCOPED_TRACE(static_cast<int>(level));
    expectSameSearch(search(level), reference);
  }
  useSimd(widest);
}

// After many iterations on a real game, whose blocks grow, move and split: every node of the
// tree sits in exactly one place of the store, keeps the code of its move in its parent's
// position, and the store holds little besides the tree's nodes.
TEST_F(UCTTest, StoreHoldsEachNodeOnceWithItsMove) {
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{}, {"d2d3", "e7e6", "e2e3", "d7d6", "d3d4", "e6e5"}}) {
    BreakthroughGameState game;
    UCT uct(/*N=*/-1, /*C=*/100.0);
    game.addPlayer(new BreakthroughPlayer(&uct));
    game.addPlayer(new BreakthroughPlayer(&uct));
    game.Reset(0);
    std::string bad;
    ASSERT_TRUE(apply_move_texts(game, line, bad)) << bad;
    ManualSearch search(uct, game, game.getNextPlayer());
    for (int i = 0; i < 30000; i++) search.iterate();

    std::vector<char> seen(uct.tree.size(), 0);
    size_t nodes = 1;
    std::function<void(int)> walk = [&](int n) {
      const UCTNode& node = uct.tree[static_cast<size_t>(n)];
      for (int c = 0; c < node.childNodes; c++) {
        const int child = node.children + c;
        ASSERT_GE(child, 0);
        ASSERT_LT(static_cast<size_t>(child), seen.size());
        ASSERT_EQ(seen[static_cast<size_t>(child)], 0) << "two nodes share place " << child;
        seen[static_cast<size_t>(child)] = 1;
        nodes++;
        const MoveCode code = uct.tree[static_cast<size_t>(child)].code;
        ASSERT_EQ(code, game.getMoveCode(c)) << "node " << child;
        _Move* m = game.getMoveFromCode(code);
        game.ApplyMove(m);
        walk(child);
        game.UndoMove(m);
        game.freeMove(m);
      }
    };
    walk(uct.rootIndex);
    EXPECT_GT(nodes, 30000u);
    EXPECT_LE(uct.tree.size(), nodes + nodes / 4 + 64) << nodes << " nodes";
  }
}

// Making the store and the tables ready ahead changes nothing a search gives, also for a
// search whose visit counts outgrow what was made ready, and leaves no node behind.
TEST_F(UCTTest, PreparedSearchGivesWhatAnUnpreparedOneGives) {
  auto search = [](bool prepare, unsigned long prepared, unsigned long limit) {
    UCT uct(/*N=*/-1, /*C=*/100.0);
    uct.setSearchNodeLimit(prepared);
    if (prepare) uct.Prepare();
    EXPECT_TRUE(uct.tree.empty());
    EXPECT_EQ(uct.treeSize(), 0);
    uct.setSearchNodeLimit(limit);
    return searchAfter(uct, {"d2d3", "e7e6", "e2e3", "d7d6"}, 9);
  };
  const struct { unsigned long prepared, limit; } cases[] = {{200000, 200000}, {1000, 200000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prepared);
    expectSameSearch(search(true, c.prepared, c.limit), search(false, c.limit, c.limit));
  }
}

// A Breakthrough player that lets the search value each finished game once, or not.
class FinalsPlayer : public BreakthroughPlayer {
 public:
  FinalsPlayer(Algorithm* a, bool fixedValues) : BreakthroughPlayer(a), fixed(fixedValues) {}
  bool fixedFinalValues() const override { return fixed; }
  bool fixed;
};

// Each side has a runner a step from its far row (b7, h2), so both win somewhere in the tree.
void setUpRunners(BreakthroughGameState& s, int turn) {
  setPosition(s, {1, 2, 3, 4, 5, 6, 10, 11, 49}, {56, 57, 58, 44, 45, 52, 54, 15}, turn);
}

// What a search (Play with a node limit) and an analysis (Analyze, a value per root child)
// give on a state of type State set up by setUp, random() seeded alike. The players let the
// search value finished games once where fixedFinals; the searching one evaluates another
// position (the opening) where elsewhere. Neither leaves a move of the pool behind.
struct Searched {
  SearchOutcome play;
  std::vector<double> rootValues;
};

template <class State>
Searched searchAndAnalyze(const std::function<void(BreakthroughGameState&)>& setUp,
                          bool fixedFinals = true, bool elsewhere = false) {
  Searched out;
  for (bool analyze : {false, true}) {
    State s;
    BreakthroughGameState other;
    setup_opening(other);
    UCT uct(/*N=*/analyze ? 20000 : -1, /*C=*/100.0);
    uct.setSearchNodeLimit(200000);
    s.addPlayer(new FinalsPlayer(&uct, fixedFinals));
    s.addPlayer(new FinalsPlayer(&uct, fixedFinals));
    s.Reset(0);
    setUp(s);
    Player* player = s.getNextPlayer();
    if (elsewhere) player->setGameState(&other);
    // Room for the records of the longest descent and playout, so that the pool need not grow.
    std::vector<_Move*> taken;
    for (int i = 0; i < 300; i++) taken.push_back(s.getNewMove());
    for (_Move* m : taken) s.freeMove(m);
    const int pool = poolSize(s);
    srandom(11);
    returnValue* r = analyze ? uct.Analyze(&s, player) : uct.Play(&s, player);
    if (analyze) {
      for (returnValue* v = r; v != nullptr; v = v->nextValue) {
        out.rootValues.push_back(v->getValue(0));
      }
    } else {
      const BreakthroughMove* m = static_cast<BreakthroughMove*>(r->moves);
      out.play = {m->from, m->to, r->getValue(0), uct.nodesExpanded, uct.iterationSearchLimit};
    }
    delete r;
    EXPECT_EQ(poolSize(s), pool);
  }
  return out;
}

void expectSameSearched(const Searched& a, const Searched& b) {
  expectSameSearch(a.play, b.play);
  EXPECT_FALSE(a.rootValues.empty());
  EXPECT_EQ(a.rootValues, b.rootValues);
}

// Valuing each finished game once changes nothing a search gives: not the move, the counts or
// any root child's value. Nor does a player that claims fixed values while it evaluates a
// position other than the searched one (there its values are draws of random()).
TEST_F(UCTTest, FinishedGamesValuedOnceGiveTheSameSearch) {
  const struct {
    const char* name;
    int turn;
    bool elsewhere;
  } cases[] = {
      {"seat 0 to move", 0, false},
      {"seat 1 to move", 1, false},
      {"the player on another position", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto setUp = [&](BreakthroughGameState& s) { setUpRunners(s, c.turn); };
    expectSameSearched(searchAndAnalyze<BreakthroughGameState>(setUp, true, c.elsewhere),
                       searchAndAnalyze<BreakthroughGameState>(setUp, false, c.elsewhere));
  }
}

// Putting the root's position back at once after each iteration, instead of taking back each
// move of the descent, changes nothing a search or an analysis gives.
TEST_F(UCTTest, RestoredRootPositionGivesTheSameSearch) {
  const struct {
    const char* name;
    std::function<void(BreakthroughGameState&)> setUp;
  } cases[] = {
      {"after four opening moves",
       [](BreakthroughGameState& s) {
         std::string bad;
         EXPECT_TRUE(apply_move_texts(s, {"d2d3", "e7e6", "e2e3", "d7d6"}, bad)) << bad;
       }},
      {"both sides a step from winning", [](BreakthroughGameState& s) { setUpRunners(s, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectSameSearched(searchAndAnalyze<BreakthroughGameState>(c.setUp),
                       searchAndAnalyze<RecordedState>(c.setUp));
  }
}

TEST_F(UCTTest, BreakthroughSingleLegalMoveIsSearchedAndReturned) {
  BreakthroughGameState s;
  UCT uct(/*N=*/-1, /*C=*/100.0);
  uct.setSearchNodeLimit(3000);
  s.addPlayer(new BreakthroughPlayer(&uct));
  s.addPlayer(new BreakthroughPlayer(&uct));
  s.Reset(0);
  // A lone seat 0 piece on h2, with h3 and g3 held by seat 1, can only capture on g3.
  setPosition(s, {15}, {23, 22, 60}, 0);  // h2; h3, g3, e8
  _Move* list = s.getMoves();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->nextMove, nullptr);  // one legal move: h2 -> g3
  const int to = static_cast<BreakthroughMove*>(list)->to;
  s.freeMove(list);
  srandom(3);
  returnValue* r = uct.Play(&s, s.getPlayer(0));
  ASSERT_NE(r->moves, nullptr);
  EXPECT_EQ(static_cast<BreakthroughMove*>(r->moves)->to, to);
  EXPECT_GE(uct.nodesExpanded, 3000u);
  delete r;
}

}  // namespace

// The templated solver search on tiny games whose answers are known by hand: proofs on a take-
// away game, implicit minimax values on a scripted tree, virtual-loss bookkeeping, kept
// subtrees and the move budget.
#include "algorithms/SolverMCTS.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Take one or two stones; whoever takes the last stone wins. The side to move loses exactly
// when the pile is a multiple of three (take what leaves a multiple of three otherwise).
struct Nim {
  struct Move {
    int take = 0;
  };
  static constexpr int kMaxMoves = 2;

  int stones = 0;
  int turn = 0;
  uint32_t random = 1;

  int toMove() const { return turn; }
  int winner() const { return stones == 0 ? 1 - turn : -1; }
  int moves(Move* out) {
    int n = 0;
    for (int take = 1; take <= 2 && take <= stones; take++) out[n++].take = take;
    return n;
  }
  void apply(const Move& m) {
    stones -= m.take;
    turn ^= 1;
  }
  void undo(const Move& m) {
    stones += m.take;
    turn ^= 1;
  }
  double evaluate() { return 0.5; }
  double playout(int, uint64_t& applied) {
    const int side = turn, start = stones;
    while (stones > 0) {
      random = random * 1103515245u + 12345u;
      const int take = stones >= 2 && ((random >> 16) & 1) ? 2 : 1;
      stones -= take;
      turn ^= 1;
      applied++;
    }
    const bool won = turn != side;
    stones = start;
    turn = side;
    return won ? 1.0 : 0.0;
  }
  bool samePosition(const Nim& o) const { return stones == o.stones && turn == o.turn; }
  void seed(uint32_t s) { random = s; }
};

// A scripted tree: node 0 is the root, children[n] lists node n's children, value[n] is the
// evaluation of node n for its side to move. No node ends the game.
struct Scripted {
  struct Move {
    int to = 0;
  };
  static constexpr int kMaxMoves = 2;
  static const std::vector<std::vector<int>> children;
  static const std::vector<double> value;

  std::vector<int> path{0};

  int node() const { return path.back(); }
  int toMove() const { return static_cast<int>(path.size() - 1) % 2; }
  int winner() const { return -1; }
  int moves(Move* out) {
    int n = 0;
    for (int c : children[static_cast<size_t>(node())]) out[n++].to = c;
    return n;
  }
  void apply(const Move& m) { path.push_back(m.to); }
  void undo(const Move&) { path.pop_back(); }
  double evaluate() { return value[static_cast<size_t>(node())]; }
  double playout(int, uint64_t&) { return evaluate(); }
  bool samePosition(const Scripted& o) const { return path == o.path; }
  void seed(uint32_t) {}
};

// Node 0 has children 1 and 2; node 1 has 3 and 4; node 2 has 5 and 6.
// Nodes 3..6 have children 7..14 that never fit in the store.
const std::vector<std::vector<int>> Scripted::children = {
    {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {}, {}, {}, {}, {}, {}, {}, {}};
// For the side to move at each node (the root's side moves at 0, 3, 4, 5, 6).
const std::vector<double> Scripted::value = {0.5, 0.5, 0.5, 0.9, 0.2, 0.6, 0.7, 0.5,
                                             0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};

mcts::Settings solverSettings(uint64_t budget) {
  mcts::Settings s;
  s.solver = true;
  s.moveBudget = budget;
  s.maxNodes = 1u << 16;
  return s;
}

Nim pile(int stones) {
  Nim n;
  n.stones = stones;
  return n;
}

// Trees and their spares within a number of bytes: 32-byte nodes (a 16-bit move), two
// stores a tree. Expected by hand, e.g. 1 GiB over 64 trees: 2^30 / (2 * 32 * 64) = 2^18.
TEST(SolverMCTS, NodesWithinBytes) {
  ASSERT_EQ(sizeof(mcts::Node<uint16_t>), 32u);
  const struct {
    uint64_t bytes;
    int trees;
    uint32_t most, nodes;
  } cases[] = {
      {uint64_t{1} << 30, 64, 1u << 21, 1u << 18},
      {uint64_t{3} << 30, 64, 1u << 21, 786432},
      {uint64_t{1} << 40, 1, 1u << 21, 1u << 21},
      {uint64_t{1} << 40, 64, 1u << 21, 1u << 21},
      {100, 1, 1u << 21, 1},  // 100 / 64 rounds down to 1
      {0, 4, 1u << 21, 1},    // a tree has its root at least
      {uint64_t{1} << 30, 0, 1u << 21, 1u << 21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcts::nodes_within<uint16_t>(c.bytes, c.trees, c.most), c.nodes)
        << c.bytes << " bytes, " << c.trees << " trees";
  }
}

TEST(SolverMCTS, ProvesTakeAwayPositions) {
  for (int stones = 1; stones <= 14; stones++) {
    mcts::Search<Nim> search(solverSettings(/*budget=*/200000));
    const auto r = search.run(pile(stones), MoveDeadline());
    ASSERT_TRUE(r.found) << stones;
    if (stones % 3 != 0) {
      EXPECT_EQ(r.proof, mcts::kWin) << stones;
      // The only winning move leaves a multiple of three.
      EXPECT_EQ((stones - r.move.take) % 3, 0) << stones;
      // A proven win ends the search long before the budget.
      EXPECT_LT(search.stats().applied, 200000u) << stones;
    } else {
      EXPECT_EQ(r.proof, mcts::kLoss) << stones;
      // A proven loss is played out with the rest of the budget, searched without proofs.
      EXPECT_GE(search.stats().applied, 200000u) << stones;
    }
  }
}

TEST(SolverMCTS, ChildProofsAtTheRootMatchTheRule) {
  mcts::Search<Nim> search(solverSettings(200000));
  search.run(pile(10), MoveDeadline());
  const auto children = search.rootChildren();
  ASSERT_EQ(children.size(), 2u);
  // Taking one leaves 9 (lost for the opponent: a win); taking two leaves 8 (won for the
  // opponent), unless the search stopped before proving it.
  EXPECT_EQ(children[0].move.take, 1);
  EXPECT_EQ(children[0].proof, mcts::kWin);
  EXPECT_NE(children[1].proof, mcts::kWin);
}

TEST(SolverMCTS, WithoutTheSolverNothingIsProvenAndTheBudgetIsSpent) {
  mcts::Settings s = solverSettings(5000);
  s.solver = false;
  mcts::Search<Nim> search(s);
  const auto r = search.run(pile(10), MoveDeadline());
  EXPECT_EQ(r.proof, mcts::kUnproven);
  // The budget is checked between iterations; one iteration here applies at most 10 moves.
  EXPECT_GE(search.stats().applied, 5000u);
  EXPECT_LT(search.stats().applied, 5000u + 10u);
  // Playouts alone still favour the winning move.
  EXPECT_EQ(r.move.take, 1);
}

TEST(SolverMCTS, ImplicitMinimaxBacksUpTheEvaluation) {
  mcts::Settings s;
  s.minimaxWeight = 0.5;
  s.playoutPlies = 0;
  s.moveBudget = 400;
  s.maxNodes = 7;  // the root, its two children and their four: the leaves stay leaves
  mcts::Search<Scripted> search(s);
  search.run(Scripted{}, MoveDeadline());
  mcts::NodeStore<Scripted::Move>& nodes = search.tree().nodes();
  ASSERT_EQ(nodes.size(), 7u);
  // By hand, values for the mover into each node (1 - the evaluation for its side to move):
  // leaves 3..6: 0.1, 0.8, 0.4, 0.3. Node 1 = 1 - max(0.1, 0.8) = 0.2, node 2 = 1 - max(0.4,
  // 0.3) = 0.6, and the root 1 - max(0.2, 0.6) = 0.4.
  const uint32_t c1 = nodes[0].firstChild;
  EXPECT_FLOAT_EQ(nodes[c1].minimax.load(), 0.2f);
  EXPECT_FLOAT_EQ(nodes[c1 + 1].minimax.load(), 0.6f);
  EXPECT_FLOAT_EQ(nodes[0].minimax.load(), 0.4f);
  const uint32_t g1 = nodes[c1].firstChild, g2 = nodes[c1 + 1].firstChild;
  EXPECT_FLOAT_EQ(nodes[g1].minimax.load(), 0.1f);
  EXPECT_FLOAT_EQ(nodes[g1 + 1].minimax.load(), 0.8f);
  EXPECT_FLOAT_EQ(nodes[g2].minimax.load(), 0.4f);
  EXPECT_FLOAT_EQ(nodes[g2 + 1].minimax.load(), 0.3f);
  // Node 2 (minimax 0.6, and its playouts see 0.4 or 0.3 for the opponent) is the better move.
  const auto children = search.rootChildren();
  EXPECT_GT(children[1].visits, children[0].visits);
}

TEST(SolverMCTS, VirtualLossIsAddedOnTheWayDownAndTakenBackInTheBackup) {
  mcts::Settings s;
  s.moveBudget = 1;
  mcts::Search<Nim> search(s);
  search.run(pile(5), MoveDeadline());  // expands the root, one iteration
  mcts::Tree<Nim>& tree = search.tree();
  mcts::NodeStore<Nim::Move>& nodes = tree.nodes();
  const int32_t rootBefore = nodes[0].visits.load();

  mcts::Search<Nim>::Worker w(pile(5), /*seed=*/3, /*vl=*/3);
  uint64_t applied = 0;
  const double outcome = search.descend(tree, w, applied);
  ASSERT_GE(w.path.size(), 2u);
  EXPECT_EQ(nodes[0].visits.load(), rootBefore + 3);
  for (size_t i = 1; i < w.path.size(); i++) {
    // Each node entered carries the three in-flight visits and no reward yet.
    const auto& n = nodes[w.path[i]];
    EXPECT_GE(n.visits.load(), 3) << i;
  }
  std::vector<int32_t> during;
  std::vector<int64_t> rewards;
  for (uint32_t i : w.path) {
    during.push_back(nodes[i].visits.load());
    rewards.push_back(nodes[i].reward.load());
  }
  search.backup(tree, w, outcome);
  double r = outcome;
  for (size_t i = w.path.size(); i-- > 0;) {
    const auto& n = nodes[w.path[i]];
    EXPECT_EQ(n.visits.load(), during[i] - 2) << i;  // 3 in flight became 1 visit
    EXPECT_EQ(n.reward.load() - rewards[i], static_cast<int64_t>(r * mcts::Node<Nim::Move>::kOne));
    r = 1.0 - r;
  }
  EXPECT_TRUE(w.game.samePosition(pile(5)));  // the moves of the path are undone
}

TEST(SolverMCTS, SharedTreeThreadsLeaveNoVirtualLossBehind) {
  for (bool rootParallel : {false, true}) {
    mcts::Settings s;
    s.threads = 4;
    s.rootParallel = rootParallel;
    s.virtualLoss = 5;
    s.moveBudget = 40000;
    mcts::Search<Nim> search(s);
    const auto r = search.run(pile(40), MoveDeadline());
    ASSERT_TRUE(r.found);
    // Every iteration passes through one child of the root of its tree, and nothing else
    // counts there: the children's visits add up to the iterations exactly.
    int64_t childVisits = 0;
    for (const auto& c : search.rootChildren()) childVisits += c.visits;
    EXPECT_EQ(childVisits, static_cast<int64_t>(search.stats().iterations)) << rootParallel;
    // Below the root no node holds fewer visits than its children together.
    mcts::NodeStore<Nim::Move>& nodes = search.tree().nodes();
    for (uint32_t i = 1; i < nodes.size(); i++) {
      if (nodes[i].expansion.load() != 2) continue;
      int32_t below = 0;
      for (uint32_t k = 0; k < nodes[i].numChildren; k++) {
        below += nodes[nodes[i].firstChild + k].visits.load();
      }
      EXPECT_GE(nodes[i].visits.load(), below) << i;
    }
  }
}

TEST(SolverMCTS, OneThreadCountsEachVisitOnce) {
  mcts::Settings s;
  s.moveBudget = 20000;
  mcts::Search<Nim> search(s);
  search.run(pile(40), MoveDeadline());
  // A node is expanded the first time a descent enters it, and the descent goes on into one
  // of its children; only the child chosen right after its parent's expansion ends an
  // iteration itself, with a playout. So each node holds its children's visits, plus one at
  // most.
  mcts::NodeStore<Nim::Move>& nodes = search.tree().nodes();
  EXPECT_EQ(nodes[0].visits.load(), static_cast<int32_t>(search.stats().iterations));
  for (uint32_t i = 0; i < nodes.size(); i++) {
    if (nodes[i].expansion.load() != 2) continue;
    int32_t below = 0;
    for (uint32_t k = 0; k < nodes[i].numChildren; k++) {
      below += nodes[nodes[i].firstChild + k].visits.load();
    }
    const int32_t own = nodes[i].visits.load() - below;
    EXPECT_TRUE(own == 0 || own == 1) << i << ": " << own;
  }
}

TEST(SolverMCTS, KeepsTheSubtreeOfTheMovesPlayed) {
  mcts::Settings s;
  s.reuse = true;
  s.moveBudget = 20000;
  mcts::Search<Nim> search(s);
  search.run(pile(30), MoveDeadline());
  EXPECT_FALSE(search.stats().reused);
  // The node of "take 1, then take 2" before the next search.
  mcts::NodeStore<Nim::Move>& nodes = search.tree().nodes();
  const auto& one = nodes[nodes[0].firstChild];
  ASSERT_EQ(one.move.take, 1);
  ASSERT_EQ(one.expansion.load(), 2);
  const auto& two = nodes[one.firstChild + 1];
  ASSERT_EQ(two.move.take, 2);
  const int32_t kept = two.visits.load();
  ASSERT_GT(kept, 0);

  mcts::Search<Nim>& again = search;
  Nim next = pile(27);  // 30 - 1 - 2, the same side to move
  // A one-move budget: the search itself adds at most one visit.
  again.setMoveBudget(1);
  again.run(next, MoveDeadline());
  EXPECT_TRUE(again.stats().reused);
  EXPECT_GE(again.tree().nodes()[0].visits.load(), kept);
  EXPECT_LE(again.tree().nodes()[0].visits.load(), kept + 1);

  // A position not two moves below the old root starts afresh.
  again.run(pile(11), MoveDeadline());
  EXPECT_FALSE(again.stats().reused);
}

TEST(SolverMCTS, AnExpiredDeadlineStillGivesAMove) {
  mcts::Settings s;
  s.moveBudget = 0;
  mcts::Search<Nim> search(s);
  const MoveDeadline past(SearchClock::now() - std::chrono::seconds(1),
                          std::chrono::milliseconds(1), std::chrono::microseconds(0));
  const auto r = search.run(pile(7), past);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(search.stats().iterations, 0u);
}

}  // namespace

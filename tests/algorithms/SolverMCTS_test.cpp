// The templated solver search on tiny games whose answers are known by hand: proofs on a take-
// away game, implicit minimax values on a scripted tree, virtual-loss bookkeeping, kept
// subtrees and the move budget; and on a random game tree, the backups that look only at what
// changed against a full recount, and a tree that fills or whose counts grow large.
#include "algorithms/SolverMCTS.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/take_away.h"

namespace {

// Take one or two stones (the side to move loses on a multiple of three).
using Nim = TakeAway<2>;
using NimSearch = mcts::Search<Nim, TakeAwayKnowledge<2>>;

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
  bool samePosition(const Scripted& o) const { return path == o.path; }
};

// The script's values, also where a playout starts.
struct ScriptedKnowledge {
  double evaluate(const Scripted& g) const {
    return Scripted::value[static_cast<size_t>(g.node())];
  }
  double playout(Scripted& g, int, uint64_t&) const { return evaluate(g); }
  void seed(uint32_t) {}
};

// Node 0 has children 1 and 2; node 1 has 3 and 4; node 2 has 5 and 6.
// Nodes 3..6 have children 7..14 that never fit in the store.
const std::vector<std::vector<int>> Scripted::children = {
    {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {}, {}, {}, {}, {}, {}, {}, {}};
// For the side to move at each node (the root's side moves at 0, 3, 4, 5, 6).
const std::vector<double> Scripted::value = {0.5, 0.5, 0.5, 0.9, 0.2, 0.6, 0.7, 0.5,
                                             0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};

// A game tree drawn from a hash of the moves so far: 2 to 4 moves a position, an evaluation,
// and a winner drawn at depth 30, so that proofs, minimax values and playouts all take part.
struct RandomTree {
  struct Move {
    int index = 0;
  };
  static constexpr int kMaxMoves = 4;
  static constexpr int kDepth = 30;

  uint64_t key = 1;
  int depth = 0;
  uint64_t history[kDepth] = {};

  static uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  }
  int toMove() const { return depth % 2; }
  int winner() const { return depth >= kDepth ? static_cast<int>(mix(key) & 1) : -1; }
  int moves(Move* out) {
    const int n = 2 + static_cast<int>(mix(key ^ 0x55) % 3);
    for (int i = 0; i < n; i++) out[i].index = i;
    return n;
  }
  void apply(const Move& m) {
    history[depth++] = key;
    key = mix(key * 31 + static_cast<uint64_t>(m.index) + 1);
  }
  void undo(const Move&) { key = history[--depth]; }
  bool samePosition(const RandomTree& o) const { return key == o.key && depth == o.depth; }
};

// An evaluation drawn from the same hash, and playouts of random moves.
struct RandomTreeKnowledge {
  uint32_t random = 1;

  double evaluate(const RandomTree& g) const {
    return static_cast<double>(RandomTree::mix(g.key ^ 0xabc) % 1000) / 1000.0;
  }
  double playout(RandomTree& start, int plies, uint64_t& applied) {
    RandomTree g = start;
    for (int i = 0; g.winner() < 0 && (plies < 0 || i < plies); i++) {
      RandomTree::Move m[RandomTree::kMaxMoves];
      const int n = g.moves(m);
      random = random * 1103515245u + 12345u;
      g.apply(m[(random >> 16) % static_cast<uint32_t>(n)]);
      applied++;
    }
    const double v = g.winner() >= 0 ? (g.winner() == g.toMove() ? 1.0 : 0.0) : evaluate(g);
    return g.toMove() == start.toMove() ? v : 1.0 - v;
  }
  void seed(uint32_t s) { random = s; }
};
using RandomSearch = mcts::Search<RandomTree, RandomTreeKnowledge>;

// Every expanded node of the tree as a full recount would leave it: no child proven won for its
// mover under an unproven node, not all children proven lost, and (when the search backs
// them up) its minimax value the one its children give. A failure names the node.
template <class S>
void expectRecounted(S& search, bool minimax) {
  if (minimax) {
    EXPECT_EQ(search.staleMinimax(), 0u);
  }
  mcts::NodeStore<typename S::Move>& nodes = search.tree().nodes();
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    const auto& node = nodes[n];
    if (node.expansion.load() != 2 || node.numChildren == 0) continue;
    bool anyWon = false, allLost = true;
    for (uint32_t k = 0; k < node.numChildren; k++) {
      const auto& child = nodes[node.firstChild + k];
      anyWon = anyWon || child.proof.load() == mcts::kWin;
      allLost = allLost && child.proof.load() == mcts::kLoss;
      stack.push_back(node.firstChild + k);
    }
    if (node.proof.load() == mcts::kUnproven) {
      EXPECT_FALSE(anyWon) << n;
      EXPECT_FALSE(allLost) << n;
    }
  }
}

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

// Trees and their copies within a number of bytes: 24-byte nodes (a 16-bit move), two stores
// a tree. Expected by hand, e.g. 1 GiB over 64 trees: 2^30 / (2 * 24 * 64) = 349525.
TEST(SolverMCTS, NodesWithinBytes) {
  ASSERT_EQ(sizeof(mcts::Node<uint16_t>), 24u);
  const struct {
    uint64_t bytes;
    int trees;
    uint32_t most, nodes;
  } cases[] = {
      {uint64_t{1} << 30, 64, 1u << 28, 349525},
      {uint64_t{3} << 30, 64, 1u << 28, 1048576},
      {uint64_t{1} << 40, 1, 1u << 28, 1u << 28},
      {uint64_t{1} << 40, 64, 1u << 21, 1u << 21},
      {100, 1, 1u << 28, 2},  // 100 / 48 rounds down to 2
      {0, 4, 1u << 28, 1},    // a tree has its root at least
      {uint64_t{1} << 30, 0, 1u << 21, 1u << 21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcts::nodes_within<uint16_t>(c.bytes, c.trees, c.most), c.nodes)
        << c.bytes << " bytes, " << c.trees << " trees";
  }
}

TEST(SolverMCTS, ProvesTakeAwayPositions) {
  for (int stones = 1; stones <= 14; stones++) {
    NimSearch search(solverSettings(/*budget=*/200000));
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
  NimSearch search(solverSettings(200000));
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
  NimSearch search(s);
  const auto r = search.run(pile(10), MoveDeadline());
  EXPECT_EQ(r.proof, mcts::kUnproven);
  // The budget is checked between iterations; one iteration here applies at most 10 moves.
  EXPECT_GE(search.stats().applied, 5000u);
  EXPECT_LT(search.stats().applied, 5000u + 10u);
  // Playouts alone still favour the winning move.
  EXPECT_EQ(r.move.take, 1);
}

// Take-away of up to three stones, with priors that favour taking three, whatever the pile.
using TakeThree = TakeAway<3>;
struct Favoured : TakeAwayKnowledge<3> {
  void priors(const TakeThree&, const TakeThree::Move* moves, int n, float* out) const {
    for (int i = 0; i < n; i++)
      out[i] = moves[i].take == 3 ? 0.9f : 0.1f / static_cast<float>(n - 1);
  }
};
static_assert(mcts::HasPriors<Favoured, TakeThree>::value &&
              !mcts::HasPriors<TakeAwayKnowledge<2>, Nim>::value);
using FavouredSearch = mcts::Search<TakeThree, Favoured>;

// The priors are kept in the children and steer the first visits; as visits come in, the
// results take over, and a weight of 0 leaves the search as it is without them.
TEST(SolverMCTS, PriorsSteerTheFirstVisitsAndFade) {
  // With 9 stones taking one wins (8 is a multiple of four); taking three leaves 6, a win for
  // the opponent.
  TakeThree start;
  start.stones = 9;
  const auto visitsOf = [](FavouredSearch& search, int take) {
    for (const auto& c : search.rootChildren()) {
      if (c.move.take == take) return c.visits;
    }
    return -1;
  };
  const auto run = [&](double weight, uint64_t budget) {
    mcts::Settings s;
    s.priorWeight = weight;
    s.moveBudget = budget;
    s.maxNodes = 1u << 16;
    auto search = std::make_unique<FavouredSearch>(s, Favoured{}, /*seed=*/5);
    search->run(start, MoveDeadline());
    return search;
  };
  auto steered = run(5.0, 150);
  const auto& nodes = steered->tree().nodes();
  const auto& root = nodes[0];
  for (uint32_t k = 0; k < root.numChildren; k++) {
    const auto& child = nodes[root.firstChild + k];
    EXPECT_NEAR(child.prior / 65535.0, child.move.take == 3 ? 0.9 : 0.05, 1e-4);
  }
  auto plain = run(0.0, 150);
  EXPECT_GT(visitsOf(*steered, 3), visitsOf(*plain, 3) + 10);
  // Given time, the winning move gets the most visits all the same.
  auto longer = run(5.0, 200000);
  EXPECT_GT(visitsOf(*longer, 1), visitsOf(*longer, 3));
  EXPECT_GT(visitsOf(*longer, 1), visitsOf(*longer, 2));
  // Without a weight the priors change nothing: the same visits as knowledge that has none.
  mcts::Settings s;
  s.moveBudget = 5000;
  s.maxNodes = 1u << 16;
  FavouredSearch withPriors(s, Favoured{}, 3);
  mcts::Search<TakeThree, TakeAwayKnowledge<3>> without(s, {}, 3);
  withPriors.run(start, MoveDeadline());
  without.run(start, MoveDeadline());
  const auto a = withPriors.rootChildren(), b = without.rootChildren();
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); k++) EXPECT_EQ(a[k].visits, b[k].visits) << k;
}

TEST(SolverMCTS, ImplicitMinimaxBacksUpTheEvaluation) {
  mcts::Settings s;
  s.minimaxWeight = 0.5;
  s.playoutPlies = 0;
  // Two applied moves expand the root; each iteration then enters a child, expands it (two
  // moves) and enters a grandchild: the root, its two children and their four, no more.
  s.moveBudget = 10;
  mcts::Search<Scripted, ScriptedKnowledge> search(s);
  search.run(Scripted{}, MoveDeadline());
  mcts::NodeStore<Scripted::Move>& nodes = search.tree().nodes();
  ASSERT_EQ(nodes.size(), 7u);
  ASSERT_EQ(search.stats().iterations, 2u);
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
}

TEST(SolverMCTS, VirtualLossIsAddedOnTheWayDownAndTakenBackInTheBackup) {
  mcts::Settings s;
  s.moveBudget = 1;
  NimSearch search(s);
  search.run(pile(5), MoveDeadline());  // expands the root, one iteration
  mcts::Tree<Nim>& tree = search.tree();
  mcts::NodeStore<Nim::Move>& nodes = tree.nodes();
  const uint32_t rootBefore = nodes[0].visits();

  NimSearch::Worker w(pile(5), {}, /*seed=*/3, /*vl=*/3);
  uint64_t applied = 0;
  const double outcome = search.descend(tree, w, applied);
  ASSERT_GE(w.path.size(), 2u);
  EXPECT_EQ(nodes[0].visits(), rootBefore + 3);
  for (size_t i = 1; i < w.path.size(); i++) {
    // Each node entered carries the three in-flight visits and no reward yet.
    EXPECT_GE(nodes[w.path[i]].visits(), 3u) << i;
  }
  std::vector<uint32_t> during;
  std::vector<uint64_t> rewards;
  for (uint32_t i : w.path) {
    during.push_back(nodes[i].visits());
    rewards.push_back(mcts::Tally::reward(nodes[i].tally.load()));
  }
  search.backup(tree, w, outcome);
  double r = outcome;
  for (size_t i = w.path.size(); i-- > 0;) {
    const auto& n = nodes[w.path[i]];
    EXPECT_EQ(n.visits(), during[i] - 2) << i;  // 3 in flight became 1 visit
    EXPECT_EQ(mcts::Tally::reward(n.tally.load()) - rewards[i], mcts::Tally::units(r)) << i;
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
    NimSearch search(s);
    const auto r = search.run(pile(40), MoveDeadline());
    ASSERT_TRUE(r.found);
    // Every iteration passes through one child of the root of its tree, and nothing else
    // counts there: the children's visits add up to the iterations exactly.
    int64_t childVisits = 0;
    for (const auto& c : search.rootChildren()) childVisits += c.visits;
    EXPECT_EQ(childVisits, static_cast<int64_t>(search.stats().iterations)) << rootParallel;
    // Below the root no node holds fewer visits than its children together. The tree is
    // walked from its root: the threads' blocks hold slots that no node was ever built in.
    mcts::NodeStore<Nim::Move>& nodes = search.tree().nodes();
    std::vector<uint32_t> todo;
    for (uint32_t k = 0; k < nodes[0].numChildren; k++) todo.push_back(nodes[0].firstChild + k);
    while (!todo.empty()) {
      const uint32_t i = todo.back();
      todo.pop_back();
      if (nodes[i].expansion.load() != 2) continue;
      uint32_t below = 0;
      for (uint32_t k = 0; k < nodes[i].numChildren; k++) {
        below += nodes[nodes[i].firstChild + k].visits();
        todo.push_back(nodes[i].firstChild + k);
      }
      EXPECT_GE(nodes[i].visits(), below) << i;
    }
  }
}

TEST(SolverMCTS, OneThreadCountsEachVisitOnce) {
  mcts::Settings s;
  s.moveBudget = 20000;
  NimSearch search(s);
  search.run(pile(40), MoveDeadline());
  // A node is expanded the first time a descent enters it, and the descent goes on into one
  // of its children; only the child chosen right after its parent's expansion ends an
  // iteration itself, with a playout. So each node holds its children's visits, plus one at
  // most.
  mcts::NodeStore<Nim::Move>& nodes = search.tree().nodes();
  EXPECT_EQ(nodes[0].visits(), search.stats().iterations);
  for (uint32_t i = 0; i < nodes.size(); i++) {
    if (nodes[i].expansion.load() != 2) continue;
    int64_t below = 0;
    for (uint32_t k = 0; k < nodes[i].numChildren; k++) {
      below += nodes[nodes[i].firstChild + k].visits();
    }
    const int64_t own = nodes[i].visits() - below;
    EXPECT_TRUE(own == 0 || own == 1) << i << ": " << own;
  }
}

TEST(SolverMCTS, KeepsTheSubtreeOfTheMovesPlayed) {
  mcts::Settings s;
  s.reuse = true;
  s.moveBudget = 20000;
  NimSearch search(s);
  search.run(pile(30), MoveDeadline());
  EXPECT_FALSE(search.stats().reused);
  // The node of "take 1, then take 2" before the next search.
  mcts::NodeStore<Nim::Move>& nodes = search.tree().nodes();
  const auto& one = nodes[nodes[0].firstChild];
  ASSERT_EQ(one.move.take, 1);
  ASSERT_EQ(one.expansion.load(), 2);
  const auto& two = nodes[one.firstChild + 1];
  ASSERT_EQ(two.move.take, 2);
  const uint32_t kept = two.visits();
  ASSERT_GT(kept, 0u);

  NimSearch& again = search;
  Nim next = pile(27);  // 30 - 1 - 2, the same side to move
  // A one-move budget: the search itself adds at most one visit.
  again.setMoveBudget(1);
  again.run(next, MoveDeadline());
  EXPECT_TRUE(again.stats().reused);
  EXPECT_GE(again.tree().nodes()[0].visits(), kept);
  EXPECT_LE(again.tree().nodes()[0].visits(), kept + 1);

  // A position not two moves below the old root starts afresh.
  again.run(pile(11), MoveDeadline());
  EXPECT_FALSE(again.stats().reused);
}

TEST(SolverMCTS, AnExpiredDeadlineStillGivesAMove) {
  mcts::Settings s;
  s.moveBudget = 0;
  NimSearch search(s);
  const MoveDeadline past(SearchClock::now() - std::chrono::seconds(1),
                          std::chrono::milliseconds(1), std::chrono::microseconds(0));
  const auto r = search.run(pile(7), past);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(search.stats().iterations, 0u);
}

// One thread: after every search the backups, which look only at what changed in the child on
// the path, leave each node as a full recount would, also in the subtree kept from move to move.
TEST(SolverMCTS, BackupsOfWhatChangedMatchAFullRecount) {
  const struct {
    bool solver;
    double minimaxWeight;
    int playoutPlies;
  } cases[] = {{true, 0.4, 4}, {false, 0.4, 4}, {true, 0.0, -1}, {true, 0.8, 0}};
  for (const auto& c : cases) {
    mcts::Settings s;
    s.solver = c.solver;
    s.minimaxWeight = c.minimaxWeight;
    s.playoutPlies = c.playoutPlies;
    s.reuse = true;
    s.moveBudget = 30000;
    RandomSearch search(s, {}, /*seed=*/7);
    RandomTree game;
    for (int ply = 0; ply < 4 && game.winner() < 0; ply++) {
      SCOPED_TRACE(testing::Message()
                   << "solver " << c.solver << ", weight " << c.minimaxWeight << ", ply " << ply);
      const auto r = search.run(game, MoveDeadline());
      ASSERT_TRUE(r.found);
      expectRecounted(search, c.minimaxWeight > 0.0);
      game.apply(r.move);
    }
  }
}

// A tree far smaller than the search is pruned each time it fills, and the search goes on to
// spend its budget; the root's children keep every visit through the prunes. With one thread
// and with four on the shared tree, which stop together for each prune.
TEST(SolverMCTS, AFullTreeIsPrunedAndTheSearchGoesOn) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    mcts::Settings s;
    s.solver = true;
    s.minimaxWeight = 0.4;
    s.playoutPlies = 4;
    s.threads = threads;
    s.maxNodes = 4096;
    s.moveBudget = 300000;
    RandomSearch search(s, {}, /*seed=*/3);
    const auto r = search.run(RandomTree{}, MoveDeadline());
    ASSERT_TRUE(r.found);
    const mcts::Stats& stats = search.stats();
    EXPECT_GT(stats.prunes, 0u);
    ASSERT_EQ(search.tree().nodes()[0].proof.load(), mcts::kUnproven);
    EXPECT_GE(stats.applied, 300000u);
    EXPECT_LE(stats.nodes, search.tree().nodes().capacity());
    int64_t childVisits = 0;
    for (const auto& c : search.rootChildren()) childVisits += c.visits;
    EXPECT_EQ(childVisits, static_cast<int64_t>(stats.iterations));
    EXPECT_EQ(search.tree().nodes()[0].visits(), stats.iterations);
    if (threads == 1) {
      expectRecounted(search, true);
    }
  }
}

// Counts are halved whenever the root's visits reach halveAt, so that no count can overflow in a
// search of any length; the tree stays sound.
TEST(SolverMCTS, CountsAreHalvedBeforeTheyGrowTooLarge) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    mcts::Settings s;
    s.minimaxWeight = 0.4;
    s.playoutPlies = 4;
    s.threads = threads;
    s.halveAt = 2000;
    s.moveBudget = 200000;
    RandomSearch search(s, {}, /*seed=*/5);
    ASSERT_TRUE(search.run(RandomTree{}, MoveDeadline()).found);
    EXPECT_GT(search.stats().halvings, 0u);
    const uint32_t root = search.tree().nodes()[0].visits();
    EXPECT_LT(root, 2000u + static_cast<uint32_t>(threads));
    int64_t childVisits = 0;
    for (const auto& c : search.rootChildren()) {
      childVisits += c.visits;
      EXPECT_GE(c.value, 0.0);
      EXPECT_LE(c.value, 1.0);
    }
    // Halving rounds each count up, so the children may hold up to one visit each more than
    // the root, and the root at most one more than its children; more either way would be
    // visits added or lost.
    const auto children = static_cast<int64_t>(search.rootChildren().size());
    EXPECT_LE(childVisits, static_cast<int64_t>(root) + children);
    EXPECT_GE(childVisits, static_cast<int64_t>(root) - 1);
    if (threads == 1) {
      expectRecounted(search, true);
    }
  }
}

}  // namespace

// The solver search's class: its results, its threads' state and every member, each group under
// the header that defines it. Include algorithms/SolverMCTS.h, which brings the definitions; the
// game concept G and the knowledge concept K must meet are written there.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "algorithms/SolverPacing.h"
#include "algorithms/SolverTree.h"
#include "utils/TimeControl.h"

namespace mcts {

// Whether knowledge K gives move priors in positions of G.
template <class K, class G, class = void>
struct HasPriors : std::false_type {};
template <class K, class G>
struct HasPriors<K, G,
                 std::void_t<decltype(std::declval<const K&>().priors(
                     std::declval<const G&>(), static_cast<const typename G::Move*>(nullptr), 0,
                     static_cast<float*>(nullptr)))>> : std::true_type {};

// What a search found at the root.
template <class Move>
struct RootChild {
  Move move;
  int32_t visits;
  double value;  // mean outcome for the side to move at the root
  Proof proof;   // for the side to move at the root
};

template <class G, class K>
class Search {
 public:
  using Move = typename G::Move;
  using NodeT = Node<Move>;
  using Cursor = BlockCursor;
  static_assert(G::kMaxMoves <= 256, "a node's children must fit in the smallest block");

  struct Result {
    bool found = false;  // false only when the root position has no move
    Move move{};
    double value = 0.0;  // mean outcome of the move for the side to move
    Proof proof = kUnproven;
  };

  // Each thread of each search works with a copy of knowledge, seeded for that thread.
  explicit Search(const Settings& settings, const K& knowledge = K(), uint32_t seed = 1)
      : settings_(settings), knowledge_(knowledge), seed_(seed) {
    const int trees = settings_.rootParallel ? std::max(settings_.threads, 1) : 1;
    for (int i = 0; i < trees; i++) trees_.emplace_back(new Tree<G>(settings_.maxNodes));
  }

  const Settings& settings() const { return settings_; }
  const K& knowledge() const { return knowledge_; }
  void setMoveBudget(uint64_t moves) { settings_.moveBudget = moves; }
  const Stats& stats() const { return stats_; }
  Tree<G>& tree(int i = 0) { return *trees_[i]; }

  // SolverThreads.h.
  // Searches position until the move budget is spent, the deadline passes or the root is
  // proven, and returns the move to play: a proven win when there is one, else the most visited
  // move not proven lost; when every move is proven lost, the choice of a search without proofs
  // in what is left of the budget. The root is always expanded, so a position with a move always
  // gives one, whatever the deadline.
  // Needs a move budget or a deadline. With a pacer (on a game clock) the search may also stop
  // before the deadline, when the pacer says so (SolverPacing.h); the pacer is the caller's, aimed
  // beforehand.
  Result run(const G& position, const MoveDeadline& deadline, Pacer* pacer = nullptr);

  // SolverResult.h.
  // The root's children merged over the trees, in generation order; empty before a search.
  std::vector<RootChild<Move>> rootChildren() const;
  // The expanded, unproven nodes of tree i whose minimax value is not the one their children's
  // give, as a search leaves them: none with one thread; with several, the updates one thread's
  // backup lost to another's.
  uint32_t staleMinimax(int i = 0) const;

  // One thread's copy of the position and of the knowledge (whose playout generator it alone
  // draws from), its path down the tree and its block; a cache line of its own, since the
  // position is written on every move.
  struct alignas(64) Worker {
    Worker(const G& position, const K& from, uint32_t seed, int vl)
        : game(position), knowledge(from), virtualLoss(vl) {
      knowledge.seed(seed);
      path.reserve(256);
      played.reserve(256);
    }
    G game;
    K knowledge;
    int virtualLoss;
    std::vector<uint32_t> path;
    std::vector<Move> played;
    Cursor cursor;
    // Index in path of the node this descent expanded, if any, and its minimax value before.
    size_t expandedAt = 0;
    float expandedFrom = 0.0f;
    uint64_t iterations = 0;
    uint64_t collisions = 0;
  };

  // SolverSelect.h.
  // Step 1 of an iteration: descends from the root (whose position w.game holds) to a leaf,
  // adding virtual loss to each node entered and applying its move; expands the leaf when it
  // may. Returns the outcome for the player who moved into the last node of w.path, with
  // w.game at that node's position.
  double descend(Tree<G>& t, Worker& w, uint64_t& applied);
  // Step 2: backs outcome (for the mover into the last node of w.path) up the path with one
  // atomic add a node, which also takes back the virtual loss; then the proofs and minimax
  // values, each node looking only at what changed in its child on the path. Undoes the moves
  // of the path.
  void backup(Tree<G>& t, Worker& w, double outcome);

 private:
  // SolverThreads.h.
  // With a pacer (given to one thread only) it shows the pacer the root every kPaceEvery
  // iterations of its own, each standing for scale iterations of the search.
  void work(Tree<G>& t, Worker& w, const MoveDeadline& deadline, Pacer* pacer, uint64_t scale);
  // The root of t as the pacer sees it, after iterations of the search.
  RootProgress progress(const Tree<G>& t, uint64_t iterations) const;
  // The root of a new tree, or of a kept subtree that filled the store, gets its children.
  void expandRoot(Tree<G>& t, Worker& w);

  // SolverSelect.h.
  // The outcome for the mover into the position w.game holds, from a playout.
  double leafOutcome(Worker& w, uint64_t& applied);
  void enter(NodeStore<Move>& s, Worker& w, uint32_t c, uint64_t& applied);
  // Gives node n (claimed by this thread, position in w.game) its children, built in the
  // thread's block and linked once complete. False when n stays a leaf: no move (then it is
  // expanded with no children and proven won for its mover) or a full store (then it is
  // released as a leaf and a pause to prune the tree is asked for).
  bool expand(Tree<G>& t, uint32_t n, Worker& w, uint64_t& applied);
  // The child of expanded node n to descend into: a proven win at once; children proven lost
  // only when nothing else is left; else the highest UCB score, the earliest on ties.
  uint32_t select(NodeStore<Move>& s, uint32_t n) const;
  // The proof of node's child on the path is below (not kUnproven): a child proven won for its
  // mover proves node lost for its own mover, and a child proven lost proves node won when all
  // its siblings are lost too. Whether node was proven. The proofs are sequentially consistent:
  // of two threads that prove the last two siblings lost, one sees the other's proof.
  static bool updateProof(NodeStore<Move>& s, NodeT& node, int8_t below);
  // node's minimax value once one child's went from `from` to `to`: the child's when it is now
  // clearly the best, the best over all children when it was or may now be the best, else
  // unchanged.
  static float updateMinimax(NodeStore<Move>& s, NodeT& node, float from, float to);
  // 1 - (1 - x) need not give x back in floats.
  static constexpr float kSlack = 1e-6f;

  // SolverResult.h.
  // Every move is proven lost: a search without proofs for what is left of the budget picks
  // the move that gives an imperfect opponent the most chances, rather than any loss.
  Result resist(const G& position, const MoveDeadline& deadline, const Result& lost);
  Result choose() const;

  Settings settings_;
  K knowledge_;  // what each thread's copy is made from; never used to search
  uint32_t seed_;
  std::vector<std::unique_ptr<Tree<G>>> trees_;
  static constexpr uint64_t kAppliedBatch = 4096;
  static constexpr uint64_t kPaceEvery = 16;
  std::atomic<uint64_t> applied_{0};
  // Set once the pacer has stopped the search, for every thread.
  std::atomic<bool> paced_{false};
  Stats stats_;
};

}  // namespace mcts

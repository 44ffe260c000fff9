// Monte-Carlo tree search with a solver for two-player win/loss games: proven wins and losses
// backed up the tree, playouts that may stop early on an evaluation, implicit minimax backups of
// that evaluation, the subtree of the moves played kept for the next search, and a parallel
// search (one shared tree with virtual loss, or one tree per thread merged at the root).
//
// The game is a template parameter G, a value type with one copy per thread:
//   using Move = ...;                 trivially copyable
//   static constexpr int kMaxMoves;   bound on the number of legal moves
//   int toMove() const;               seat to move, 0 or 1; turns alternate
//   int winner() const;               the winning seat once the game is over, else -1
//   int moves(Move* out);             the legal moves while the game goes on; 0 means the side
//                                     to move has none and has lost
//   void apply(const Move&);          plays a legal move
//   void undo(const Move&);           takes back the last move applied
//   double evaluate();                a heuristic value in [0, 1] for the side to move, asked
//                                     only while the game goes on
//   double playout(int plies, uint64_t& applied);
//                                     plays the game's playout policy for at most plies moves
//                                     (to the end when plies < 0) and returns the outcome, or the
//                                     evaluation where it stopped, in [0, 1] for the side to move
//                                     at the start; adds the moves it applied to applied and
//                                     restores the position
//   bool samePosition(const G&) const;
//   void seed(uint32_t);              seeds the playout policy's randomness
#pragma once
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "algorithms/ucb.h"
#include "utils/TimeControl.h"

namespace mcts {

// A node's proof, for the player who made the move into it.
enum Proof : int8_t { kLoss = -1, kUnproven = 0, kWin = 1 };

struct Settings {
  // UCB exploration constant on values in [0, 1].
  double exploration = 0.5;
  // Prove wins and losses and back them up.
  bool solver = false;
  // Weight of the implicit minimax value of the evaluation in selection; 0 leaves it out.
  double minimaxWeight = 0.0;
  // Playout moves before the evaluation takes over; -1 plays every playout to the end.
  int playoutPlies = -1;
  // Keep the subtree of the moves played for the next search.
  bool reuse = false;
  int threads = 1;
  // With several threads: one tree per thread, merged at the root, instead of one shared tree.
  bool rootParallel = false;
  // Visits a thread adds to each node on its way down a shared tree, taken back in the backup.
  int virtualLoss = 3;
  // Applied moves per search over all threads, counting descent, expansion and playout moves;
  // 0 for none (then a deadline must bound the search). Whoever builds the search sets it.
  uint64_t moveBudget = 0;
  // Nodes per tree; once full, the tree grows no more and searches go on from its leaves.
  uint32_t maxNodes = 1u << 21;
};

// The nodes per tree, at most most, for which `trees` trees take at most bytes while each
// also holds the store its kept subtree is moved into (as large as the tree).
template <class Move>
uint32_t nodes_within(uint64_t bytes, int trees, uint32_t most);

struct Stats {
  uint64_t applied = 0;
  uint64_t iterations = 0;
  uint32_t nodes = 0;
  bool reused = false;
};

// Widest fields first, so that a small move makes a 32-byte node.
template <class Move>
struct Node {
  // Sum of the outcomes for the player who moved into the node, in units of 1 / kOne.
  std::atomic<int64_t> reward{0};
  // Completed visits plus virtual losses in flight.
  std::atomic<int32_t> visits{0};
  // Minimax value of the evaluation over the expanded subtree, for the mover into the node.
  std::atomic<float> minimax{0.5f};
  uint32_t firstChild = 0;
  uint16_t numChildren = 0;
  std::atomic<int8_t> proof{kUnproven};
  // 0: a leaf; 1: being expanded by one thread; 2: children in place.
  std::atomic<uint8_t> expansion{0};
  Move move{};

  static constexpr int64_t kOne = int64_t{1} << 20;
  double mean() const {
    const int32_t n = visits.load(std::memory_order_relaxed);
    return n > 0 ? static_cast<double>(reward.load(std::memory_order_relaxed)) /
                       static_cast<double>(kOne) / n
                 : 0.0;
  }
};

// Nodes in one block reserved up front (pages are touched only as nodes are used), children of
// one node consecutive.
template <class Move>
class NodeStore {
 public:
  using NodeT = Node<Move>;
  static constexpr uint32_t kFull = std::numeric_limits<uint32_t>::max();

  explicit NodeStore(uint32_t capacity)
      : nodes_(static_cast<NodeT*>(std::malloc(sizeof(NodeT) * std::max<uint32_t>(capacity, 1)))),
        capacity_(std::max<uint32_t>(capacity, 1)) {
    if (nodes_ == nullptr) throw std::bad_alloc();
  }
  ~NodeStore() { std::free(nodes_); }
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  NodeT& operator[](uint32_t i) {
    assert(i < used_.load(std::memory_order_relaxed));
    return nodes_[i];
  }
  const NodeT& operator[](uint32_t i) const { return nodes_[i]; }
  uint32_t size() const { return std::min(used_.load(std::memory_order_relaxed), capacity_); }
  void clear() { used_.store(0, std::memory_order_relaxed); }
  // n fresh consecutive nodes, or kFull when they do not fit. Safe from several threads.
  uint32_t allocate(uint32_t n) {
    const uint32_t first = used_.fetch_add(n, std::memory_order_relaxed);
    if (first > capacity_ || capacity_ - first < n) {
      used_.fetch_sub(n, std::memory_order_relaxed);
      return kFull;
    }
    for (uint32_t i = 0; i < n; i++) new (&nodes_[first + i]) NodeT();
    return first;
  }

 private:
  NodeT* nodes_;
  uint32_t capacity_;
  std::atomic<uint32_t> used_{0};
};

template <class Move>
uint32_t nodes_within(uint64_t bytes, int trees, uint32_t most) {
  const uint64_t perTree =
      bytes / (2 * sizeof(Node<Move>) * static_cast<uint64_t>(std::max(trees, 1)));
  return static_cast<uint32_t>(std::max<uint64_t>(std::min<uint64_t>(perTree, most), 1));
}

// One tree with the position at its root; a kept subtree moves into a store of its own.
template <class G>
class Tree {
 public:
  using Move = typename G::Move;
  using NodeT = Node<Move>;

  explicit Tree(uint32_t capacity) : store_(new NodeStore<Move>(capacity)), capacity_(capacity) {}

  NodeStore<Move>& nodes() { return *store_; }
  const NodeStore<Move>& nodes() const { return *store_; }
  bool empty() const { return store_->size() == 0; }
  const G& rootPosition() const { return root_; }

  // A tree whose root is position: the kept subtree when reuse finds position at most two
  // moves below the old root, else a new root. Returns whether a subtree was kept.
  bool setRoot(const G& position, bool reuse) {
    if (reuse && !empty()) {
      const uint32_t found = find(position);
      if (found != NodeStore<Move>::kFull) {
        if (found != 0) moveSubtree(found);
        root_ = position;
        return true;
      }
    }
    store_->clear();
    store_->allocate(1);
    root_ = position;
    return false;
  }

 private:
  // The expanded-path node at most two plies down whose position equals position, or kFull.
  uint32_t find(const G& position) {
    if (root_.samePosition(position)) return 0;
    G g = root_;
    NodeStore<Move>& s = *store_;
    if (s[0].expansion.load() != 2) return NodeStore<Move>::kFull;
    for (uint32_t c = s[0].firstChild; c < s[0].firstChild + s[0].numChildren; c++) {
      g.apply(s[c].move);
      if (g.samePosition(position)) return c;
      if (s[c].expansion.load() == 2) {
        for (uint32_t d = s[c].firstChild; d < s[c].firstChild + s[c].numChildren; d++) {
          g.apply(s[d].move);
          const bool same = g.samePosition(position);
          g.undo(s[d].move);
          if (same) return d;
        }
      }
      g.undo(s[c].move);
    }
    return NodeStore<Move>::kFull;
  }

  static void copyNode(const NodeT& from, NodeT& to) {
    to.move = from.move;
    to.visits.store(from.visits.load());
    to.reward.store(from.reward.load());
    to.minimax.store(from.minimax.load());
    to.proof.store(from.proof.load());
    to.expansion.store(0);
  }

  // Copies the subtree under node top into a new store, top at index 0, that takes the old
  // one's place; the old one is freed, so that its pages go back to the system rather than
  // stay resident until the next move.
  void moveSubtree(uint32_t top) {
    if (spare_ == nullptr) spare_.reset(new NodeStore<Move>(capacity_));
    NodeStore<Move>& from = *store_;
    NodeStore<Move>& to = *spare_;
    to.clear();
    to.allocate(1);
    copyNode(from[top], to[0]);
    std::vector<std::pair<uint32_t, uint32_t>> queue{{top, 0}};
    for (size_t i = 0; i < queue.size(); i++) {
      const auto [old, now] = queue[i];
      const NodeT& o = from[old];
      if (o.expansion.load() != 2 || o.numChildren == 0) continue;
      const uint32_t first = to.allocate(o.numChildren);
      if (first == NodeStore<Move>::kFull) continue;
      for (uint32_t k = 0; k < o.numChildren; k++) {
        copyNode(from[o.firstChild + k], to[first + k]);
        queue.emplace_back(o.firstChild + k, first + k);
      }
      to[now].firstChild = first;
      to[now].numChildren = o.numChildren;
      to[now].expansion.store(2);
    }
    std::swap(store_, spare_);
    spare_.reset();
  }

  std::unique_ptr<NodeStore<Move>> store_;
  std::unique_ptr<NodeStore<Move>> spare_;
  uint32_t capacity_;
  G root_;
};

// What a search found at the root.
template <class Move>
struct RootChild {
  Move move;
  int32_t visits;
  double value;  // mean outcome for the side to move at the root
  Proof proof;   // for the side to move at the root
};

template <class G>
class Search {
 public:
  using Move = typename G::Move;
  using NodeT = Node<Move>;

  struct Result {
    bool found = false;  // false only when the root position has no move
    Move move{};
    double value = 0.0;  // mean outcome of the move for the side to move
    Proof proof = kUnproven;
  };

  explicit Search(const Settings& settings, uint32_t seed = 1) : settings_(settings), seed_(seed) {
    const int trees = settings_.rootParallel ? std::max(settings_.threads, 1) : 1;
    for (int i = 0; i < trees; i++) trees_.emplace_back(new Tree<G>(settings_.maxNodes));
  }

  const Settings& settings() const { return settings_; }
  void setMoveBudget(uint64_t moves) { settings_.moveBudget = moves; }
  const Stats& stats() const { return stats_; }
  Tree<G>& tree(int i = 0) { return *trees_[i]; }

  // Searches position until the move budget is spent, the deadline passes or the root is
  // proven, and returns the move to play: a proven win when there is one, else the most visited
  // move not proven lost; when every move is proven lost, the choice of a search without proofs
  // in what is left of the budget. The root is always expanded, so a position with a move always
  // gives one, whatever the deadline.
  // Needs a move budget or a deadline.
  Result run(const G& position, const MoveDeadline& deadline) {
    assert(settings_.moveBudget > 0 || deadline.limited());
    stats_ = Stats{};
    applied_.store(0);
    bool reused = true;
    for (auto& t : trees_) reused = t->setRoot(position, settings_.reuse) && reused;
    stats_.reused = reused;

    const int threads = std::max(settings_.threads, 1);
    const int vl = threads > 1 && !settings_.rootParallel ? std::max(settings_.virtualLoss, 1) : 1;
    std::vector<Worker> workers;
    workers.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; i++) {
      workers.emplace_back(position, seed_ + 7919u * static_cast<uint32_t>(i), vl);
    }
    seed_ += 104729u;
    for (auto& t : trees_) {
      Worker& w = workers[0];
      if (t->nodes()[0].expansion.load() == 0 && position.winner() < 0) {
        uint64_t applied = 0;
        expand(*t, 0, w.game, applied);
        applied_.fetch_add(applied);
      }
    }

    if (threads == 1) {
      work(*trees_[0], workers[0], deadline);
    } else {
      std::vector<std::thread> pool;
      for (int i = 0; i < threads; i++) {
        Tree<G>& t = *trees_[settings_.rootParallel ? i : 0];
        pool.emplace_back([this, &t, &workers, i, &deadline] { work(t, workers[i], deadline); });
      }
      for (auto& th : pool) th.join();
    }

    stats_.applied = applied_.load();
    for (const Worker& w : workers) stats_.iterations += w.iterations;
    for (auto& t : trees_) stats_.nodes += t->nodes().size();
    Result r = choose();
    if (r.proof == kLoss) r = resist(position, deadline, r);
    return r;
  }

  // The root's children merged over the trees, in generation order; empty before a search.
  std::vector<RootChild<Move>> rootChildren() const {
    std::vector<RootChild<Move>> out;
    std::vector<int64_t> rewards;
    for (const auto& t : trees_) {
      const NodeStore<Move>& s = t->nodes();
      if (s.size() == 0 || s[0].expansion.load() != 2) continue;
      const uint32_t first = s[0].firstChild, n = s[0].numChildren;
      if (out.empty()) {
        for (uint32_t k = 0; k < n; k++) out.push_back({s[first + k].move, 0, 0.0, kUnproven});
        rewards.assign(n, 0);
      }
      for (uint32_t k = 0; k < n && k < out.size(); k++) {
        const NodeT& c = s[first + k];
        out[k].visits += c.visits.load();
        rewards[k] += c.reward.load();
        const int8_t p = c.proof.load();
        if (p != kUnproven) out[k].proof = static_cast<Proof>(p);
      }
    }
    for (size_t k = 0; k < out.size(); k++) {
      out[k].value = out[k].visits > 0 ? static_cast<double>(rewards[k]) /
                                             static_cast<double>(NodeT::kOne) / out[k].visits
                                       : 0.0;
    }
    return out;
  }

  // One thread's copy of the position and its path down the tree; a cache line of its own,
  // since the position is written on every move.
  struct alignas(64) Worker {
    Worker(const G& position, uint32_t seed, int vl) : game(position), virtualLoss(vl) {
      game.seed(seed);
      path.reserve(256);
      played.reserve(256);
    }
    G game;
    int virtualLoss;
    std::vector<uint32_t> path;
    std::vector<Move> played;
    // Index in path of the node this descent expanded, if any.
    size_t expandedAt = 0;
    uint64_t iterations = 0;
  };

  // Step 1 of an iteration: descends from the root (whose position w.game holds) to a leaf,
  // adding virtual loss to each node entered and applying its move; expands the leaf when it
  // may. Returns the outcome for the player who moved into the last node of w.path, with
  // w.game at that node's position.
  double descend(Tree<G>& t, Worker& w, uint64_t& applied) {
    NodeStore<Move>& s = t.nodes();
    w.path.clear();
    w.played.clear();
    w.expandedAt = std::numeric_limits<size_t>::max();
    uint32_t n = 0;
    s[0].visits.fetch_add(w.virtualLoss, std::memory_order_relaxed);
    w.path.push_back(0);
    for (;;) {
      NodeT& node = s[n];
      const int8_t proof = node.proof.load(std::memory_order_acquire);
      if (proof != kUnproven) return proof == kWin ? 1.0 : 0.0;
      const int winner = w.game.winner();
      if (winner >= 0) {
        if (settings_.solver) node.proof.store(winner != w.game.toMove() ? kWin : kLoss);
        return winner != w.game.toMove() ? 1.0 : 0.0;
      }
      uint8_t state = node.expansion.load(std::memory_order_acquire);
      if (state == 0) {
        uint8_t expected = 0;
        if (!node.expansion.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
          return leafOutcome(w, applied);
        }
        w.expandedAt = w.path.size() - 1;
        if (!expand(t, n, w.game, applied)) {
          if (node.numChildren == 0 && node.expansion.load() == 2) {
            // No move: the side to move has lost.
            return 1.0;
          }
          return leafOutcome(w, applied);
        }
        const int8_t now = node.proof.load();
        if (now != kUnproven) return now == kWin ? 1.0 : 0.0;
        const uint32_t c = select(s, n);
        enter(s, w, c, applied);
        return leafOutcome(w, applied);
      }
      if (state == 1) return leafOutcome(w, applied);
      // Expanded without children: the side to move has no move and has lost.
      if (node.numChildren == 0) return 1.0;
      const uint32_t c = select(s, n);
      enter(s, w, c, applied);
      n = c;
    }
  }

  // Step 2: backs outcome (for the mover into the last node of w.path) up the path, removing
  // the virtual losses, backing up proofs and minimax values; undoes the moves of the path.
  void backup(Tree<G>& t, Worker& w, double outcome) {
    NodeStore<Move>& s = t.nodes();
    double r = outcome;
    bool minimaxMoving = settings_.minimaxWeight > 0.0;
    for (size_t i = w.path.size(); i-- > 0;) {
      NodeT& node = s[w.path[i]];
      node.reward.fetch_add(static_cast<int64_t>(std::llround(r * NodeT::kOne)),
                            std::memory_order_relaxed);
      node.visits.fetch_add(1 - w.virtualLoss, std::memory_order_relaxed);
      if (node.expansion.load(std::memory_order_acquire) == 2 && node.numChildren > 0) {
        if (settings_.solver && node.proof.load() == kUnproven) updateProof(s, node);
        // The node expanded in this descent took its value then: the change goes on up.
        if (minimaxMoving) minimaxMoving = updateMinimax(s, node) || i >= w.expandedAt;
      }
      r = 1.0 - r;
    }
    for (size_t i = w.played.size(); i-- > 0;) w.game.undo(w.played[i]);
  }

 private:
  void work(Tree<G>& t, Worker& w, const MoveDeadline& deadline) {
    for (;;) {
      if (settings_.moveBudget > 0 &&
          applied_.load(std::memory_order_relaxed) >= settings_.moveBudget)
        return;
      if (deadline.expired()) return;
      const int8_t rootProof = t.nodes()[0].proof.load(std::memory_order_relaxed);
      if (rootProof != kUnproven || t.nodes()[0].expansion.load() != 2) return;
      uint64_t applied = 0;
      const double outcome = descend(t, w, applied);
      backup(t, w, outcome);
      applied_.fetch_add(applied, std::memory_order_relaxed);
      w.iterations++;
    }
  }

  // The outcome for the mover into the position w.game holds, from a playout.
  double leafOutcome(Worker& w, uint64_t& applied) {
    if (w.game.winner() >= 0) return w.game.winner() != w.game.toMove() ? 1.0 : 0.0;
    return 1.0 - w.game.playout(settings_.playoutPlies, applied);
  }

  void enter(NodeStore<Move>& s, Worker& w, uint32_t c, uint64_t& applied) {
    s[c].visits.fetch_add(w.virtualLoss, std::memory_order_relaxed);
    w.game.apply(s[c].move);
    applied++;
    w.path.push_back(c);
    w.played.push_back(s[c].move);
  }

  // Gives node n (claimed by this thread, position in game) its children. False when n stays
  // a leaf: no move (then it is expanded with no children and proven won for its mover) or no
  // room in the store (then it is released as a leaf).
  bool expand(Tree<G>& t, uint32_t n, G& game, uint64_t& applied) {
    NodeStore<Move>& s = t.nodes();
    Move moves[G::kMaxMoves];
    const int count = game.moves(moves);
    if (count == 0) {
      if (settings_.solver) s[n].proof.store(kWin);
      s[n].minimax.store(1.0f);
      s[n].numChildren = 0;
      s[n].expansion.store(2, std::memory_order_release);
      return false;
    }
    const uint32_t first = s.allocate(static_cast<uint32_t>(count));
    if (first == NodeStore<Move>::kFull) {
      s[n].expansion.store(0, std::memory_order_release);
      return false;
    }
    const bool look = settings_.solver || settings_.minimaxWeight > 0.0;
    bool anyWin = false;
    float best = 0.0f;
    for (int i = 0; i < count; i++) {
      NodeT& c = s[first + static_cast<uint32_t>(i)];
      c.move = moves[i];
      if (!look) continue;
      const int mover = game.toMove();
      game.apply(moves[i]);
      applied++;
      float v;
      const int winner = game.winner();
      if (winner >= 0) {
        v = winner == mover ? 1.0f : 0.0f;
        anyWin = anyWin || winner == mover;
        if (settings_.solver) c.proof.store(winner == mover ? kWin : kLoss);
      } else {
        v = settings_.minimaxWeight > 0.0 ? static_cast<float>(1.0 - game.evaluate()) : 0.5f;
      }
      c.minimax.store(v, std::memory_order_relaxed);
      best = std::max(best, v);
      game.undo(moves[i]);
    }
    NodeT& node = s[n];
    node.firstChild = first;
    node.numChildren = static_cast<uint16_t>(count);
    if (look) node.minimax.store(1.0f - best, std::memory_order_relaxed);
    if (settings_.solver && anyWin) node.proof.store(kLoss);
    node.expansion.store(2, std::memory_order_release);
    return true;
  }

  // The child of expanded node n to descend into: a proven win at once; children proven lost
  // only when nothing else is left; else the highest UCB score, the earliest on ties.
  uint32_t select(NodeStore<Move>& s, uint32_t n) const {
    const NodeT& node = s[n];
    const double alpha = settings_.minimaxWeight;
    const double c = settings_.exploration;
    const double logParent =
        std::log(static_cast<double>(std::max(node.visits.load(std::memory_order_relaxed), 1)));
    uint32_t best = node.firstChild;
    double bestScore = -std::numeric_limits<double>::infinity();
    bool bestLost = true;
    for (uint32_t k = node.firstChild; k < node.firstChild + node.numChildren; k++) {
      const NodeT& child = s[k];
      const int8_t proof = child.proof.load(std::memory_order_relaxed);
      if (proof == kWin) return k;
      const bool lost = proof == kLoss;
      if (lost && !bestLost) continue;
      const int32_t visits = child.visits.load(std::memory_order_relaxed);
      double score;
      if (visits <= 0) {
        // Unvisited: first in order without an evaluation; with one, as if visited once at
        // the evaluation's value.
        score = alpha > 0.0
                    ? ucbScore(child.minimax.load(std::memory_order_relaxed), c, logParent, 1.0)
                    : std::numeric_limits<double>::max();
      } else {
        const double mean = static_cast<double>(child.reward.load(std::memory_order_relaxed)) /
                            static_cast<double>(NodeT::kOne) / visits;
        const double q = alpha > 0.0 ? (1.0 - alpha) * mean +
                                           alpha * child.minimax.load(std::memory_order_relaxed)
                                     : mean;
        score = ucbScore(q, c, logParent, visits);
      }
      if ((bestLost && !lost) || score > bestScore) {
        best = k;
        bestScore = score;
        bestLost = lost;
      }
    }
    return best;
  }

  // A child proven won for its mover proves node lost for its own mover; all children proven
  // lost prove it won.
  static void updateProof(NodeStore<Move>& s, NodeT& node) {
    bool allLost = true;
    for (uint32_t k = node.firstChild; k < node.firstChild + node.numChildren; k++) {
      const int8_t p = s[k].proof.load(std::memory_order_relaxed);
      if (p == kWin) {
        node.proof.store(kLoss, std::memory_order_release);
        node.minimax.store(0.0f, std::memory_order_relaxed);
        return;
      }
      if (p != kLoss) allLost = false;
    }
    if (allLost) {
      node.proof.store(kWin, std::memory_order_release);
      node.minimax.store(1.0f, std::memory_order_relaxed);
    }
  }

  // node's minimax value from its children's; whether it changed.
  static bool updateMinimax(NodeStore<Move>& s, NodeT& node) {
    float best = 0.0f;
    for (uint32_t k = node.firstChild; k < node.firstChild + node.numChildren; k++) {
      best = std::max(best, s[k].minimax.load(std::memory_order_relaxed));
    }
    const float now = 1.0f - best;
    if (node.proof.load(std::memory_order_relaxed) != kUnproven) return true;
    if (now == node.minimax.load(std::memory_order_relaxed)) return false;
    node.minimax.store(now, std::memory_order_relaxed);
    return true;
  }

  // Every move is proven lost: a search without proofs for what is left of the budget picks
  // the move that gives an imperfect opponent the most chances, rather than any loss.
  Result resist(const G& position, const MoveDeadline& deadline, const Result& lost) {
    Settings plain = settings_;
    plain.solver = false;
    plain.reuse = false;
    if (plain.moveBudget > 0) {
      if (stats_.applied >= plain.moveBudget) return lost;
      plain.moveBudget -= stats_.applied;
    }
    Search<G> fallback(plain, seed_);
    Result r = fallback.run(position, deadline);
    stats_.applied += fallback.stats().applied;
    stats_.iterations += fallback.stats().iterations;
    if (!r.found) return lost;
    r.proof = kLoss;
    return r;
  }

  Result choose() const {
    Result r;
    const std::vector<RootChild<Move>> children = rootChildren();
    int best = -1;
    for (size_t k = 0; k < children.size(); k++) {
      const RootChild<Move>& c = children[k];
      if (c.proof == kWin) {
        best = static_cast<int>(k);
        break;
      }
      if (best < 0) {
        best = static_cast<int>(k);
        continue;
      }
      const RootChild<Move>& b = children[static_cast<size_t>(best)];
      const bool lost = c.proof == kLoss, bestLost = b.proof == kLoss;
      if ((bestLost && !lost) || (lost == bestLost && c.visits > b.visits))
        best = static_cast<int>(k);
    }
    if (best < 0) return r;
    const RootChild<Move>& c = children[static_cast<size_t>(best)];
    r.found = true;
    r.move = c.move;
    r.value = c.value;
    r.proof = c.proof;
    return r;
  }

  Settings settings_;
  uint32_t seed_;
  std::vector<std::unique_ptr<Tree<G>>> trees_;
  std::atomic<uint64_t> applied_{0};
  Stats stats_;
};

}  // namespace mcts

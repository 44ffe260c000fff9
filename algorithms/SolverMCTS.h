// Monte-Carlo tree search with a solver for two-player win/loss games: proven wins and losses
// backed up the tree, playouts that may stop early on an evaluation, implicit minimax backups of
// that evaluation, the subtree of the moves played kept for the next search, and a parallel
// search: one tree shared by the threads without locks (each node's visits and outcomes in one
// word, children built in a thread's own block and then linked), or one tree per thread merged
// at the root. A tree grows as long as the search runs: when it reaches its size, the search
// stops once to prune it to its most visited part.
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
// and, for a search with a prior weight:
//   void priors(const Move*, int n, float* out) const;
//                                     a probability for each of the n legal moves, summing to 1
#pragma once
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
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
  // Weight of the game's move priors in selection, a bias of weight * prior / (visits + 1)
  // that fades as a child is visited; 0 leaves them out (and a game without priors needs 0).
  double priorWeight = 0.0;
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
  // Nodes a tree holds at most, rounded to whole blocks. A search that fills its tree stops its
  // threads once, keeps the children of the most visited nodes only, and goes on.
  uint32_t maxNodes = 1u << 28;
  // Root visits at which every count in the tree is halved, long before a count can overflow.
  uint32_t halveAt = 1u << 26;
};

// The nodes per tree, at most most, for which `trees` trees take at most bytes while each
// also holds the copy that a kept or pruned subtree is moved into (as large as the tree).
template <class Move>
uint32_t nodes_within(uint64_t bytes, int trees, uint32_t most);

struct Stats {
  uint64_t applied = 0;
  uint64_t iterations = 0;
  uint32_t nodes = 0;
  bool reused = false;
  // Descents that reached a leaf another thread was expanding, and played out from it.
  uint64_t collisions = 0;
  // Times the tree was full and was pruned, and times its counts were halved.
  uint32_t prunes = 0;
  uint32_t halvings = 0;
};

// A node's visits (virtual losses in flight included) and the sum of its outcomes, in one word:
// a thread reads both at once and changes both with one atomic add.
struct Tally {
  static constexpr int kVisitBits = 27;
  static constexpr uint64_t kVisitMask = (uint64_t{1} << kVisitBits) - 1;
  // An outcome in [0, 1] counts in units of 1 / kOne.
  static constexpr uint64_t kOne = 1024;

  static uint32_t visits(uint64_t t) { return static_cast<uint32_t>(t & kVisitMask); }
  static uint64_t reward(uint64_t t) { return t >> kVisitBits; }
  static uint64_t make(uint64_t reward, uint32_t visits) { return reward << kVisitBits | visits; }
  static double mean(uint64_t t) {
    const uint32_t n = visits(t);
    return n > 0 ? static_cast<double>(reward(t)) / static_cast<double>(kOne) / n : 0.0;
  }
  static uint64_t units(double outcome) {
    return static_cast<uint64_t>(std::llround(outcome * static_cast<double>(kOne)));
  }
  // What one backup adds: the outcome and a visit, less the virtual losses it takes back (the
  // unsigned sum wraps into a subtraction from the visits, which hold them).
  static uint64_t backup(double outcome, int virtualLoss) {
    return (units(outcome) << kVisitBits) + 1u - static_cast<uint64_t>(virtualLoss);
  }
};

// 24 bytes with a 16-bit move.
template <class Move>
struct Node {
  std::atomic<uint64_t> tally{0};
  // Minimax value of the evaluation over the expanded subtree, for the mover into the node.
  std::atomic<float> minimax{0.5f};
  // Written by the thread that expands the node before it publishes expansion = 2; read by
  // the others only after they see it.
  uint32_t firstChild = 0;
  uint16_t numChildren = 0;
  std::atomic<int8_t> proof{kUnproven};
  // 0: a leaf; 1: being expanded by one thread; 2: children linked.
  std::atomic<uint8_t> expansion{0};
  Move move{};
  // The game's prior of the move, in units of 1 / kPriorOne; written with the move.
  uint16_t prior = 0;
  static constexpr double kPriorOne = 65535.0;

  uint32_t visits() const { return Tally::visits(tally.load(std::memory_order_relaxed)); }
};

// A thread's place in the block it builds children in.
// A thread's place in the block it builds children in; the store's number tells a cursor of a
// store since pruned or cleared, whose address a new store may have taken.
struct BlockCursor {
  uint64_t store = 0;
  uint32_t next = 0, end = 0;
};

// Nodes in blocks taken as the tree grows, up to a fixed number of blocks. A block belongs to
// the thread that took it, which builds the children it expands there: threads share one
// counter per block, not per expansion. An index is a block number and a place in the block.
// A block's memory is kept once allocated, and its pages are touched only as nodes are used.
template <class Move>
class NodeStore {
 public:
  using NodeT = Node<Move>;
  using Cursor = BlockCursor;
  static constexpr uint32_t kFull = std::numeric_limits<uint32_t>::max();

  // Blocks of 256 to 32768 nodes, so that a store of 2^14 nodes or more has 64 blocks at least.
  explicit NodeStore(uint32_t capacity) {
    const uint32_t wanted = std::max<uint32_t>(capacity, 1);
    shift_ = 8;
    while (shift_ < 15 && (wanted >> (shift_ + 1)) >= 64) shift_++;
    const uint32_t blocks = std::max<uint32_t>((wanted + (1u << shift_) - 1) >> shift_, 2);
    blocks_.assign(blocks, nullptr);
  }
  static uint64_t newNumber() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ~NodeStore() {
    for (NodeT* b : blocks_) std::free(b);
  }
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  NodeT& operator[](uint32_t i) { return blocks_[i >> shift_][i & mask()]; }
  const NodeT& operator[](uint32_t i) const { return blocks_[i >> shift_][i & mask()]; }
  // The children of an expanded node, which lie in one block.
  NodeT* children(const NodeT& node) { return &(*this)[node.firstChild]; }
  const NodeT* children(const NodeT& node) const { return &(*this)[node.firstChild]; }
  uint32_t capacity() const { return static_cast<uint32_t>(blocks_.size()) << shift_; }
  uint32_t blockSize() const { return 1u << shift_; }
  // Nodes handed out; between searches, the nodes in use.
  uint32_t size() const {
    const uint64_t taken =
        std::min<uint64_t>(taken_.load(std::memory_order_relaxed), blocks_.size());
    return static_cast<uint32_t>((taken << shift_) - unused_.load(std::memory_order_relaxed));
  }
  // Takes back every node; the blocks' memory stays for the next search.
  void clear() {
    number_ = newNumber();
    taken_.store(0, std::memory_order_relaxed);
    unused_.store(0, std::memory_order_relaxed);
  }
  // n (at most a block) fresh consecutive nodes from the cursor's block, or from a new block
  // when they do not fit there; kFull when every block is taken. Threads call it at once, each
  // with a cursor of its own.
  uint32_t allocate(Cursor& c, uint32_t n) {
    assert(n <= blockSize());
    if (c.store != number_) c = Cursor{number_, 0, 0};
    if (c.end - c.next < n) {
      const uint32_t block = taken_.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks_.size()) return kFull;
      if (blocks_[block] == nullptr) {
        blocks_[block] = static_cast<NodeT*>(std::malloc(sizeof(NodeT) << shift_));
        if (blocks_[block] == nullptr) throw std::bad_alloc();
      }
      release(c);
      c = Cursor{number_, block << shift_, (block + 1) << shift_};
    }
    const uint32_t first = c.next;
    for (uint32_t i = 0; i < n; i++) new (&(*this)[first + i]) NodeT();
    c.next += n;
    return first;
  }
  // The rest of the cursor's block stays unused.
  void release(Cursor& c) {
    if (c.store == number_) unused_.fetch_add(c.end - c.next, std::memory_order_relaxed);
    c = Cursor{number_, 0, 0};
  }

 private:
  uint32_t mask() const { return (1u << shift_) - 1; }

  std::vector<NodeT*> blocks_;
  uint32_t shift_;
  uint64_t number_ = newNumber();
  std::atomic<uint32_t> taken_{0};
  std::atomic<uint32_t> unused_{0};
};

template <class Move>
uint32_t nodes_within(uint64_t bytes, int trees, uint32_t most) {
  const uint64_t perTree =
      bytes / (2 * sizeof(Node<Move>) * static_cast<uint64_t>(std::max(trees, 1)));
  return static_cast<uint32_t>(std::max<uint64_t>(std::min<uint64_t>(perTree, most), 1));
}

// One tree with the position at its root, and the pause in which its threads stop together
// while one of them prunes the tree or halves its counts.
template <class G>
class Tree {
 public:
  using Move = typename G::Move;
  using NodeT = Node<Move>;
  using Cursor = BlockCursor;
  enum : unsigned { kPrune = 1, kHalve = 2 };

  explicit Tree(uint32_t capacity) : store_(new NodeStore<Move>(capacity)), capacity_(capacity) {}

  NodeStore<Move>& nodes() { return *store_; }
  const NodeStore<Move>& nodes() const { return *store_; }
  bool empty() const { return store_->size() == 0; }
  const G& rootPosition() const { return root_; }
  uint32_t prunes() const { return prunes_; }
  uint32_t halvings() const { return halvings_; }

  // A tree whose root is position: the kept subtree when reuse finds position at most two
  // moves below the old root, else a new root made with cursor. Returns whether a subtree was
  // kept.
  bool setRoot(const G& position, bool reuse, Cursor& cursor) {
    prunes_ = halvings_ = 0;
    if (reuse && !empty()) {
      const uint32_t found = find(position);
      if (found != NodeStore<Move>::kFull) {
        if (found != 0) compact(found, 0);
        root_ = position;
        return true;
      }
    }
    store_->clear();
    store_->allocate(cursor, 1);
    root_ = position;
    return false;
  }

  // Copies the subtree under node top into a new store that takes the old one's place, top at
  // index 0, with the children of top and of every node of minVisits visits or more; other
  // nodes stay as leaves with their counts. The old store is freed, so that its pages go back
  // to the system.
  void compact(uint32_t top, uint32_t minVisits) {
    std::unique_ptr<NodeStore<Move>> to(new NodeStore<Move>(capacity_));
    NodeStore<Move>& from = *store_;
    Cursor cursor;
    copyNode(from[top], (*to)[to->allocate(cursor, 1)]);
    std::vector<std::pair<uint32_t, uint32_t>> queue{{top, 0}};
    for (size_t i = 0; i < queue.size(); i++) {
      const auto [old, now] = queue[i];
      const NodeT& o = from[old];
      if (o.expansion.load(std::memory_order_relaxed) != 2) continue;
      NodeT& n = (*to)[now];
      if (o.numChildren == 0) {
        n.expansion.store(2, std::memory_order_relaxed);
        continue;
      }
      if (old != top && o.visits() < minVisits) continue;
      const uint32_t first = to->allocate(cursor, o.numChildren);
      if (first == NodeStore<Move>::kFull) continue;
      for (uint32_t k = 0; k < o.numChildren; k++) {
        copyNode(from[o.firstChild + k], (*to)[first + k]);
        queue.emplace_back(o.firstChild + k, first + k);
      }
      n.firstChild = first;
      n.numChildren = o.numChildren;
      n.expansion.store(2, std::memory_order_relaxed);
    }
    to->release(cursor);
    store_ = std::move(to);
  }

  // The fewest visits, a power of two, whose nodes' children fill at most half the store, so
  // that a pruned tree has room to grow again.
  uint32_t pruneVisits() const {
    uint64_t children[Tally::kVisitBits + 2] = {};
    const NodeStore<Move>& s = *store_;
    std::vector<uint32_t> stack{0};
    uint64_t rootChildren = 0;
    while (!stack.empty()) {
      const uint32_t n = stack.back();
      stack.pop_back();
      const NodeT& node = s[n];
      if (node.expansion.load(std::memory_order_relaxed) != 2) continue;
      if (n == 0) {
        rootChildren = node.numChildren;
      } else {
        const uint32_t v = node.visits();
        int b = 0;
        while (b <= Tally::kVisitBits && (uint64_t{2} << b) <= v) b++;
        children[b] += node.numChildren;
      }
      for (uint32_t k = 0; k < node.numChildren; k++) stack.push_back(node.firstChild + k);
    }
    uint64_t kept = rootChildren + 1;
    int b = Tally::kVisitBits + 1;
    while (b > 0 && kept + children[b - 1] <= s.capacity() / 2) kept += children[--b];
    return b > Tally::kVisitBits ? std::numeric_limits<uint32_t>::max() : 1u << b;
  }

  // Halves every count of the tree, keeping each mean; a visited node keeps a visit.
  void halve() {
    NodeStore<Move>& s = *store_;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
      NodeT& node = s[stack.back()];
      stack.pop_back();
      const uint64_t t = node.tally.load(std::memory_order_relaxed);
      node.tally.store(Tally::make(Tally::reward(t) / 2, (Tally::visits(t) + 1) / 2),
                       std::memory_order_relaxed);
      if (node.expansion.load(std::memory_order_relaxed) != 2) continue;
      for (uint32_t k = 0; k < node.numChildren; k++) stack.push_back(node.firstChild + k);
    }
  }

  // The pause. A search starts its threads on the tree with begin; a thread asks for a pause
  // with ask, each thread parks between iterations once it sees one asked, and the last to park
  // does what was asked and lets the others go on; a thread that stops searching leaves.
  void begin(int threads) {
    asked_.store(0, std::memory_order_relaxed);
    running_ = threads;
    parked_ = 0;
  }
  void ask(unsigned what) { asked_.fetch_or(what, std::memory_order_relaxed); }
  bool pauseAsked() const { return asked_.load(std::memory_order_relaxed) != 0; }
  void park() {
    std::unique_lock<std::mutex> lock(pause_);
    if (asked_.load(std::memory_order_relaxed) == 0) return;
    if (++parked_ == running_) {
      maintain();
      return;
    }
    const uint64_t generation = generation_;
    resumed_.wait(lock, [&] { return generation_ != generation; });
  }
  void leave() {
    std::lock_guard<std::mutex> lock(pause_);
    running_--;
    if (running_ > 0 && parked_ == running_ && asked_.load(std::memory_order_relaxed) != 0)
      maintain();
  }

 private:
  // Every running thread is parked.
  void maintain() {
    const unsigned asked = asked_.exchange(0, std::memory_order_relaxed);
    if ((asked & kHalve) != 0) {
      halve();
      halvings_++;
    }
    if ((asked & kPrune) != 0) {
      compact(0, pruneVisits());
      prunes_++;
    }
    parked_ = 0;
    generation_++;
    resumed_.notify_all();
  }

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
    to.prior = from.prior;
    to.tally.store(from.tally.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.minimax.store(from.minimax.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.proof.store(from.proof.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }

  std::unique_ptr<NodeStore<Move>> store_;
  uint32_t capacity_;
  G root_;
  std::atomic<unsigned> asked_{0};
  std::mutex pause_;
  std::condition_variable resumed_;
  int running_ = 0, parked_ = 0;
  uint64_t generation_ = 0;
  uint32_t prunes_ = 0, halvings_ = 0;
};

// Whether G gives move priors.
template <class G, class = void>
struct HasPriors : std::false_type {};
template <class G>
struct HasPriors<
    G, std::void_t<decltype(std::declval<const G&>().priors(
           static_cast<const typename G::Move*>(nullptr), 0, static_cast<float*>(nullptr)))>>
    : std::true_type {};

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
  using Cursor = BlockCursor;
  static_assert(G::kMaxMoves <= 256, "a node's children must fit in the smallest block");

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

    const int threads = std::max(settings_.threads, 1);
    const int vl = threads > 1 && !settings_.rootParallel ? std::max(settings_.virtualLoss, 1) : 1;
    std::vector<Worker> workers;
    workers.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; i++) {
      workers.emplace_back(position, seed_ + 7919u * static_cast<uint32_t>(i), vl);
    }
    seed_ += 104729u;
    bool reused = true;
    for (size_t i = 0; i < trees_.size(); i++) {
      Tree<G>& t = *trees_[i];
      Worker& w = workers[i];
      reused = t.setRoot(position, settings_.reuse, w.cursor) && reused;
      t.begin(settings_.rootParallel ? 1 : threads);
      if (t.nodes()[0].expansion.load() == 0 && position.winner() < 0) expandRoot(t, w);
    }
    stats_.reused = reused;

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
    for (size_t i = 0; i < workers.size(); i++) {
      Worker& w = workers[i];
      trees_[settings_.rootParallel ? i : 0]->nodes().release(w.cursor);
      stats_.iterations += w.iterations;
      stats_.collisions += w.collisions;
    }
    for (auto& t : trees_) {
      stats_.nodes += t->nodes().size();
      stats_.prunes += t->prunes();
      stats_.halvings += t->halvings();
    }
    Result r = choose();
    if (r.proof == kLoss) r = resist(position, deadline, r);
    return r;
  }

  // The root's children merged over the trees, in generation order; empty before a search.
  std::vector<RootChild<Move>> rootChildren() const {
    std::vector<RootChild<Move>> out;
    std::vector<uint64_t> rewards;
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
        const uint64_t tally = c.tally.load();
        out[k].visits += static_cast<int32_t>(Tally::visits(tally));
        rewards[k] += Tally::reward(tally);
        const int8_t p = c.proof.load();
        if (p != kUnproven) out[k].proof = static_cast<Proof>(p);
      }
    }
    for (size_t k = 0; k < out.size(); k++) {
      out[k].value = out[k].visits > 0 ? static_cast<double>(rewards[k]) /
                                             static_cast<double>(Tally::kOne) / out[k].visits
                                       : 0.0;
    }
    return out;
  }

  // The expanded, unproven nodes of tree i whose minimax value is not the one their children's
  // give, as a search leaves them: none with one thread; with several, the updates one thread's
  // backup lost to another's.
  uint32_t staleMinimax(int i = 0) const {
    const NodeStore<Move>& s = trees_[i]->nodes();
    uint32_t stale = 0;
    if (s.size() == 0) return 0;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
      const NodeT& node = s[stack.back()];
      stack.pop_back();
      if (node.expansion.load() != 2 || node.numChildren == 0) continue;
      float best = 0.0f;
      for (uint32_t k = node.firstChild; k < node.firstChild + node.numChildren; k++) {
        best = std::max(best, s[k].minimax.load());
        stack.push_back(k);
      }
      if (node.proof.load() == kUnproven && node.minimax.load() != 1.0f - best) stale++;
    }
    return stale;
  }

  // One thread's copy of the position, its path down the tree and its block; a cache line of
  // its own, since the position is written on every move.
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
    Cursor cursor;
    // Index in path of the node this descent expanded, if any, and its minimax value before.
    size_t expandedAt = 0;
    float expandedFrom = 0.0f;
    uint64_t iterations = 0;
    uint64_t collisions = 0;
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
    s[0].tally.fetch_add(static_cast<uint64_t>(w.virtualLoss), std::memory_order_relaxed);
    w.path.push_back(0);
    for (;;) {
      NodeT& node = s[n];
      const int8_t proof = node.proof.load(std::memory_order_relaxed);
      if (proof != kUnproven) return proof == kWin ? 1.0 : 0.0;
      const int winner = w.game.winner();
      if (winner >= 0) {
        if (settings_.solver) node.proof.store(winner != w.game.toMove() ? kWin : kLoss);
        return winner != w.game.toMove() ? 1.0 : 0.0;
      }
      const uint8_t state = node.expansion.load(std::memory_order_acquire);
      if (state == 0) {
        uint8_t expected = 0;
        if (!node.expansion.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
          w.collisions++;
          return leafOutcome(w, applied);
        }
        w.expandedAt = w.path.size() - 1;
        w.expandedFrom = node.minimax.load(std::memory_order_relaxed);
        if (!expand(t, n, w.game, w.cursor, applied)) {
          // No move: the side to move has lost. A full store instead left the node a leaf,
          // which another thread may be expanding now: its children count is read only once
          // their link is seen.
          if (node.expansion.load(std::memory_order_acquire) == 2 && node.numChildren == 0) {
            return 1.0;
          }
          w.expandedAt = std::numeric_limits<size_t>::max();
          return leafOutcome(w, applied);
        }
        const int8_t now = node.proof.load();
        if (now != kUnproven) return now == kWin ? 1.0 : 0.0;
        const uint32_t c = select(s, n);
        enter(s, w, c, applied);
        return leafOutcome(w, applied);
      }
      if (state == 1) {
        w.collisions++;
        return leafOutcome(w, applied);
      }
      // Expanded without children: the side to move has no move and has lost.
      if (node.numChildren == 0) return 1.0;
      const uint32_t c = select(s, n);
      enter(s, w, c, applied);
      n = c;
    }
  }

  // Step 2: backs outcome (for the mover into the last node of w.path) up the path with one
  // atomic add a node, which also takes back the virtual loss; then the proofs and minimax
  // values, each node looking only at what changed in its child on the path. Undoes the moves
  // of the path.
  void backup(Tree<G>& t, Worker& w, double outcome) {
    NodeStore<Move>& s = t.nodes();
    // What the mover into the last node adds, then its opponent, and so on up the path.
    const uint64_t add[2] = {Tally::backup(outcome, w.virtualLoss),
                             Tally::backup(1.0 - outcome, w.virtualLoss)};
    const bool minimax = settings_.minimaxWeight > 0.0;
    // The minimax value of the child below on the path, before and after this backup.
    float childFrom = 0.0f, childTo = 0.0f;
    for (size_t i = w.path.size(); i-- > 0;) {
      NodeT& node = s[w.path[i]];
      node.tally.fetch_add(add[(w.path.size() - 1 - i) & 1], std::memory_order_relaxed);
      const float from = node.minimax.load(std::memory_order_relaxed);
      float to = from;
      const bool inner = i + 1 < w.path.size();
      if (settings_.solver && inner && node.proof.load(std::memory_order_relaxed) == kUnproven) {
        const int8_t below = s[w.path[i + 1]].proof.load(std::memory_order_relaxed);
        if (below != kUnproven && updateProof(s, node, below)) to = below == kWin ? 0.0f : 1.0f;
      }
      if (minimax) {
        if (i == w.expandedAt) {
          childFrom = w.expandedFrom;
          childTo = to;
          continue;
        }
        if (inner && to == from && childTo != childFrom &&
            node.proof.load(std::memory_order_relaxed) == kUnproven)
          to = updateMinimax(s, node, childFrom, childTo);
      }
      childFrom = from;
      childTo = to;
    }
    for (size_t i = w.played.size(); i-- > 0;) w.game.undo(w.played[i]);
  }

 private:
  void work(Tree<G>& t, Worker& w, const MoveDeadline& deadline) {
    // A search on time adds its applied moves to the shared count in batches, which spares
    // the threads one contended write an iteration; a budget needs the count exact.
    const uint64_t batch = settings_.moveBudget > 0 ? 0 : kAppliedBatch;
    uint64_t pending = 0;
    for (;;) {
      if (t.pauseAsked()) t.park();
      if (settings_.moveBudget > 0 &&
          applied_.load(std::memory_order_relaxed) >= settings_.moveBudget)
        break;
      if (deadline.expired()) break;
      const NodeT& root = t.nodes()[0];
      if (root.proof.load(std::memory_order_relaxed) != kUnproven ||
          root.expansion.load(std::memory_order_relaxed) != 2)
        break;
      if (root.visits() >= settings_.halveAt) t.ask(Tree<G>::kHalve);
      uint64_t applied = 0;
      const double outcome = descend(t, w, applied);
      backup(t, w, outcome);
      pending += applied;
      if (pending > batch) {
        applied_.fetch_add(pending, std::memory_order_relaxed);
        pending = 0;
      }
      w.iterations++;
    }
    applied_.fetch_add(pending, std::memory_order_relaxed);
    t.leave();
  }

  // The root of a new tree, or of a kept subtree that filled the store, gets its children.
  void expandRoot(Tree<G>& t, Worker& w) {
    uint64_t applied = 0;
    if (!expand(t, 0, w.game, w.cursor, applied) && t.nodes()[0].expansion.load() == 0) {
      t.compact(0, t.pruneVisits());
      t.begin(settings_.rootParallel ? 1 : std::max(settings_.threads, 1));
      expand(t, 0, w.game, w.cursor, applied);
    }
    applied_.fetch_add(applied);
  }

  // The outcome for the mover into the position w.game holds, from a playout.
  double leafOutcome(Worker& w, uint64_t& applied) {
    if (w.game.winner() >= 0) return w.game.winner() != w.game.toMove() ? 1.0 : 0.0;
    return 1.0 - w.game.playout(settings_.playoutPlies, applied);
  }

  void enter(NodeStore<Move>& s, Worker& w, uint32_t c, uint64_t& applied) {
    s[c].tally.fetch_add(static_cast<uint64_t>(w.virtualLoss), std::memory_order_relaxed);
    w.game.apply(s[c].move);
    applied++;
    w.path.push_back(c);
    w.played.push_back(s[c].move);
  }

  // Gives node n (claimed by this thread, position in game) its children, built in the
  // thread's block and linked once complete. False when n stays a leaf: no move (then it is
  // expanded with no children and proven won for its mover) or a full store (then it is
  // released as a leaf and a pause to prune the tree is asked for).
  bool expand(Tree<G>& t, uint32_t n, G& game, Cursor& cursor, uint64_t& applied) {
    NodeStore<Move>& s = t.nodes();
    Move moves[G::kMaxMoves];
    const int count = game.moves(moves);
    NodeT& node = s[n];
    if (count == 0) {
      if (settings_.solver) node.proof.store(kWin);
      node.minimax.store(1.0f, std::memory_order_relaxed);
      node.numChildren = 0;
      node.expansion.store(2, std::memory_order_release);
      return false;
    }
    const uint32_t first = s.allocate(cursor, static_cast<uint32_t>(count));
    if (first == NodeStore<Move>::kFull) {
      node.expansion.store(0, std::memory_order_release);
      t.ask(Tree<G>::kPrune);
      return false;
    }
    const bool look = settings_.solver || settings_.minimaxWeight > 0.0;
    NodeT* children = &s[first];
    if constexpr (HasPriors<G>::value) {
      if (settings_.priorWeight > 0.0) {
        float p[G::kMaxMoves];
        game.priors(moves, count, p);
        for (int i = 0; i < count; i++) {
          children[i].prior =
              static_cast<uint16_t>(std::lround(std::clamp(p[i], 0.0f, 1.0f) * NodeT::kPriorOne));
        }
      }
    }
    bool anyWin = false;
    float best = 0.0f;
    for (int i = 0; i < count; i++) {
      NodeT& c = children[i];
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
    const double bias = settings_.priorWeight / NodeT::kPriorOne;
    const double logParent = std::log(static_cast<double>(std::max<uint32_t>(node.visits(), 1)));
    const NodeT* children = s.children(node);
    uint32_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    bool bestLost = true;
    for (uint32_t k = 0; k < node.numChildren; k++) {
      const NodeT& child = children[k];
      const int8_t proof = child.proof.load(std::memory_order_relaxed);
      if (proof == kWin) return node.firstChild + k;
      const bool lost = proof == kLoss;
      if (lost && !bestLost) continue;
      const uint64_t tally = child.tally.load(std::memory_order_relaxed);
      const uint32_t visits = Tally::visits(tally);
      double score;
      if (visits == 0) {
        // Unvisited: first in order without an evaluation; with one, as if visited once at
        // the evaluation's value.
        score = alpha > 0.0
                    ? ucbScore(child.minimax.load(std::memory_order_relaxed), c, logParent, 1.0)
                    : std::numeric_limits<double>::max();
      } else {
        const double mean = Tally::mean(tally);
        const double q = alpha > 0.0 ? (1.0 - alpha) * mean +
                                           alpha * child.minimax.load(std::memory_order_relaxed)
                                     : mean;
        score = ucbScore(q, c, logParent, visits);
      }
      if (bias > 0.0 && score < std::numeric_limits<double>::max())
        score += bias * child.prior / (visits + 1);
      if ((bestLost && !lost) || score > bestScore) {
        best = k;
        bestScore = score;
        bestLost = lost;
      }
    }
    return node.firstChild + best;
  }

  // The proof of node's child on the path is below (not kUnproven): a child proven won for its
  // mover proves node lost for its own mover, and a child proven lost proves node won when all
  // its siblings are lost too. Whether node was proven. The proofs are sequentially consistent:
  // of two threads that prove the last two siblings lost, one sees the other's proof.
  static bool updateProof(NodeStore<Move>& s, NodeT& node, int8_t below) {
    if (below == kWin) {
      node.proof.store(kLoss);
      node.minimax.store(0.0f, std::memory_order_relaxed);
      return true;
    }
    const NodeT* children = s.children(node);
    for (uint32_t k = 0; k < node.numChildren; k++) {
      if (children[k].proof.load() != kLoss) return false;
    }
    node.proof.store(kWin);
    node.minimax.store(1.0f, std::memory_order_relaxed);
    return true;
  }

  // node's minimax value once one child's went from `from` to `to`: the child's when it is now
  // clearly the best, the best over all children when it was or may now be the best, else
  // unchanged.
  static float updateMinimax(NodeStore<Move>& s, NodeT& node, float from, float to) {
    const float now = node.minimax.load(std::memory_order_relaxed);
    const float best = 1.0f - now;
    float next = now;
    if (to > best + kSlack) {
      next = 1.0f - to;
    } else if (from >= best - kSlack || to >= best - kSlack) {
      const NodeT* children = s.children(node);
      float most = 0.0f;
      for (uint32_t k = 0; k < node.numChildren; k++) {
        most = std::max(most, children[k].minimax.load(std::memory_order_relaxed));
      }
      next = 1.0f - most;
    }
    if (next != now) node.minimax.store(next, std::memory_order_relaxed);
    return next;
  }
  // 1 - (1 - x) need not give x back in floats.
  static constexpr float kSlack = 1e-6f;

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
  static constexpr uint64_t kAppliedBatch = 4096;
  std::atomic<uint64_t> applied_{0};
  Stats stats_;
};

}  // namespace mcts

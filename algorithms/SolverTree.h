// One tree of a solver search: its node store and root position, the subtree kept for the next
// search, the pruning of a full tree to its most visited part and the halving of its counts, and
// the pause in which every thread on the tree stops while one of them does either. Only the
// last thread to park changes the tree's shape during a pause; outside one, threads only add
// children and change counts, proofs and values.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "algorithms/SolverNode.h"

namespace mcts {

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

}  // namespace mcts

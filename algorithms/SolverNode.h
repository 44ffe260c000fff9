// The nodes of a solver search's tree and where they live. A node keeps its visits and outcome
// sum in one word (Tally) that threads read and add to without locks, its proof and minimax value
// in atomics of their own, and its children as a run of consecutive nodes that the expanding
// thread writes before it publishes them (expansion = 2, with release order). The store hands out
// nodes from blocks, one block at a time to a thread, whose memory the thread gets before it
// claims a node; nodes move only when their tree is copied into a new store, with no thread
// searching it.
#pragma once
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "algorithms/SolverSettings.h"

namespace mcts {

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
  // The knowledge's prior of the move, in units of 1 / kPriorOne; written with the move.
  uint16_t prior = 0;
  static constexpr double kPriorOne = 65535.0;

  uint32_t visits() const { return Tally::visits(tally.load(std::memory_order_relaxed)); }
};

// A thread's place in the block it builds children in; the store's number tells a cursor of a
// store since pruned or cleared, whose address a new store may have taken. spare is memory for
// the thread's next block, got before it claims a node (NodeStore::prepare); a cursor serves the
// stores of one tree, which have one block size.
struct BlockCursor {
  uint64_t store = 0;
  uint32_t next = 0, end = 0;
  void* spare = nullptr;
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
    while (kept_ < blocks_.size() && blocks_[kept_] != nullptr) kept_++;
  }
  // Called before a thread claims a node to expand: when the node's children (at most n) may
  // need a new block that has no memory yet, the cursor gets that memory now. Inside the claim,
  // a thread's first allocation can sleep for milliseconds, while every other thread that
  // reaches the node plays out from it and spends the move budget there.
  void prepare(Cursor& c, uint32_t n) {
    if (c.spare == nullptr && (c.store != number_ || c.end - c.next < n) &&
        taken_.load(std::memory_order_relaxed) >= kept_)
      c.spare = newBlock();
  }
  // n (at most a block) fresh consecutive nodes from the cursor's block, or from a new block
  // when they do not fit there; kFull when every block is taken. Threads call it at once, each
  // with a cursor of its own.
  uint32_t allocate(Cursor& c, uint32_t n) {
    assert(n <= blockSize());
    if (c.store != number_) {
      c.store = number_;
      c.next = c.end = 0;
    }
    if (c.end - c.next < n) {
      const uint32_t block = taken_.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks_.size()) return kFull;
      if (blocks_[block] == nullptr) {
        blocks_[block] = c.spare != nullptr ? static_cast<NodeT*>(c.spare) : newBlock();
        c.spare = nullptr;
      }
      unused_.fetch_add(c.end - c.next, std::memory_order_relaxed);
      c.next = block << shift_;
      c.end = (block + 1) << shift_;
    }
    const uint32_t first = c.next;
    for (uint32_t i = 0; i < n; i++) new (&(*this)[first + i]) NodeT();
    c.next += n;
    return first;
  }
  // The rest of the cursor's block stays unused, and its spare memory is freed.
  void release(Cursor& c) {
    if (c.store == number_) unused_.fetch_add(c.end - c.next, std::memory_order_relaxed);
    std::free(c.spare);
    c = Cursor{number_, 0, 0, nullptr};
  }

 private:
  uint32_t mask() const { return (1u << shift_) - 1; }
  NodeT* newBlock() const {
    void* b = std::malloc(sizeof(NodeT) << shift_);
    if (b == nullptr) throw std::bad_alloc();
    return static_cast<NodeT*>(b);
  }

  std::vector<NodeT*> blocks_;
  uint32_t shift_;
  uint64_t number_ = newNumber();
  std::atomic<uint32_t> taken_{0};
  std::atomic<uint32_t> unused_{0};
  // Blocks 0 to kept_ - 1 have memory from an earlier search.
  size_t kept_ = 0;
};

template <class Move>
uint32_t nodes_within(uint64_t bytes, int trees, uint32_t most) {
  const uint64_t perTree =
      bytes / (2 * sizeof(Node<Move>) * static_cast<uint64_t>(std::max(trees, 1)));
  return static_cast<uint32_t>(std::max<uint64_t>(std::min<uint64_t>(perTree, most), 1));
}

}  // namespace mcts

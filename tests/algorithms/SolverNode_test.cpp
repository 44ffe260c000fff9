// The solver search's node store as threads use it: the memory of a new block is in a thread's
// hand before it claims a node to expand (prepare), so that the claim never waits on the system
// for it; the nodes a search used are counted as before; and a cleared store builds in the blocks
// it already has. Expected indices and counts are worked out by hand from the block size.
#include "algorithms/SolverNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

using Store = mcts::NodeStore<uint16_t>;
using Cursor = mcts::BlockCursor;

// A store of 1024 nodes has four blocks of 256.
constexpr uint32_t kCapacity = 1024;
constexpr uint32_t kBlock = 256;
// The most children one expansion builds, as the search tells prepare.
constexpr uint32_t kMost = 100;

// One expansion: prepare for kMost, then allocate n nodes.
struct Step {
  uint32_t n;
  bool spareBefore;  // prepare leaves memory for a new block in the cursor
  uint32_t first;    // index of the first node allocate gives
  bool fromSpare;    // those nodes lie in the memory prepare got
};

// A fresh store: every block gets its memory from prepare, never inside allocate. Memory is
// taken ahead exactly when fewer than kMost nodes are left in the cursor's block.
const Step kFresh[] = {
    {60, true, 0, true},          // no block yet
    {97, false, 60, false},       // 196 left: no memory taken ahead
    {99, true, 157, false},       // 99 left: memory ahead, though 99 fit
    {kMost, true, kBlock, true},  // none left: the new block is the memory got before
    {56, false, kBlock + kMost, false},
    {kMost, false, kBlock + 156, false},  // exactly kMost left: none ahead
};

void run(Store& store, Cursor& c, const Step* steps, size_t count, const std::string& what) {
  for (size_t i = 0; i < count; i++) {
    const Step& s = steps[i];
    const std::string where = what + ", step " + std::to_string(i);
    store.prepare(c, kMost);
    ASSERT_EQ(c.spare != nullptr, s.spareBefore) << where;
    void* const spare = c.spare;
    const uint32_t first = store.allocate(c, s.n);
    ASSERT_EQ(first, s.first) << where;
    EXPECT_EQ(static_cast<void*>(&store[first]) == spare, s.fromSpare) << where;
    EXPECT_EQ(c.spare, s.fromSpare ? nullptr : spare) << where << ": the spare kept";
    for (uint32_t k = 0; k < s.n; k++) {
      EXPECT_EQ(store[first + k].visits(), 0u) << where << ", node " << k;
      EXPECT_EQ(store[first + k].expansion.load(), 0) << where << ", node " << k;
    }
  }
}

TEST(SolverNodeStore, ANewBlockHasItsMemoryBeforeTheClaim) {
  Store store(kCapacity);
  ASSERT_EQ(store.blockSize(), kBlock);
  ASSERT_EQ(store.capacity(), kCapacity);
  Cursor c;
  run(store, c, kFresh, std::size(kFresh), "fresh store");
  // Two blocks used to their last node.
  store.release(c);
  EXPECT_EQ(c.spare, nullptr);
  EXPECT_EQ(store.size(), 2 * kBlock);
}

// Cleared, the store builds again in its two blocks with memory, taking none ahead for them; the
// third block, which has none, gets it from prepare.
TEST(SolverNodeStore, AClearedStoreBuildsInTheBlocksItHas) {
  Store store(kCapacity);
  Cursor c;
  run(store, c, kFresh, std::size(kFresh), "first search");
  store.release(c);
  const void* const block0 = &store[0];
  const void* const block1 = &store[kBlock];
  store.clear();
  EXPECT_EQ(store.size(), 0u);
  const Step again[] = {
      {200, false, 0, false},         // block 0's memory again
      {kMost, false, kBlock, false},  // 56 left: block 1, which has memory
      {kMost, false, kBlock + kMost, false},
      {kMost, true, 2 * kBlock, true},  // 56 left: block 2, which has none
  };
  // Left unused: 56 of block 0, 56 of block 1 and, once released, 156 of block 2.
  run(store, c, again, std::size(again), "after clear");
  EXPECT_EQ(static_cast<const void*>(&store[0]), block0);
  EXPECT_EQ(static_cast<const void*>(&store[kBlock]), block1);
  store.release(c);
  EXPECT_EQ(store.size(), 500u);
}

// Once every block is taken, allocate says full; memory got ahead goes with the cursor's
// release (the sanitizer build's leak check sees it otherwise).
TEST(SolverNodeStore, AFullStoreRefusesAndReleasesTheSpare) {
  Store store(2 * kBlock);
  Cursor c;
  const Step fill[] = {
      {200, true, 0, true},
      {200, true, kBlock, true},
  };
  run(store, c, fill, std::size(fill), "filling");
  store.prepare(c, kMost);
  ASSERT_NE(c.spare, nullptr);
  EXPECT_EQ(store.allocate(c, kMost), Store::kFull);
  EXPECT_NE(c.spare, nullptr);
  store.release(c);
  EXPECT_EQ(c.spare, nullptr);
  EXPECT_EQ(store.size(), 400u);
}

// Two threads' cursors in one store: each takes its blocks with memory of its own.
TEST(SolverNodeStore, EachCursorBuildsInBlocksOfItsOwn) {
  Store store(kCapacity);
  Cursor a, b;
  store.prepare(a, kMost);
  store.prepare(b, kMost);
  ASSERT_NE(a.spare, nullptr);
  ASSERT_NE(b.spare, nullptr);
  ASSERT_NE(a.spare, b.spare);
  void* const spareB = b.spare;
  EXPECT_EQ(store.allocate(b, 10), 0u);
  EXPECT_EQ(store.allocate(a, 10), kBlock);
  EXPECT_EQ(store.allocate(b, 10), 10u);
  EXPECT_EQ(static_cast<void*>(&store[0]), spareB);
  store.release(a);
  store.release(b);
  EXPECT_EQ(store.size(), 30u);
}

}  // namespace

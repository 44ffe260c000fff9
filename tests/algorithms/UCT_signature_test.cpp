// Search signature: the client's search on fixed positions with fixed seeds. Speed work must
// leave every figure here unchanged. The figures were recorded from the search itself; a
// deliberate change of behaviour updates them, with the reason in the commit message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/UCT.h"
#include "breakthrough/ClientSearch.h"
#include "support/process.h"

namespace {

struct Signature {
  const char* position;
  std::vector<std::pair<int, int>> line;  // (from, to) from the opening
  unsigned seed;
  // The recorded search.
  int from, to;
  double value;
  uint64_t nodes;
  int iterations;
};

// Applies the legal move from -> to; false if there is none.
bool applyMove(BreakthroughGameState& s, int from, int to) {
  BreakthroughMove* m = s.findLegalMove(from, to);
  if (m == nullptr) return false;
  s.ApplyMove(m);
  s.freeMove(m);
  return true;
}

class UCTSignature : public InTempDir {};

TEST_F(UCTSignature, ClientSearchOnFixedPositions) {
  const Signature cases[] = {
      {"opening", {}, 11, 14, 21, 4.6728971962616797, 1000041, 13342},
      {"quiet middle, seat 0 to move",
       {{9, 17}, {54, 46}, {10, 18}, {53, 45}, {11, 19}, {52, 44}},
       12,
       17,
       24,
       2.6726057906458811,
       1000052,
       14369},
      {"b7xa6 played, h4 can take g3, seat 1",
       {{8, 16}, {55, 47}, {16, 24}, {47, 39}, {24, 32}, {39, 31}, {32, 40}, {49, 40}, {14, 22}},
       13,
       31,
       22,
       15.053763440860225,
       1000051,
       14676},
      {"f7xe6 played, seat 1 to move",
       {{12, 20},
        {51, 43},
        {20, 28},
        {43, 35},
        {28, 36},
        {50, 42},
        {36, 44},
        {53, 44},
        {13, 21},
        {52, 45},
        {21, 29}},
       14,
       49,
       41,
       20.431328036322387,
       1000027,
       15469},
  };
  for (const Signature& c : cases) {
    SCOPED_TRACE(c.position);
    // The client's own search and players on a position whose generator is in its fresh state.
    const std::unique_ptr<UCT> client = make_client_search();
    UCT& search = *client;
    BreakthroughGameState state;
    seat_client_players(state, &search);
    state.Reset(0);
    for (const auto& m : c.line) ASSERT_TRUE(applyMove(state, m.first, m.second));
    ASSERT_FALSE(state.Done());

    srandom(c.seed);
    returnValue* r = search.Play(&state, state.getNextPlayer());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->moves, nullptr);
    const BreakthroughMove* m = static_cast<BreakthroughMove*>(r->moves);
    printf("%-40s %2d -> %2d  value %.17g  nodes %llu  iterations %d\n", c.position, m->from, m->to,
           r->getValue(0), static_cast<unsigned long long>(search.nodesExpanded),
           search.iterationSearchLimit);
    EXPECT_EQ(m->from, c.from);
    EXPECT_EQ(m->to, c.to);
    EXPECT_DOUBLE_EQ(r->getValue(0), c.value);
    EXPECT_EQ(search.nodesExpanded, c.nodes);
    EXPECT_EQ(search.iterationSearchLimit, c.iterations);
    delete r;
  }
}

}  // namespace

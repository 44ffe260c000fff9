// Algorithm base: defaults and setters, the expiry rules, counted moves, move ordering and
// the branching cap, the result pool, the node log, copying and the transposition table.
#include "common/Algorithm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "algorithms/algorithmStates.h"
#include "support/process.h"
#include "support/test_game.h"

namespace {

// A player whose ranks are a table by amount, and which notes every ranking question.
class RankingPlayer : public Player {
 public:
  // There is no algorithm behind this player: the tests hand it straight to getMoves, which needs
  // nothing from it but ranks.
  RankingPlayer() : Player(nullptr) {}
  int rankMove(_Move* m, GameState* s, bool flag) override {
    asked.push_back(static_cast<CountMove*>(m)->amount);
    seenState = s;
    seenFlag = flag;
    // The amount is the index into rank, so a game used with this player must keep its largest
    // step below 16; the largest here is 10.
    return rank[static_cast<CountMove*>(m)->amount];
  }
  // All zeros by default, so moves tie unless a test fills the table in.
  int rank[16] = {};
  std::vector<int> asked;
  GameState* seenState = nullptr;
  // Starts as true so that the later check for false proves getMoves passed false, and did not
  // just leave the default in place.
  bool seenFlag = true;
};

// Reads the list without taking it over: the caller still frees the moves. A null list gives an
// empty vector.
std::vector<int> amounts(_Move* list) {
  std::vector<int> v;
  for (_Move* m = list; m != nullptr; m = m->nextMove)
    v.push_back(static_cast<CountMove*>(m)->amount);
  return v;
}

// A result that adds to a shared counter when it is destroyed, which lets the pool and table tests
// see who deletes what. The counter must outlive every value and every clone that points to it.
class CountedValue : public minimaxval {
 public:
  CountedValue(double v, int* deaths) : minimaxval(v, nullptr), deaths_(deaths) {}
  ~CountedValue() override { (*deaths_)++; }
  // The clone shares the death counter, so clones and prototype are counted together. It takes its
  // line from cloneFirstMove, so a prototype line of +3 +2 gives a clone with +3 alone.
  returnValue* clone(GameState* state) const override {
    CountedValue* copy = new CountedValue(value, deaths_);
    copy->moves = cloneFirstMove(state);
    return copy;
  }

 private:
  int* deaths_;
};

// Does for moves what CountedValue does for results: it shows that a result's whole line is freed,
// and freed once.
class CountedMove : public CountMove {
 public:
  CountedMove(int a, int* deaths) : CountMove(a), deaths_(deaths) {}
  ~CountedMove() override { (*deaths_)++; }

 private:
  int* deaths_;
};

}  // namespace

TEST(Algorithm, Defaults) {
  const time_t before = time(nullptr);
  Algorithm a;
  const time_t after = time(nullptr);
  EXPECT_EQ(a.searchPlayer, nullptr);
  EXPECT_EQ(a.hashTable, nullptr);
  EXPECT_FALSE(a.useHashTable);
  EXPECT_FALSE(a.verifyHashTable);
  EXPECT_EQ(a.currentDepth, 0U);
  EXPECT_FALSE(a.depthLimitSet);
  EXPECT_FALSE(a.nodeLimitSet);
  EXPECT_FALSE(a.timeLimitSet);
  EXPECT_FALSE(a.moveTimeSet);
  EXPECT_FALSE(a.randomMoveOrder);
  EXPECT_EQ(a.depthLimit, -1);
  EXPECT_EQ(a.timeLimit, 999999999999999.9);
  EXPECT_EQ(a.nodeLimit, 4294967295ULL);
  EXPECT_EQ(a.branchingFactorLimit, 4294967295ULL);
  EXPECT_EQ(a.returnValuePool, nullptr);
  EXPECT_STREQ(a.getName(), "undefined");
  EXPECT_EQ(a.clone(), nullptr);
  a.resetGameState();
  // The generator is seeded with the calendar time of construction.
  const uint32_t first = a.rng.rand_long();
  // Construction may fall across a change of second, so every second between the two readings is
  // tried as a seed and one match is enough.
  bool matched = false;
  for (time_t t = before; t <= after; t++) {
    mt_random r;
    r.srand(static_cast<uint32_t>(t));
    matched = matched || r.rand_long() == first;
  }
  EXPECT_TRUE(matched);
}

TEST(Algorithm, SettersSetTheirFlags) {
  Algorithm a;
  a.setSearchDepthLimit(5);
  EXPECT_TRUE(a.depthLimitSet);
  EXPECT_EQ(a.depthLimit, 5);
  a.setSearchTimeLimit(2.5);
  EXPECT_TRUE(a.timeLimitSet);
  EXPECT_EQ(a.timeLimit, 2.5);
  a.setSearchNodeLimit(1000000);
  EXPECT_TRUE(a.nodeLimitSet);
  EXPECT_EQ(a.nodeLimit, 1000000U);
  a.setBranchingFactorLimit(3);
  EXPECT_EQ(a.branchingFactorLimit, 3U);
  a.setVerifyHashTable(true);
  EXPECT_TRUE(a.verifyHashTable);
  // Switching the table off when none exists must not build one, which the null check below
  // confirms.
  a.setUseHashTable(false);
  EXPECT_FALSE(a.useHashTable);
  EXPECT_EQ(a.hashTable, nullptr);
  a.iterationSearchLimit = 12;
  EXPECT_EQ(a.getIterationSearchLimit(), 12);
  // A flag once set stays set.
  a.setSearchDepthLimit(-1);
  EXPECT_TRUE(a.depthLimitSet);
}

// Each row sets up one search state and asks searchExpired once. The rows cover the finished game,
// the node limit, the iteration's depth and the overall depth limit, including the values just
// before and just after each boundary.
TEST(Algorithm, SearchExpiredRules) {
  struct Case {
    const char* name;
    bool over;
    int depthLimit;  // INT32_MIN: not set
    // The value -1 means that no iteration has been set up, as after resetCounters.
    int iteration;
    uint32_t depth;
    uint64_t nodeLimit;  // 0: not set
    uint64_t nodes;
    bool expected;
  };
  // A marker outside the tested range is needed because -1 and -2 are themselves depth limits
  // under test.
  const int unset = INT32_MIN;
  // The depth limit rows agree with an unsigned 32-bit test of iteration > limit. Limit 5 lets
  // iteration 5 run and stops 6; iteration -1 reads as 4294967295 and is stopped too. Limit -1
  // reads as 4294967295, which nothing exceeds. Limit -2 reads as 4294967294, so iteration 100
  // passes but -1 does not.
  const Case cases[] = {
      {"nothing set", false, unset, -1, 0, 0, 0, false},
      {"nothing set, deep and busy", false, unset, -1, 1000, 0, 5000000000ULL, false},
      {"game over", true, unset, -1, 0, 0, 0, true},
      {"node limit not reached", false, unset, -1, 0, 1000000, 999999, false},
      {"node limit reached", false, unset, -1, 0, 1000000, 1000000, true},
      {"node limit passed", false, unset, -1, 0, 1000000, 1000001, true},
      {"iteration 0 at the root", false, unset, 0, 0, 0, 0, true},
      {"iteration 3 at depth 2", false, unset, 3, 2, 0, 0, false},
      {"iteration 3 at depth 3", false, unset, 3, 3, 0, 0, true},
      {"iteration 3 at depth 4", false, unset, 3, 4, 0, 0, true},
      {"depth limit 5, iteration 5, depth 4", false, 5, 5, 4, 0, 0, false},
      {"depth limit 5, iteration 5, depth 5", false, 5, 5, 5, 0, 0, true},
      {"depth limit 5, iteration 6, root", false, 5, 6, 0, 0, 0, true},
      {"depth limit 5, no iteration, root", false, 5, -1, 0, 0, 0, true},
      {"depth limit 5, iteration 2, depth 1", false, 5, 2, 1, 0, 0, false},
      {"depth limit -1 never fires", false, -1, -1, 0, 0, 0, false},
      {"depth limit -1 never fires deep", false, -1, -1, 4000000000U, 0, 0, false},
      {"depth limit -2 is huge", false, -2, 100, 50, 0, 0, false},
      {"depth limit -2 below an unset iteration", false, -2, -1, 0, 0, 0, true},
      {"depth limit 0, iteration 0", false, 0, 0, 0, 0, 0, true},
      {"nodes beyond the unset default limit", false, unset, -1, 0, 0, 4294967296ULL, false},
  };
  for (const Case& c : cases) {
    CountGame g(10, 3);
    // The counter at its target of 10 is what ends the game.
    g.counter = c.over ? 10 : 0;
    Algorithm a;
    // This has to come before the assignments below, because it sets the node count and depth to 0
    // and the iteration limit to -1.
    a.resetCounters(&g);
    if (c.depthLimit != unset) a.setSearchDepthLimit(c.depthLimit);
    if (c.nodeLimit != 0) a.setSearchNodeLimit(c.nodeLimit);
    a.iterationSearchLimit = c.iteration;
    a.currentDepth = c.depth;
    a.nodesExpanded = c.nodes;
    EXPECT_EQ(a.searchExpired(&g), c.expected) << c.name;
  }
}

TEST(Algorithm, TimeLimitIsStrict) {
  // Far from zero the clock's few seconds vanish in the rounding, so the elapsed time is
  // exactly -2^60 whatever the clock reads.
  const double start = std::ldexp(1.0, 60);
  // Doubles lie 256 apart just above 2^60 and 128 apart just below it, so a clock reading under 64
  // seconds rounds away in the subtraction. That makes the case of elapsed time equal to the limit
  // repeatable, which a real clock could not do.
  struct Case {
    bool set;
    double limit;
    bool expected;
  };
  const Case cases[] = {
      {true, -start, false},         // elapsed equals the limit
      {true, -start - 256.0, true},  // the next double below
      {true, -start + 256.0, false},
      {false, -start - 256.0, false},  // no flag, no limit
  };
  for (const Case& c : cases) {
    CountGame g;
    Algorithm a;
    a.resetCounters(&g);
    if (c.set) a.setSearchTimeLimit(c.limit);
    // Written directly as well, so that the last row has a limit that is already exceeded but no
    // flag, and must not expire.
    a.timeLimit = c.limit;
    // Set after resetCounters, which would replace it with the current processor time.
    a.startTime = start;
    EXPECT_EQ(a.timeExpired(), c.expected) << c.limit;
    EXPECT_EQ(a.searchExpired(&g), c.expected) << c.limit;
  }
  CountGame g;
  Algorithm a;
  a.resetCounters(&g);
  a.setSearchTimeLimit(1000.0);
  EXPECT_FALSE(a.timeExpired());
  // Elapsed time is never below zero here, so a limit of -1 has passed at once and the test need
  // not wait.
  a.setSearchTimeLimit(-1.0);
  EXPECT_TRUE(a.timeExpired());
}

// The deadline is taken as each search starts, from the asked-at time as it is then, so that one
// setting serves every move of a match.
TEST(Algorithm, MoveTimeEndsTheSearchAtItsDeadline) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  // Read once, so that all rows are measured from the same moment.
  const SearchClock::time_point now = SearchClock::now();
  struct Case {
    const char* what;
    bool set;
    bool fromStart;  // no asked-at time: measured from the start of the search
    SearchClock::time_point asked;
    int limitMs;
    bool expired;
  };
  const Case cases[] = {
      {"no move time", false, false, now - hours(1), 1000, false},
      {"asked an hour ago", true, false, now - hours(1), 1000, true},
      {"asked now, a day to go", true, false, now, 86400000, false},
      {"from the start, a day to go", true, true, now - hours(1), 86400000, false},
      {"the reply's reserve eats the whole limit", true, false, now, 1, true},
  };
  for (const Case& c : cases) {
    CountGame g;
    Algorithm a;
    // Two hours ago matches no row. If setSearchMoveTime read the time at once and did not keep
    // the pointer, the check of the deadline's end below would fail.
    SearchClock::time_point asked = now - hours(2);
    // A null pointer selects measuring from the start of the search. The row's asked time then has
    // no effect, even when it lies an hour back.
    if (c.set) a.setSearchMoveTime(milliseconds(c.limitMs), c.fromStart ? nullptr : &asked);
    asked = c.asked;  // read when the search starts, not when set
    a.resetCounters(&g);
    EXPECT_EQ(a.deadlinePassed(), c.expired) << c.what;
    EXPECT_EQ(a.searchExpired(&g), c.expired) << c.what;
    EXPECT_EQ(a.moveDeadline.limited(), c.set) << c.what;
    if (c.set && !c.fromStart) {
      // The reserve for the reply comes off the limit, and the end is held at the asked-at time
      // when the limit is smaller than the reserve. Rows measured from the start are left out
      // because that moment is read inside resetCounters and is not known exactly here.
      EXPECT_EQ(a.moveDeadline.end(),
                std::max(c.asked, c.asked + milliseconds(c.limitMs) - Algorithm::kReplyReserve))
          << c.what;
    }
  }
  // The next search takes the next move's asked-at time.
  CountGame g;
  Algorithm a;
  SearchClock::time_point asked = now - hours(1);
  // The algorithm keeps the address of asked, so the variable has to live as long as searches are
  // started with it.
  a.setSearchMoveTime(milliseconds(60000), &asked);
  a.resetCounters(&g);
  EXPECT_TRUE(a.deadlinePassed());
  asked = SearchClock::now();
  // Changing asked alone moves nothing: the deadline was fixed by the last resetCounters and stays
  // passed until the next one.
  EXPECT_TRUE(a.deadlinePassed());
  a.resetCounters(&g);
  EXPECT_FALSE(a.deadlinePassed());
}

TEST(Algorithm, ResetCountersStartsASearchAndKeepsTheRest) {
  CountGame g;
  Algorithm a;
  a.setSearchNodeLimit(77);
  a.setSearchDepthLimit(4);
  a.randomMoveOrder = true;
  Player p(nullptr);
  a.searchPlayer = &p;
  a.setReturnValueType(new minimaxval(1.0, nullptr));
  returnValue* pool = a.returnValuePool;
  // Values other than the reset ones, so that the checks below can tell a reset from fields left
  // untouched.
  a.nodesExpanded = 500;
  a.currentDepth = 3;
  a.iterationSearchLimit = 9;
  // One draw moves the generator off its freshly seeded state, so reseeding with the same seed
  // would show up as well.
  a.rng.rand_long();
  mt_random rngBefore = a.rng;
  // The start time must fall between these two readings, which also pins it to the processor clock
  // and not to calendar time.
  const double before = processorSeconds();
  a.resetCounters(&g);
  const double after = processorSeconds();
  EXPECT_EQ(a.nodesExpanded, 0U);
  EXPECT_EQ(a.currentDepth, 0U);
  EXPECT_EQ(a.iterationSearchLimit, -1);
  EXPECT_GE(a.startTime, before);
  EXPECT_LE(a.startTime, after);
  EXPECT_EQ(a.nodeLimit, 77U);
  EXPECT_TRUE(a.nodeLimitSet);
  EXPECT_EQ(a.depthLimit, 4);
  EXPECT_TRUE(a.randomMoveOrder);
  EXPECT_EQ(a.searchPlayer, &p);
  EXPECT_EQ(a.returnValuePool, pool);
  EXPECT_EQ(a.rng.stateIndex, rngBefore.stateIndex);
  // Equal next draws show that the reset neither advanced nor reseeded the generator.
  EXPECT_EQ(a.rng.rand_long(), rngBefore.rand_long());
}

// Applying +2 and +3 takes the counter through 0, 2 and 5, and undoing them in reverse order takes
// it back through 2 to 0. The depth follows both ways, while the node count stays at 2 because
// undoing a move does not uncount it.
TEST(Algorithm, CountedMoves) {
  CountGame g(100, 3);
  g.addPlayer(new Player(nullptr));
  g.addPlayer(new Player(nullptr));
  Algorithm a;
  a.resetCounters(&g);
  CountMove two(2), three(3);
  a.ApplyMove(&g, &two);
  a.ApplyMove(&g, &three);
  a.UndoMove(&g, &three);
  EXPECT_EQ(a.nodesExpanded, 2U);
  EXPECT_EQ(a.currentDepth, 1U);
  EXPECT_EQ(g.counter, 2);
  EXPECT_EQ(g.applied, 2);
  a.UndoMove(&g, &two);
  EXPECT_EQ(a.currentDepth, 0U);
  EXPECT_EQ(a.nodesExpanded, 2U);
  EXPECT_EQ(g.counter, 0);
}

TEST(Algorithm, GetRandomMoveIsThePositions) {
  class Sentinel : public CountGame {
   public:
    _Move* getRandomMove() override {
      asked++;
      return &sentinel;
    }
    // A member of the game, so the test can compare addresses: getRandomMove must pass on the
    // game's own move and not a copy. It is not from the pool and must not be freed.
    CountMove sentinel{42};
    int asked = 0;
  };
  Sentinel g;
  Algorithm a;
  EXPECT_EQ(a.getRandomMove(&g), &g.sentinel);
  EXPECT_EQ(g.asked, 1);
}

TEST(Algorithm, GetMovesWithOneMoveTouchesNothing) {
  for (bool randomOrder : {false, true}) {
    // A step limit of 1 leaves a single legal move, which needs no ordering.
    CountGame g(10, 1);
    RankingPlayer p;
    // The pool's next move carries an old key, which must survive.
    g.freeMove(g.getNewMove());
    // The move just freed is at the head of the pool, so getMoves hands out this very record. A
    // key other than 77 afterwards would mean that the lone move had been ranked or given a random
    // key.
    g.movePool->sortKey = 77;
    Algorithm a;
    a.randomMoveOrder = randomOrder;
    a.setBranchingFactorLimit(0);
    // A copy of the generator, compared after the call to show that no number was drawn, even with
    // random order switched on.
    mt_random before = a.rng;
    _Move* list = a.getMoves(&g, &p);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(amounts(list), std::vector<int>{1});
    EXPECT_EQ(list->sortKey, 77);
    EXPECT_TRUE(p.asked.empty());
    EXPECT_EQ(a.rng.stateIndex, before.stateIndex);
    EXPECT_EQ(a.rng.rand_long(), before.rand_long());
    g.freeMove(list);
  }
}

TEST(Algorithm, GetMovesByRankKeepsGenerationOrderAmongEquals) {
  struct Case {
    const char* name;
    std::vector<int> rank;  // by amount 1..6 (index 0 unused)
    std::vector<int> order;
  };
  // In the last row the moves 6, 5, 4, 3, 2, 1 get the ranks -1, 0, 3, -7, 0, -1. Sorted by
  // descending rank, 4 leads, 5 stays before 2, 6 stays before 1, and 3 comes last.
  const Case cases[] = {
      {"no history: generation order", {0, 0, 0, 0, 0, 0, 0}, {6, 5, 4, 3, 2, 1}},
      {"ranked", {0, 10, 20, 30, 40, 50, 60}, {6, 5, 4, 3, 2, 1}},
      {"reverse ranked", {0, 60, 50, 40, 30, 20, 10}, {1, 2, 3, 4, 5, 6}},
      {"negative ranks sort last", {0, -1, 0, -7, 3, 0, -1}, {4, 5, 2, 6, 1, 3}},
  };
  for (const Case& c : cases) {
    CountGame g(100, 6);
    RankingPlayer p;
    for (int i = 1; i <= 6; i++) p.rank[i] = c.rank[i];
    Algorithm a;
    _Move* list = a.getMoves(&g, &p);
    EXPECT_EQ(amounts(list), c.order) << c.name;
    // Each move is ranked exactly once, in generation order, so ranking happens before the sort
    // and not inside its comparisons.
    EXPECT_EQ(p.asked, (std::vector<int>{6, 5, 4, 3, 2, 1})) << c.name;
    EXPECT_EQ(p.seenState, &g);
    EXPECT_FALSE(p.seenFlag);
    for (_Move* m = list; m != nullptr; m = m->nextMove) {
      EXPECT_EQ(m->sortKey, static_cast<int64_t>(c.rank[static_cast<CountMove*>(m)->amount]));
    }
    g.freeMove(list);
  }
}

TEST(Algorithm, GetMovesByRandomKeys) {
  for (int round = 0; round < 20; round++) {
    CountGame g(100, 10);
    RankingPlayer p;
    Algorithm a;
    a.randomMoveOrder = true;
    // A fixed seed per round replaces the time seed from the constructor, so a failing round can
    // be repeated by its number.
    a.rng.srand(static_cast<uint32_t>(round));
    // Copied before getMoves runs, so it yields the same keys that the call will draw.
    mt_random reference = a.rng;
    // Keys are drawn in generation order (10, 9, ..., 1); the result is a stable sort by
    // descending key.
    struct Keyed {
      int amount;
      int64_t key;
    };
    std::vector<Keyed> expected;
    for (int amount = 10; amount >= 1; amount--) {
      // The 32-bit draw is widened without its sign: a draw such as 3000000000 stays positive as a
      // key, where a signed 32-bit key would turn negative and sort last.
      expected.push_back({amount, static_cast<int64_t>(reference.rand_long())});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Keyed& x, const Keyed& y) { return x.key > y.key; });
    _Move* list = a.getMoves(&g, &p);
    std::vector<int> got = amounts(list);
    ASSERT_EQ(got.size(), 10U);
    int i = 0;
    for (_Move* m = list; m != nullptr; m = m->nextMove, i++) {
      EXPECT_EQ(static_cast<CountMove*>(m)->amount, expected[i].amount) << round;
      EXPECT_EQ(m->sortKey, expected[i].key);
      EXPECT_GE(m->sortKey, 0);
    }
    EXPECT_TRUE(p.asked.empty());
    // Matching next draws prove that getMoves took exactly ten numbers, one per move.
    EXPECT_EQ(a.rng.rand_long(), reference.rand_long());
    g.freeMove(list);
  }
}

TEST(Algorithm, GetMovesBranchingCap) {
  struct Case {
    // A cap of 0 cuts nothing, and neither does a cap of at least the number of moves.
    uint64_t cap;
    std::vector<int> kept;
  };
  // Ranks make amount a worth a; generation is 10, ..., 1 so the order is 10, ..., 1.
  const Case cases[] = {
      {3, {10, 9, 8}},
      {1, {10}},
      {0, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {9, {10, 9, 8, 7, 6, 5, 4, 3, 2}},
      {10, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {11, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {4294967296ULL, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    CountGame g(100, 10);
    RankingPlayer p;
    for (int i = 1; i <= 10; i++) p.rank[i] = i;
    g.freeMove(g.getNewMove());
    // Counted after the pool has been filled once. With a cap of 3, getMoves takes ten moves and
    // gives seven back, so the pool ends up three smaller. A larger drop would mean that the cut
    // moves were lost.
    const int pool = poolSize(g);
    Algorithm a;
    a.setBranchingFactorLimit(c.cap);
    _Move* list = a.getMoves(&g, &p);
    EXPECT_EQ(amounts(list), c.kept) << c.cap;
    EXPECT_EQ(poolSize(g), pool - static_cast<int>(c.kept.size())) << c.cap;
    g.freeMove(list);
  }
  // The cap keeps the highest keys, not the first generated.
  CountGame g(100, 10);
  RankingPlayer p;
  // Amount 1 gets the highest key, -1, although it is generated last, so cutting the list before
  // sorting it would keep 10, 9, 8.
  for (int i = 1; i <= 10; i++) p.rank[i] = -i;
  Algorithm a;
  a.setBranchingFactorLimit(3);
  _Move* list = a.getMoves(&g, &p);
  EXPECT_EQ(amounts(list), (std::vector<int>{1, 2, 3}));
  g.freeMove(list);
}

TEST(Algorithm, ResultPool) {
  // Declared outside the block because the algorithm's destructor, which runs at the end of the
  // block, still adds to it.
  int deaths = 0;
  CountGame g;
  {
    Algorithm a;
    CountedValue* proto = new CountedValue(0.75, &deaths);
    proto->moves = new CountMove(3);
    // The second move is there to be left behind: the clones below must carry +3 alone.
    proto->moves->nextMove = new CountMove(2);
    a.setReturnValueType(proto);
    // The algorithm takes over the prototype itself, which then stays as the last record of the
    // pool and is cloned, not handed out, when nothing else is left.
    EXPECT_EQ(a.returnValuePool, proto);
    EXPECT_EQ(proto->nextValue, nullptr);

    // With only the prototype, every request is a fresh clone.
    returnValue* x = a.getNewReturnValue(&g);
    returnValue* y = a.getNewReturnValue(&g);
    EXPECT_NE(x, proto);
    EXPECT_NE(y, proto);
    EXPECT_NE(x, y);
    EXPECT_EQ(x->getValue(0), 0.75);
    ASSERT_NE(x->moves, nullptr);
    EXPECT_EQ(amounts(x->moves), std::vector<int>{3});
    EXPECT_EQ(a.returnValuePool, proto);

    // Freed records come back first, in chain order, cleared of moves and successor.
    delete x->moves;
    x->moves = nullptr;
    delete y->moves;
    y->moves = nullptr;
    static_cast<minimaxval*>(x)->value = 1.5;
    // Freeing x returns the whole chain behind it, so the pool becomes x, y, prototype.
    x->nextValue = y;
    a.freeReturnValue(x);
    EXPECT_EQ(a.returnValuePool, x);
    EXPECT_EQ(y->nextValue, proto);
    a.freeReturnValue(nullptr);
    EXPECT_EQ(a.returnValuePool, x);

    _Move* stale = new CountMove(9);
    x->moves = stale;  // a line left on a pooled record is not freed by the pool
    returnValue* first = a.getNewReturnValue(&g);
    EXPECT_EQ(first, x);
    EXPECT_EQ(first->moves, nullptr);
    EXPECT_EQ(first->nextValue, nullptr);
    EXPECT_EQ(first->getValue(0), 1.5);  // value fields keep what they held
    // The pool only cleared the pointer, so the move still belongs to the test and has to be
    // deleted here.
    delete stale;
    returnValue* second = a.getNewReturnValue(&g);
    EXPECT_EQ(second, y);
    EXPECT_EQ(second->nextValue, nullptr);
    returnValue* third = a.getNewReturnValue(&g);
    EXPECT_NE(third, proto);
    EXPECT_NE(third, x);
    EXPECT_NE(third, y);
    EXPECT_EQ(a.returnValuePool, proto);
    EXPECT_EQ(deaths, 0);

    // The pool goes with the algorithm, record by record.
    a.freeReturnValue(first);
    a.freeReturnValue(second);
    // A record that was handed out belongs to the caller, who may delete it instead of returning
    // it. That is the one death counted before the pool goes.
    delete third;
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 4);  // third, then first, second and the prototype
}

TEST(Algorithm, SetReturnValueTypeDeletesTheOldPool) {
  int deaths = 0;
  CountGame g;
  Algorithm a;
  a.setReturnValueType(new CountedValue(1.0, &deaths));
  a.freeReturnValue(a.getNewReturnValue(&g));
  a.freeReturnValue(a.getNewReturnValue(&g));  // the same record again
  // The pool holds the recycled record and the prototype at this point. So b is the recycled one,
  // c has to be a fresh clone, and freeing the pair gives a pool of three.
  returnValue* b = a.getNewReturnValue(&g);
  returnValue* c = a.getNewReturnValue(&g);
  b->nextValue = c;
  a.freeReturnValue(b);
  int poolLength = 0;
  for (returnValue* r = a.returnValuePool; r != nullptr; r = r->nextValue) poolLength++;
  EXPECT_EQ(poolLength, 3);
  // A plain minimaxval does not count, so the three deaths below come from the old pool alone.
  minimaxval* next = new minimaxval(2.0, nullptr);
  a.setReturnValueType(next);
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(a.returnValuePool, next);
  EXPECT_EQ(next->nextValue, nullptr);
}

TEST(AlgorithmDeathTest, BaseDispatchSearchEndsWithStatusTen) {
  CountGame g;
  Algorithm a;
  // EXPECT_EXIT runs the block in a child process and matches what it writes to standard error.
  // The dup2 call points standard output there too, so the message is seen on either stream.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        a.DispatchSearch(0, 0, &g);
      },
      testing::ExitedWithCode(10),
      "^Error; using default Play/Analyze, but not overriding Algorithm::DispatchSearch\n$");
}

namespace {

using TempDirTest = InTempDir;

class NamedAlgorithm : public Algorithm {
 public:
  const char* getName() override { return "UCT_N-e1000000_C-100_e-0"; }
};

}  // namespace

using AlgorithmLogTest = TempDirTest;

TEST_F(AlgorithmLogTest, NodeLogAppendsOneLinePerCall) {
  {
    // An existing line shows that logNodes appends to the file and does not start it afresh.
    FILE* f = fopen("nodes.out", "w");
    ASSERT_NE(f, nullptr);
    fputs("earlier\n", f);
    fclose(f);
  }
  NamedAlgorithm a;
  a.iterationSearchLimit = 1234;
  a.nodesExpanded = 1000003;
  a.logNodes();
  Algorithm plain;
  plain.iterationSearchLimit = -1;
  // Too large for 32 bits, so the log must print the full 64-bit count.
  plain.nodesExpanded = 5000000000ULL;
  plain.logNodes();
  EXPECT_EQ(readFile(dir_ + "/nodes.out"),
            "earlier\n"
            "UCT_N-e1000000_C-100_e-0\t1234\t1000003\n"
            "undefined\t-1\t5000000000\n");
}

TEST_F(AlgorithmLogTest, NodeLogThatCannotBeOpenedIsSkipped) {
  // A directory of that name makes opening the file for writing fail whatever the user's rights,
  // which removing write permission would not do for root.
  ASSERT_EQ(mkdir("nodes.out", 0700), 0);
  Algorithm a;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  a.logNodes();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Algorithm, CopyConstructorWithoutTable) {
  Algorithm a;
  Player p(nullptr);
  a.searchPlayer = &p;
  a.iterationSearchLimit = 6;
  a.setVerifyHashTable(true);
  a.currentDepth = 2;
  a.nodesExpanded = 321;
  a.setSearchDepthLimit(8);
  a.setSearchNodeLimit(1000);
  a.setSearchTimeLimit(3.5);
  const SearchClock::time_point asked = SearchClock::now();
  a.setSearchMoveTime(std::chrono::milliseconds(250), &asked);
  a.randomMoveOrder = true;
  a.setBranchingFactorLimit(4);
  a.startTime = 12.25;
  a.setReturnValueType(new minimaxval(1.0, nullptr));
  a.rng.rand_long();
  CountGame g;
  // Fixes the move deadline that the copy is compared on. It also resets the iteration limit,
  // depth, node count and start time, which is why those four are set again below.
  a.resetCounters(&g);
  a.iterationSearchLimit = 6;
  a.currentDepth = 2;
  a.nodesExpanded = 321;
  a.startTime = 12.25;
  Algorithm copy(a);
  EXPECT_EQ(copy.iterationSearchLimit, 6);
  EXPECT_FALSE(copy.useHashTable);
  EXPECT_TRUE(copy.verifyHashTable);
  EXPECT_EQ(copy.currentDepth, 2U);
  EXPECT_EQ(copy.nodesExpanded, 321U);
  EXPECT_TRUE(copy.depthLimitSet);
  EXPECT_TRUE(copy.nodeLimitSet);
  EXPECT_TRUE(copy.timeLimitSet);
  EXPECT_TRUE(copy.randomMoveOrder);
  EXPECT_EQ(copy.depthLimit, 8);
  EXPECT_EQ(copy.nodeLimit, 1000U);
  EXPECT_EQ(copy.timeLimit, 3.5);
  EXPECT_EQ(copy.branchingFactorLimit, 4U);
  EXPECT_EQ(copy.startTime, 12.25);
  EXPECT_TRUE(copy.moveTimeSet);
  EXPECT_EQ(copy.moveTime, std::chrono::milliseconds(250));
  // Original and copy share the address, so asked must outlive the searches of both.
  EXPECT_EQ(copy.moveAskedAt, &asked);
  EXPECT_EQ(copy.moveDeadline.end(), a.moveDeadline.end());
  EXPECT_EQ(copy.searchPlayer, nullptr);
  // Each algorithm deletes its own pool, so a shared pool would be deleted twice.
  EXPECT_EQ(copy.returnValuePool, nullptr);
  EXPECT_EQ(copy.hashTable, nullptr);
  // The copy's generator is unseeded: the default-seed stream, the same in every run.
  EXPECT_EQ(copy.rng.stateIndex, 625);
  EXPECT_EQ(copy.rng.rand_long(), 3499211612U);
  // The copy is independent of the original's pool.
  copy.setReturnValueType(new minimaxval(2.0, nullptr));
  EXPECT_NE(copy.returnValuePool, a.returnValuePool);
}

TEST(Algorithm, ClearHashTableWithoutTableDoesNothing) {
  CountGame g;
  Algorithm a;
  a.clearHashTable(&g);
  // resetCounters empties the table as well, so it too must cope with having none.
  a.resetCounters(&g);
  EXPECT_EQ(a.hashTable, nullptr);
}

namespace {

// The part of a table record that decides both its bucket and its match. The cast in equals relies
// on every record in the table holding a KeyPart as its algRecord.
class KeyPart : public algorithmState {
 public:
  explicit KeyPart(uint64_t k) : key(k) {}
  uint64_t hash_key() override { return key; }
  bool equals(State* other) override { return static_cast<KeyPart*>(other)->key == key; }
  uint64_t key;
};

// Gives the same key and equals everything, so records differ by their KeyPart alone. Its
// destructor counts how many records were freed.
class GamePart : public gameHashState {
 public:
  explicit GamePart(int* deaths) : deaths_(deaths) {}
  ~GamePart() override { (*deaths_)++; }
  uint64_t hash_key() override { return 0; }
  bool equals(State*) override { return true; }

 private:
  int* deaths_;
};

// The parts become the record's to delete, and the record becomes the table's once it is added.
// The result may be null.
HashState* record(uint64_t key, returnValue* result, int* deaths) {
  HashState* h = new HashState;
  h->algRecord = new KeyPart(key);
  h->gameRecord = new GamePart(deaths);
  h->result = result;
  return h;
}

}  // namespace

// The table has 49979693 buckets (about 400 MB of heads): each test builds one at most.
TEST(Algorithm, SetUseHashTableBuildsOneTableAndKeepsIt) {
  int recordDeaths = 0, moveDeaths = 0, valueDeaths = 0;
  CountGame g;
  Algorithm a;
  a.setUseHashTable(true);
  ASSERT_NE(a.hashTable, nullptr);
  EXPECT_TRUE(a.useHashTable);
  EXPECT_EQ(a.hashTable->tableSize, 49979693);
  EXPECT_EQ(a.hashTable->numItems, 0);
  // Kept to show that switching the table off and on again neither frees nor rebuilds it.
  HashTable* table = a.hashTable;
  a.setUseHashTable(false);
  EXPECT_FALSE(a.useHashTable);
  EXPECT_EQ(a.hashTable, table);
  a.setUseHashTable(true);
  EXPECT_EQ(a.hashTable, table);

  // Emptying the table frees every stored record, its result and the result's line once.
  CountedValue* withLine = new CountedValue(1.0, &valueDeaths);
  withLine->moves = new CountedMove(1, &moveDeaths);
  withLine->moves->nextMove = new CountedMove(2, &moveDeaths);
  table->Add(record(5, withLine, &recordDeaths));
  // This key leaves the remainder 5 when divided by the table size, the same as the first record's
  // key, so emptying also has to cope with two records that collide.
  table->Add(record(49979693ULL + 5, new CountedValue(2.0, &valueDeaths), &recordDeaths));
  table->Add(record(7, nullptr, &recordDeaths));
  a.clearHashTable(&g);
  EXPECT_EQ(table->numItems, 0);
  EXPECT_EQ(recordDeaths, 3);
  EXPECT_EQ(valueDeaths, 2);
  EXPECT_EQ(moveDeaths, 2);
  // A zero count alone could hide leftover entries, so the iterator must find nothing either.
  table->iterReset();
  EXPECT_TRUE(table->iterDone());
  EXPECT_EQ(a.hashTable, table);

  table->Add(record(9, new CountedValue(3.0, &valueDeaths), &recordDeaths));
  // Starting a new search must empty the table just as clearHashTable does, without replacing it.
  a.resetCounters(&g);
  EXPECT_EQ(table->numItems, 0);
  EXPECT_EQ(recordDeaths, 4);
}

TEST(Algorithm, CopyOfATableUserGetsItsOwnEmptyTable) {
  Algorithm a;
  a.useHashTable = true;  // the flag alone: the original builds no table of its own here
  // The copy goes by the flag and not by the original's table pointer, so it builds a table even
  // though the original has none.
  Algorithm copy(a);
  EXPECT_TRUE(copy.useHashTable);
  ASSERT_NE(copy.hashTable, nullptr);
  EXPECT_EQ(copy.hashTable->tableSize, 49979693);
  EXPECT_EQ(copy.hashTable->numItems, 0);
  EXPECT_EQ(a.hashTable, nullptr);
}

TEST(Algorithm, GetMovesOfAFinishedGameIsNull) {
  // With a target of 0 the game is over before the first move, so both the random and the ranked
  // ordering have to accept an empty list.
  CountGame g(0, 3);
  RankingPlayer p;
  Algorithm a;
  a.randomMoveOrder = true;
  EXPECT_EQ(a.getMoves(&g, &p), nullptr);
  a.randomMoveOrder = false;
  EXPECT_EQ(a.getMoves(&g, &p), nullptr);
  EXPECT_TRUE(p.asked.empty());
}

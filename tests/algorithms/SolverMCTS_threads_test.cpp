// The solver search with several threads, on one shared tree and on a tree per thread: what a
// sound parallel search gives whatever the interleaving of its threads. A legal move; every
// visit at the root one that a backup completed (no virtual loss left behind); the proofs of a
// one-thread search; the move budget kept within one iteration per thread; kept subtrees; a
// search that goes on once its node store is full; each thread playing out with a copy of the
// knowledge of its own. Only the search's public face is used, so that the checks hold for any
// tree core. make test-tsan runs this suite under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/SolverMCTS.h"
#include "bench/positions.h"
#include "breakthrough/BreakthroughSearch.h"
#include "breakthrough/rules/Notation.h"
#include "support/positions.h"
#include "support/take_away.h"

namespace {

using BtSearch = StrongSearch;
using BtMove = BreakthroughSearchGame::Move;

// Take one, two or three stones (the side to move loses on a multiple of four).
using TakeThree = TakeAway<3>;

bool sameMove(const TakeThree::Move& a, const TakeThree::Move& b) { return a.take == b.take; }
bool sameMove(BtMove a, BtMove b) { return a == b; }

// The most moves one iteration applies: its descent and playout follow one line of the game,
// and no Breakthrough line is longer than 16 pieces times 6 rows for each side; its expansion
// looks at each move once.
constexpr uint64_t kMostPerIteration = 2 * 16 * 6 + BreakthroughSearchGame::kMaxMoves;

template <class G>
bool isLegal(G position, const typename G::Move& move) {
  typename G::Move moves[G::kMaxMoves];
  const int n = position.moves(moves);
  for (int i = 0; i < n; i++) {
    if (sameMove(moves[i], move)) return true;
  }
  return false;
}

template <class S>
int64_t rootVisits(const S& search) {
  int64_t sum = 0;
  for (const auto& c : search.rootChildren()) sum += c.visits;
  return sum;
}

// The guards of the client's playouts, without the trained models.
BreakthroughKnowledge guarded() {
  BreakthroughKnowledge::Parts parts;
  parts.guardThreats = true;
  return BreakthroughKnowledge(nullptr, parts);
}

BreakthroughSearchGame opening() { return BreakthroughSearchGame(); }

// The benchmarks' mid-game position: fourteen quiet plies, the centre in contact, seat 0 to
// move with a capture.
BreakthroughSearchGame midgame() {
  BreakthroughGameState s;
  setup_opening(s);
  std::string bad;
  EXPECT_TRUE(apply_move_texts(s, kMidgame, bad)) << bad;
  return BreakthroughSearchGame(s);
}

BreakthroughSearchGame named(const std::vector<const char*>& seat0,
                             const std::vector<const char*>& seat1, int turn) {
  BreakthroughGameState s;
  setPositionNamed(s, seat0, seat1, turn);
  return BreakthroughSearchGame(s);
}

// The client's --strong settings with threads and a budget of applied moves; a fresh tree
// for every search unless reuse.
mcts::Settings strong(int threads, bool rootParallel, uint64_t budget, bool reuse = false) {
  SearchOptions o;
  o.strong = true;
  o.threads = threads;
  o.rootParallel = rootParallel;
  o.nodesSet = true;
  o.nodes = budget;
  mcts::Settings s = solver_settings(o);
  s.reuse = reuse;
  return s;
}

struct Threads {
  const char* what;
  int threads;
  bool rootParallel;
};
const Threads kThreads[] = {{"4 threads", 4, false}, {"8 threads", 8, false}, {"4 trees", 4, true}};

struct Named {
  const char* what;
  BreakthroughSearchGame (*position)();
};
const Named kUnsolved[] = {{"opening", opening}, {"mid-game", midgame}};

std::string label(const Threads& t, const char* what, uint64_t budget = 0) {
  return std::string(t.what) + ", " + what + (budget > 0 ? ", " + std::to_string(budget) : "");
}

// What every search that ends on its budget must give: a legal move, the budget spent and
// overrun by at most one iteration a thread, and the root's children holding exactly the
// iterations' visits (an in-flight visit left behind would add to them, a lost backup take
// from them).
void expectSoundBudgetSearch(const BtSearch& search, const BtSearch::Result& r,
                             const BreakthroughSearchGame& position, int threads, uint64_t budget,
                             const std::string& where) {
  ASSERT_TRUE(r.found) << where;
  EXPECT_TRUE(isLegal(position, r.move)) << where << ": " << r.move;
  EXPECT_EQ(r.proof, mcts::kUnproven) << where;
  const mcts::Stats& st = search.stats();
  EXPECT_GE(st.applied, budget) << where;
  EXPECT_LT(st.applied, budget + threads * kMostPerIteration) << where;
  EXPECT_GT(st.iterations, 0u) << where;
  EXPECT_EQ(rootVisits(search), static_cast<int64_t>(st.iterations)) << where;
  for (const auto& c : search.rootChildren()) {
    EXPECT_GE(c.visits, 0) << where;
    EXPECT_GE(c.value, 0.0) << where;
    EXPECT_LE(c.value, 1.0) << where;
  }
}

TEST(SolverMCTSThreads, SoundSearchesOnBreakthrough) {
  for (const Threads& t : kThreads) {
    for (const Named& p : kUnsolved) {
      for (uint64_t budget : {30000u, 200000u}) {
        BtSearch search(strong(t.threads, t.rootParallel, budget), guarded(), /*seed=*/11);
        const BreakthroughSearchGame position = p.position();
        const auto r = search.run(position, MoveDeadline());
        expectSoundBudgetSearch(search, r, position, t.threads, budget, label(t, p.what, budget));
      }
    }
  }
}

// Positions the solver proves within a small budget, with what they are by hand.
template <class G>
struct Solvable {
  const char* what;
  G position;
  mcts::Proof proof;                  // for the side to move
  std::vector<typename G::Move> win;  // the one winning move, for a won position
};

// Searches c with one thread and with t, and checks both against the hand answer and each
// other: the same proof and move, no child proven one way in one search and the other way in
// the other, every child proven lost in a lost position, and the root's children holding the
// iterations' visits but for descents begun while another thread proved the root.
template <class G, class K>
void expectProofsOfOneThread(const Solvable<G>& c, const K& knowledge, const Threads& t,
                             const mcts::Settings& one, const mcts::Settings& many) {
  const std::string where = label(t, c.what);
  mcts::Search<G, K> reference(one, knowledge, /*seed=*/5), parallel(many, knowledge, /*seed=*/5);
  const auto r1 = reference.run(c.position, MoveDeadline());
  const auto rn = parallel.run(c.position, MoveDeadline());
  ASSERT_TRUE(r1.found && rn.found) << where;
  ASSERT_EQ(r1.proof, c.proof) << where << ": one thread";
  EXPECT_EQ(rn.proof, c.proof) << where;
  const auto k1 = reference.rootChildren(), kn = parallel.rootChildren();
  ASSERT_EQ(k1.size(), kn.size()) << where;
  for (size_t k = 0; k < k1.size(); k++) {
    ASSERT_TRUE(sameMove(k1[k].move, kn[k].move)) << where << ": child " << k;
    if (k1[k].proof != mcts::kUnproven && kn[k].proof != mcts::kUnproven) {
      EXPECT_EQ(k1[k].proof, kn[k].proof) << where << ": child " << k;
    }
    if (c.proof == mcts::kLoss) {
      EXPECT_EQ(kn[k].proof, mcts::kLoss) << where << ": child " << k;
    }
  }
  if (c.proof == mcts::kWin) {
    ASSERT_EQ(c.win.size(), 1u);
    EXPECT_TRUE(sameMove(r1.move, c.win[0])) << where << ": one thread";
    EXPECT_TRUE(sameMove(rn.move, c.win[0])) << where;
    // A proven root ends the search before its budget.
    EXPECT_LT(parallel.stats().applied, many.moveBudget) << where;
    const int64_t visits = rootVisits(parallel);
    const int64_t iterations = static_cast<int64_t>(parallel.stats().iterations);
    EXPECT_LE(visits, iterations) << where;
    EXPECT_GE(visits, iterations - (t.threads - 1)) << where;
  }
}

BtMove btMove(const char* from, const char* to, bool capture) {
  return breakthrough_code::make(squareNamed(from), squareNamed(to), capture);
}

TEST(SolverMCTSThreads, ProofsMatchOneThreadOnBreakthrough) {
  const Solvable<BreakthroughSearchGame> cases[] = {
      // d8 would take c7 or e7; only d7 escapes it and steps home next, one move before the
      // runner on h3 does. (With the runner further back every move wins, some later.)
      {"only d6-d7 wins",
       named({"d6", "b2"}, {"d8", "h3"}, 0),
       mcts::kWin,
       {btMove("d6", "d7", false)}},
      // b2 threatens b1: c1xb2 first, then the e6 runner is two steps from home.
      {"c1xb2, then run",
       named({"c1", "e6"}, {"b2", "h8"}, 0),
       mcts::kWin,
       {btMove("c1", "b2", true)}},
      {"f8xg7, then run, for seat 1",
       named({"g7", "a1"}, {"f8", "d3"}, 1),
       mcts::kWin,
       {btMove("f8", "g7", true)}},
      // Nothing of seat 1 reaches e7 or e8 in time.
      {"lost: the runner on e6", named({"b2", "e6"}, {"h8"}, 1), mcts::kLoss, {}},
  };
  for (const Threads& t : kThreads) {
    for (const auto& c : cases) {
      expectProofsOfOneThread(c, guarded(), t, strong(1, false, 200000),
                              strong(t.threads, t.rootParallel, 200000));
    }
  }
}

TEST(SolverMCTSThreads, ProofsMatchOneThreadOnTakeAway) {
  const auto pile = [](int stones) {
    TakeThree g;
    g.stones = stones;
    return g;
  };
  const Solvable<TakeThree> cases[] = {
      {"13 stones: take 1", pile(13), mcts::kWin, {{1}}},
      {"15 stones: take 3", pile(15), mcts::kWin, {{3}}},
      {"12 stones: lost", pile(12), mcts::kLoss, {}},
  };
  for (const Threads& t : kThreads) {
    for (const auto& c : cases) {
      mcts::Settings one;
      one.solver = true;
      one.moveBudget = 400000;
      one.maxNodes = 1u << 18;
      mcts::Settings many = one;
      many.threads = t.threads;
      many.rootParallel = t.rootParallel;
      expectProofsOfOneThread(c, TakeAwayKnowledge<3>{}, t, one, many);
    }
  }
}

// Take-away knowledge that notes, for each object that plays out, the threads it plays on, the
// seed it was last given and a mark that only the object handed to the search carries. An
// object's first playout waits (a few seconds at most) until as many objects as expected have
// played one, so that every thread is seen however the threads are scheduled.
struct Witness : TakeAwayKnowledge<3> {
  struct Use {
    std::set<std::thread::id> threads;
    uint32_t seed = 0;
    int mark = 0;
  };
  struct Log {
    std::mutex lock;
    std::condition_variable arrived;
    size_t expected = 0;
    bool late = false;  // a wait ran out: no more waits
    std::map<const Witness*, Use> uses;
  };
  Log* log = nullptr;
  int mark = 0;
  uint32_t seeded = 0;

  void seed(uint32_t s) {
    TakeAwayKnowledge<3>::seed(s);
    seeded = s;
  }
  double playout(TakeThree& g, int plies, uint64_t& applied) {
    if (log != nullptr) note();
    return TakeAwayKnowledge<3>::playout(g, plies, applied);
  }
  void note() {
    std::unique_lock<std::mutex> hold(log->lock);
    const bool first = log->uses.count(this) == 0;
    Use& use = log->uses[this];
    use.threads.insert(std::this_thread::get_id());
    use.seed = seeded;
    use.mark = mark;
    const auto all = [this] { return log->uses.size() >= log->expected; };
    if (all()) {
      log->arrived.notify_all();
    } else if (first && !log->late) {
      log->late = !log->arrived.wait_for(hold, std::chrono::seconds(5), all);
    }
  }
};

// Every thread plays out with a copy of the knowledge handed to the search, its own and seeded
// apart from the others, made afresh for each search; nobody draws from the object handed in.
TEST(SolverMCTSThreads, EachThreadPlaysOutWithKnowledgeOfItsOwn) {
  const Threads cases[] = {{"1 thread", 1, false}, kThreads[0], kThreads[1], kThreads[2]};
  for (const Threads& t : cases) {
    Witness::Log log;
    log.expected = static_cast<size_t>(t.threads);
    Witness given;
    given.log = &log;
    given.mark = 42;
    given.seed(99);
    mcts::Settings s;
    s.threads = t.threads;
    s.rootParallel = t.rootParallel;
    s.moveBudget = 100000;
    mcts::Search<TakeThree, Witness> search(s, given, /*seed=*/5);
    std::set<uint32_t> seeds;
    for (int run = 0; run < 2; run++) {
      const std::string where = label(t, run == 0 ? "first search" : "second search");
      log.uses.clear();
      log.late = false;
      TakeThree pile;
      pile.stones = 40;
      ASSERT_TRUE(search.run(pile, MoveDeadline()).found) << where;
      EXPECT_EQ(log.uses.size(), static_cast<size_t>(t.threads)) << where;
      std::set<std::thread::id> threads;
      for (const auto& [who, use] : log.uses) {
        EXPECT_NE(who, &given) << where;
        EXPECT_NE(who, &search.knowledge()) << where;
        EXPECT_EQ(use.threads.size(), 1u) << where << ": one object on several threads";
        threads.insert(use.threads.begin(), use.threads.end());
        EXPECT_EQ(use.mark, 42) << where << ": not a copy of the object handed in";
        seeds.insert(use.seed);
      }
      EXPECT_EQ(threads.size(), static_cast<size_t>(t.threads)) << where;
    }
    EXPECT_EQ(seeds.size(), static_cast<size_t>(2 * t.threads)) << label(t, "seeds");
    EXPECT_EQ(search.knowledge().random, 99u) << label(t, "the object handed in drew");
  }
}

// One search object over a game: the same position again keeps the whole tree, a position two
// plies below keeps that subtree, whose visits come from the node the first move led to, and
// an unrelated position starts afresh.
TEST(SolverMCTSThreads, KeepsTheSubtreeAcrossSearches) {
  constexpr uint64_t kBudget = 100000;
  for (const Threads& t : kThreads) {
    const std::string where = label(t, "mid-game");
    BtSearch search(strong(t.threads, t.rootParallel, kBudget, /*reuse=*/true), guarded(),
                    /*seed=*/17);
    BreakthroughSearchGame position = midgame();
    const auto first = search.run(position, MoveDeadline());
    expectSoundBudgetSearch(search, first, position, t.threads, kBudget, where + ", first");
    EXPECT_FALSE(search.stats().reused) << where;
    const int64_t before = rootVisits(search);

    const auto again = search.run(position, MoveDeadline());
    ASSERT_TRUE(again.found) << where;
    EXPECT_TRUE(search.stats().reused) << where;
    EXPECT_EQ(rootVisits(search), before + static_cast<int64_t>(search.stats().iterations))
        << where << ", the same position again";

    int32_t playedVisits = -1;
    for (const auto& c : search.rootChildren()) {
      if (c.move == again.move) playedVisits = c.visits;
    }
    ASSERT_GT(playedVisits, 0) << where;
    position.apply(again.move);
    BtMove replies[BreakthroughSearchGame::kMaxMoves];
    ASSERT_GT(position.moves(replies), 0) << where;
    position.apply(replies[0]);
    const auto below = search.run(position, MoveDeadline());
    ASSERT_TRUE(below.found) << where;
    EXPECT_TRUE(isLegal(position, below.move)) << where;
    // Of separate trees, one that gave the move played few visits may not have expanded it,
    // and starts afresh.
    if (!t.rootParallel) {
      EXPECT_TRUE(search.stats().reused) << where << ", two plies below";
    }
    const int64_t iterations = static_cast<int64_t>(search.stats().iterations);
    EXPECT_GE(rootVisits(search), iterations) << where << ", two plies below";
    EXPECT_LE(rootVisits(search), iterations + playedVisits) << where << ", two plies below";

    const BreakthroughSearchGame start = opening();
    const auto fresh = search.run(start, MoveDeadline());
    EXPECT_FALSE(search.stats().reused) << where << ", the opening";
    expectSoundBudgetSearch(search, fresh, start, t.threads, kBudget, where + ", the opening");
  }
}

// A store of a few thousand nodes fills early in every search here; the search must go on
// from there, spend its budget, and keep its root's visits within a stated tolerance of its
// iterations.
TEST(SolverMCTSThreads, AFullNodeStoreKeepsTheSearchGoing) {
  constexpr uint32_t kNodes = 3000;
  constexpr uint64_t kBudget = 100000;
  const Threads cases[] = {{"1 thread", 1, false}, kThreads[0], kThreads[1], kThreads[2]};
  for (const Threads& t : cases) {
    for (const Named& p : kUnsolved) {
      uint64_t iterations = 0;
      for (uint64_t budget : {kBudget, 4 * kBudget}) {
        const std::string where = label(t, p.what, budget);
        mcts::Settings s = strong(t.threads, t.rootParallel, budget);
        s.maxNodes = kNodes;
        BtSearch search(s, guarded(), /*seed=*/23);
        const BreakthroughSearchGame position = p.position();
        const auto r = search.run(position, MoveDeadline());
        ASSERT_TRUE(r.found) << where;
        EXPECT_TRUE(isLegal(position, r.move)) << where << ": " << r.move;
        const mcts::Stats& st = search.stats();
        EXPECT_GE(st.applied, budget) << where;
        EXPECT_LT(st.applied, budget + t.threads * kMostPerIteration) << where;
        const int trees = t.rootParallel ? t.threads : 1;
        EXPECT_LE(st.nodes, static_cast<uint32_t>(trees) * kNodes) << where;
        // Visits lost where the store makes room: at most one in a hundred iterations and one
        // a thread. None may be added.
        const int64_t visits = rootVisits(search);
        const int64_t n = static_cast<int64_t>(st.iterations);
        EXPECT_LE(visits, n) << where;
        EXPECT_GE(visits, n - n / 100 - t.threads) << where;
        if (iterations > 0) {
          // Four times the budget: at least twice the iterations, past the full store.
          EXPECT_GE(st.iterations, 2 * iterations) << where;
        }
        iterations = st.iterations;
      }
    }
  }
}

}  // namespace

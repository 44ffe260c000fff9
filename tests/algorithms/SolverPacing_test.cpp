// When a search on a clock stops: the pacer's verdicts on made-up courses of a search (the top two
// root moves' visits, the best move and its value over time, the speed from the iterations), each
// worked out by hand; then the pacer in the search itself, on a take-away game.
#include "algorithms/SolverPacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "algorithms/SolverMCTS.h"
#include "support/take_away.h"

namespace {

using mcts::Pacer;
using std::chrono::milliseconds;

const char* verdictName(Pacer::Verdict v) {
  switch (v) {
    case Pacer::kGoOn:
      return "go on";
    case Pacer::kSettled:
      return "settled";
    case Pacer::kOnlyMove:
      return "only move";
    case Pacer::kTarget:
      return "target";
    case Pacer::kCap:
      return "cap";
  }
  return "?";
}

// One look at the root, at a time in ms after the search's start.
struct Look {
  int atMs;
  uint64_t iterations;
  int moves, best;
  int64_t bestVisits, secondVisits;
  double value;
  Pacer::Verdict expected;
};

struct Course {
  const char* what;
  int targetMs, capMs;
  double previousValue;  // < 0: no previous search
  std::vector<Look> looks;
};

// Every course aims at 100 ms. A lead counts against iterations x (time left / time spent).
const Course kCourses[] = {
    {"a lead the time left cannot make up stops the search early",
     100,
     200,
     -1,
     // At 50 ms: 1000 iterations, 1000 to come by 100 ms; a lead of 999 goes on. At 60 ms:
     // 1200 iterations, 800 to come; a lead of 810 cannot be made up.
     {{50, 1000, 3, 0, 1500, 501, 0.5, Pacer::kGoOn},
      {60, 1200, 3, 0, 1000, 190, 0.5, Pacer::kSettled}}},
    {"a lead just short of the iterations to come goes on",
     100,
     200,
     -1,
     {{60, 1200, 3, 0, 1000, 210, 0.5, Pacer::kGoOn},
      {100, 2000, 3, 0, 1500, 500, 0.5, Pacer::kTarget}}},
    {"too few iterations to trust the speed",
     100,
     200,
     -1,
     // 200 iterations by 90 ms make 22 to come; the speed counts from 256 iterations on.
     {{90, 200, 2, 0, 200, 0, 0.5, Pacer::kGoOn}, {91, 260, 2, 0, 260, 0, 0.5, Pacer::kSettled}}},
    {"a best move that held the lead stops at the target",
     100,
     200,
     -1,
     {{10, 300, 4, 2, 100, 90, 0.5, Pacer::kGoOn},
      {50, 1500, 4, 2, 500, 480, 0.5, Pacer::kGoOn},
      {100, 3000, 4, 2, 1000, 990, 0.5, Pacer::kTarget}}},
    {"the first best seen has led since the start",
     100,
     200,
     -1,
     {{95, 3000, 4, 3, 1000, 990, 0.5, Pacer::kGoOn},
      {100, 3100, 4, 3, 1010, 1000, 0.5, Pacer::kTarget}}},
    // The lead changed at 80 ms: 20 ms before the target, less than a quarter of 100 ms.
    {"a best move that changed late runs on to the cap",
     100,
     200,
     -1,
     {{10, 300, 4, 0, 100, 90, 0.5, Pacer::kGoOn},
      {80, 2400, 4, 1, 800, 790, 0.5, Pacer::kGoOn},
      {100, 3000, 4, 1, 1000, 990, 0.5, Pacer::kGoOn},
      {150, 4500, 4, 1, 1500, 1490, 0.5, Pacer::kGoOn},
      {200, 6000, 4, 1, 2000, 1990, 0.5, Pacer::kCap}}},
    // Changed at 70 ms: 30 ms before the target, more than a quarter.
    {"a change long enough before the target stops there",
     100,
     200,
     -1,
     {{10, 300, 4, 0, 100, 90, 0.5, Pacer::kGoOn},
      {70, 2100, 4, 1, 700, 690, 0.5, Pacer::kGoOn},
      {100, 3000, 4, 1, 1000, 990, 0.5, Pacer::kTarget}}},
    // Past the target the lead counts against the time to the cap: at 150 ms, 4500 iterations
    // make 1500 to come by 200 ms.
    {"a search run on stops once its lead is settled against the cap",
     100,
     200,
     -1,
     {{10, 300, 4, 0, 100, 90, 0.5, Pacer::kGoOn},
      {90, 2700, 4, 1, 900, 890, 0.5, Pacer::kGoOn},
      {100, 3000, 4, 1, 1000, 990, 0.5, Pacer::kGoOn},
      {150, 4500, 4, 1, 3000, 1400, 0.5, Pacer::kSettled}}},
    {"a value fallen since the previous search asks for more time",
     100,
     200,
     0.7,
     {{100, 3000, 4, 0, 1500, 900, 0.55, Pacer::kGoOn},
      {200, 6000, 4, 0, 3000, 1900, 0.55, Pacer::kCap}}},
    // At 60 ms, 1200 iterations make 800 to come by the target but 2800 by the cap.
    {"a fall seen before the target judges the lead against the cap",
     100,
     200,
     0.7,
     {{60, 1200, 4, 0, 1000, 100, 0.5, Pacer::kGoOn},
      {100, 2000, 4, 0, 1600, 200, 0.5, Pacer::kGoOn},
      {200, 4000, 4, 0, 3000, 400, 0.5, Pacer::kCap}}},
    // The fall at 10 ms comes before the speed counts; at 60 ms the value is back, and the lead of
    // 900 is more than the 800 iterations to come by the target.
    {"a fall before the speed counts runs nothing on",
     100,
     200,
     0.7,
     {{10, 200, 4, 0, 150, 0, 0.5, Pacer::kGoOn},
      {60, 1200, 4, 0, 1000, 100, 0.65, Pacer::kSettled}}},
    {"a move without visits has no value to fall",
     100,
     200,
     0.7,
     {{100, 0, 4, 0, 0, 0, 0.0, Pacer::kTarget}}},
    {"a small fall does not", 100, 200, 0.7, {{100, 3000, 4, 0, 1500, 900, 0.65, Pacer::kTarget}}},
    {"a rise does not either", 100, 200, 0.3, {{100, 3000, 4, 0, 1500, 900, 0.65, Pacer::kTarget}}},
    {"one move left needs no search", 100, 200, -1, {{0, 0, 1, 0, 0, 0, 0.5, Pacer::kOnlyMove}}},
    {"nor does none", 100, 200, -1, {{0, 0, 0, -1, 0, 0, 0.0, Pacer::kOnlyMove}}},
    {"a cap before the target is the target",
     100,
     50,
     -1,
     {{90, 2700, 4, 1, 900, 890, 0.5, Pacer::kGoOn},
      {100, 3000, 4, 1, 1000, 990, 0.5, Pacer::kCap}}},
};

TEST(SolverPacing, VerdictsOnMadeUpSearches) {
  const SearchClock::time_point t0 = SearchClock::now();
  for (const Course& c : kCourses) {
    Pacer pacer;
    if (c.previousValue >= 0) pacer.finished(c.previousValue);
    pacer.aim(t0 + milliseconds(c.targetMs), t0 + milliseconds(c.capMs));
    pacer.begin(t0);
    for (const Look& l : c.looks) {
      mcts::RootProgress p;
      p.now = t0 + milliseconds(l.atMs);
      p.iterations = l.iterations;
      p.moves = l.moves;
      p.best = l.best;
      p.bestVisits = l.bestVisits;
      p.secondVisits = l.secondVisits;
      p.bestValue = l.value;
      const Pacer::Verdict v = pacer.check(p);
      EXPECT_STREQ(verdictName(v), verdictName(l.expected)) << c.what << ", at " << l.atMs << " ms";
      EXPECT_EQ(pacer.verdict(), v) << c.what;
    }
  }
}

// A second search is aimed afresh: no extension and no best move carried over, and its fall is
// measured from the value the first one finished with.
TEST(SolverPacing, EachSearchStartsAfresh) {
  const SearchClock::time_point t0 = SearchClock::now();
  Pacer pacer;
  pacer.aim(t0 + milliseconds(100), t0 + milliseconds(200));
  pacer.begin(t0);
  mcts::RootProgress p;
  p.moves = 3;
  p.best = 0;
  p.bestVisits = 10;
  p.now = t0 + milliseconds(10);
  EXPECT_EQ(pacer.check(p), Pacer::kGoOn);
  p.best = 1;
  p.now = t0 + milliseconds(95);
  EXPECT_EQ(pacer.check(p), Pacer::kGoOn);
  p.now = t0 + milliseconds(100);
  EXPECT_EQ(pacer.check(p), Pacer::kGoOn);
  EXPECT_TRUE(pacer.extended());
  pacer.finished(0.6);

  const SearchClock::time_point t1 = t0 + milliseconds(1000);
  pacer.aim(t1 + milliseconds(100), t1 + milliseconds(200));
  pacer.begin(t1);
  EXPECT_FALSE(pacer.extended());
  EXPECT_EQ(pacer.end(), t1 + milliseconds(100));
  p.best = 1;  // the first best of this search, whatever the last one's was
  p.bestValue = 0.55;
  p.now = t1 + milliseconds(100);
  EXPECT_EQ(pacer.check(p), Pacer::kTarget);
  pacer.finished(0.55);
  pacer.aim(t1 + milliseconds(1100), t1 + milliseconds(1200));
  pacer.begin(t1 + milliseconds(1000));
  p.bestValue = 0.4;
  p.now = t1 + milliseconds(1100);
  EXPECT_EQ(pacer.check(p), Pacer::kGoOn);
  EXPECT_EQ(pacer.end(), t1 + milliseconds(1200));
}

// ---- the pacer in the search ----

// Piles too large to prove anything in the budget: every search would spend it all.
using Pile = TakeAway<3>;
using PileSearch = mcts::Search<Pile, TakeAwayKnowledge<3>>;
constexpr uint64_t kBudget = 200000;

mcts::Settings plainSettings(int threads = 1, uint64_t budget = kBudget) {
  mcts::Settings s;
  s.moveBudget = budget;
  s.maxNodes = 1u << 16;
  s.threads = threads;
  return s;
}

Pile pile(int stones) {
  Pile p;
  p.stones = stones;
  return p;
}

TEST(SolverPacing, TheSearchStopsWhenThePacerSays) {
  const SearchClock::time_point now = SearchClock::now();
  const SearchClock::time_point past = now - std::chrono::hours(1);
  const SearchClock::time_point future = now + std::chrono::hours(1);
  // Threads that went on after the first had stopped would spend a budget this large.
  constexpr uint64_t kLarge = 1000000000;
  struct Case {
    const char* what;
    int threads;
    bool rootParallel;
    uint64_t budget;
    SearchClock::time_point target, cap;
    double previousValue;  // < 0: none
    bool spendsTheBudget;
    Pacer::Verdict verdict;
    bool extended;
  };
  const Case cases[] = {
      {"a target passed stops it at the first look", 1, false, kBudget, past, future, -1, false,
       Pacer::kTarget, false},
      {"a cap passed too", 1, false, kBudget, past, past, -1, false, Pacer::kCap, false},
      {"a fallen value runs it on to the budget", 1, false, kBudget, past, future, 1.0, true,
       Pacer::kGoOn, true},
      {"a target to come leaves the budget to end it", 1, false, kBudget, future, future, -1, true,
       Pacer::kGoOn, false},
      {"threads on a shared tree stop together", 4, false, kLarge, past, future, -1, false,
       Pacer::kTarget, false},
      {"so do threads on trees of their own", 4, true, kLarge, past, future, -1, false,
       Pacer::kTarget, false},
  };
  for (const Case& c : cases) {
    mcts::Settings settings = plainSettings(c.threads, c.budget);
    settings.rootParallel = c.rootParallel;
    settings.reuse = true;
    PileSearch search(settings);
    // A tree kept from a search before, so that the root's moves have values at the first look.
    search.setMoveBudget(kBudget);
    search.run(pile(2000), MoveDeadline());
    search.setMoveBudget(c.budget);
    Pacer pacer;
    if (c.previousValue >= 0) pacer.finished(c.previousValue);
    pacer.aim(c.target, c.cap);
    const auto r = search.run(pile(2000), MoveDeadline(), &pacer);
    EXPECT_TRUE(r.found) << c.what;
    EXPECT_TRUE(search.stats().reused) << c.what;
    EXPECT_EQ(search.stats().applied >= c.budget, c.spendsTheBudget)
        << c.what << ": " << search.stats().applied;
    EXPECT_STREQ(verdictName(pacer.verdict()), verdictName(c.verdict)) << c.what;
    EXPECT_EQ(pacer.extended(), c.extended) << c.what;
  }
  // Without a pacer the same search spends its budget.
  PileSearch plain(plainSettings());
  plain.run(pile(2000), MoveDeadline());
  EXPECT_GE(plain.stats().applied, kBudget);
}

// With a single move the search stops at once, the deadline and budget unspent.
TEST(SolverPacing, ASingleMoveStopsTheSearch) {
  using OneAtATime = mcts::Search<TakeAway<1>, TakeAwayKnowledge<1>>;
  mcts::Settings s;
  s.moveBudget = kBudget;
  s.maxNodes = 1u << 16;
  OneAtATime search(s);
  Pacer pacer;
  const SearchClock::time_point future = SearchClock::now() + std::chrono::hours(1);
  pacer.aim(future, future);
  TakeAway<1> game;
  game.stones = 500;
  const auto r = search.run(game, MoveDeadline(), &pacer);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.move.take, 1);
  EXPECT_EQ(search.stats().iterations, 0u);
  EXPECT_EQ(pacer.verdict(), Pacer::kOnlyMove);
}

}  // namespace

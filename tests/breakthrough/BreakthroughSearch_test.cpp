// The client's optional searches: their options, forced wins found and proven (checked by a
// slow exhaustive search of the test's own), and the move time kept.
#include "breakthrough/BreakthroughSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/UCT.h"
#include "support/positions.h"

namespace {

// ---- options ----

struct OptionCase {
  std::vector<const char*> args;  // after the name
  bool strong;
  int moveTimeMs;
  uint64_t moveBudget;  // of the solver settings
  int threads;
  unsigned without;
  bool solverSearch;
  double exploration;  // of the solver settings
};

TEST(SearchOptions, ParsesTheOptionsAfterTheName) {
  const OptionCase cases[] = {
      {{}, false, 0, 1000000, 1, 0, false, 0.5},
      {{"--nodes", "5000"}, false, 0, 5000, 1, 0, false, 0.5},
      {{"--strong"}, true, 0, 1000000, 1, 0, true, 0.3},
      {{"--strong", "--move-time", "250"}, true, 250, 0, 1, 0, true, 0.3},
      {{"--strong", "--exploration", "0.7"}, true, 0, 1000000, 1, 0, true, 0.7},
      // Without --strong the time and thread options keep the client's exploration.
      {{"--move-time", "250", "--nodes", "9"}, false, 250, 9, 1, 0, true, 0.5},
      {{"--threads", "4"}, false, 0, 1000000, 4, 0, true, 0.5},
      {{"--threads", "4", "--exploration", "0.1"}, false, 0, 1000000, 4, 0, true, 0.1},
      {{"--strong", "--without", "solver", "--without", "reuse"},
       true,
       0,
       1000000,
       1,
       kWithoutSolver | kWithoutReuse,
       true,
       0.3},
  };
  for (const OptionCase& c : cases) {
    std::vector<char*> argv{const_cast<char*>("vodovorev"), const_cast<char*>("Name")};
    std::string text;
    for (const char* a : c.args) {
      argv.push_back(const_cast<char*>(a));
      text += std::string(" ") + a;
    }
    SearchOptions o;
    std::string why;
    ASSERT_TRUE(parse_search_options(static_cast<int>(argv.size()), argv.data(), 2, o, why))
        << text << ": " << why;
    EXPECT_EQ(o.strong, c.strong) << text;
    EXPECT_EQ(o.moveTimeMs, c.moveTimeMs) << text;
    EXPECT_EQ(o.threads, c.threads) << text;
    EXPECT_EQ(o.without, c.without) << text;
    EXPECT_EQ(o.needsSolverSearch(), c.solverSearch) << text;
    EXPECT_EQ(solver_settings(o).moveBudget, c.moveBudget) << text;
    EXPECT_DOUBLE_EQ(solver_settings(o).exploration, c.exploration) << text;
  }
}

TEST(SearchOptions, RefusesWhatItCannotUse) {
  const std::vector<std::vector<const char*>> cases = {
      {"--without", "solver"}, {"--strong", "--without", "everything"},
      {"--move-time"},         {"--move-time", "0"},
      {"--move-time", "-5"},   {"--move-time", "12ms"},
      {"--threads", "65"},     {"--threads", "0"},
      {"--nodes", "0"},        {"--fast"},
  };
  for (const auto& args : cases) {
    std::vector<char*> argv{const_cast<char*>("vodovorev"), const_cast<char*>("Name")};
    std::string text;
    for (const char* a : args) {
      argv.push_back(const_cast<char*>(a));
      text += std::string(" ") + a;
    }
    SearchOptions o;
    std::string why;
    EXPECT_FALSE(parse_search_options(static_cast<int>(argv.size()), argv.data(), 2, o, why))
        << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

TEST(SearchOptions, TheNodeBudgetAloneKeepsTheClientsUCT) {
  SearchOptions o;
  o.nodesSet = true;
  o.nodes = 1234;
  UCT uct(/*N=*/-1, /*C=*/100.0);
  EXPECT_EQ(make_search(o, uct, nullptr), nullptr);
  EXPECT_EQ(uct.nodeLimit, 1234u);
  o.strong = true;
  EXPECT_NE(make_search(o, uct, nullptr), nullptr);
}

TEST(SearchOptions, StrongTurnsOnEachPartUnlessLeftOut) {
  SearchOptions o;
  o.strong = true;
  const mcts::Settings all = solver_settings(o);
  EXPECT_TRUE(all.solver);
  EXPECT_GE(all.playoutPlies, 0);
  EXPECT_GT(all.minimaxWeight, 0.0);
  EXPECT_TRUE(all.reuse);
  o.without = kWithoutSolver | kWithoutEval | kWithoutMinimax | kWithoutReuse;
  const mcts::Settings none = solver_settings(o);
  EXPECT_FALSE(none.solver);
  EXPECT_LT(none.playoutPlies, 0);
  EXPECT_EQ(none.minimaxWeight, 0.0);
  EXPECT_FALSE(none.reuse);
}

// ---- a slow exhaustive search of the test's own ----

// cells[8 * row + col]: 0 empty, 1 seat 0 (moves to higher rows), 2 seat 1.
struct Board {
  int cells[64] = {};
  int toMove = 0;

  std::vector<std::pair<int, int>> moves() const {
    std::vector<std::pair<int, int>> out;
    const int me = toMove + 1, dir = toMove == 0 ? 1 : -1;
    for (int sq = 0; sq < 64; sq++) {
      if (cells[sq] != me) continue;
      const int r = sq / 8 + dir, col = sq % 8;
      if (r < 0 || r > 7) continue;
      for (int dc = -1; dc <= 1; dc++) {
        const int c = col + dc;
        if (c < 0 || c > 7) continue;
        const int target = cells[8 * r + c];
        if (dc == 0 ? target == 0 : target != me) out.push_back({sq, 8 * r + c});
      }
    }
    return out;
  }
  // Plays from -> to; whether it wins (far row, or the last opposing piece taken).
  bool play(int from, int to) {
    const int me = toMove + 1;
    cells[from] = 0;
    cells[to] = me;
    toMove = 1 - toMove;
    if (to / 8 == (me == 1 ? 7 : 0)) return true;
    for (int v : cells) {
      if (v == 3 - me) return false;
    }
    return true;
  }
};

// Whether the side to move can force a win within plies plies (odd).
bool winsWithin(const Board& b, int plies) {
  if (plies <= 0) return false;
  for (const auto& m : b.moves()) {
    Board next = b;
    if (next.play(m.first, m.second)) return true;
    if (plies < 3) continue;
    bool all = true;
    const auto replies = next.moves();
    if (replies.empty()) continue;  // a stuck opponent is no win here; no fixture has one
    for (const auto& r : replies) {
      Board after = next;
      if (after.play(r.first, r.second) || !winsWithin(after, plies - 2)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// The first moves that force a win within plies plies.
std::set<std::pair<int, int>> winningMoves(const Board& b, int plies) {
  std::set<std::pair<int, int>> out;
  for (const auto& m : b.moves()) {
    Board next = b;
    if (next.play(m.first, m.second)) {
      out.insert(m);
      continue;
    }
    if (plies < 3) continue;
    bool all = !next.moves().empty();
    for (const auto& r : next.moves()) {
      Board after = next;
      if (after.play(r.first, r.second) || !winsWithin(after, plies - 2)) {
        all = false;
        break;
      }
    }
    if (all) out.insert(m);
  }
  return out;
}

struct ForcedWin {
  const char* what;
  std::vector<const char*> seat0, seat1;
  int turn;
  int plies;                                                  // the shortest forced win
  std::vector<std::pair<const char*, const char*>> expected;  // its first moves, by hand
};

const ForcedWin kForcedWins[] = {
    {"win in 1: e7 steps onto rank 8",
     {"e7", "b2"},
     {"h7", "g8"},
     0,
     1,
     {{"e7", "d8"}, {"e7", "e8"}, {"e7", "f8"}}},
    // c7 and e7 would be taken from d8; d7 cannot be, and wins next move.
    {"win in 3: only d6-d7 escapes d8", {"d6", "b2"}, {"d8", "h7"}, 0, 3, {{"d6", "d7"}}},
    // Seat 1 threatens b2-b1: c1xb2 first, then the e6 runner is two steps from home.
    {"win in 5: take the runner on b2, then run", {"c1", "e6"}, {"b2", "h8"}, 0, 5, {{"c1", "b2"}}},
    // The same for seat 1, mirrored: g7 threatens, f8xg7 first, then the d3 runner.
    {"win in 5 for seat 1", {"g7", "a1"}, {"f8", "d3"}, 1, 5, {{"f8", "g7"}}},
};

Board boardOf(const BreakthroughGameState& s) {
  Board b;
  for (int sq = 0; sq < 64; sq++) b.cells[sq] = s.board[sq];
  b.toMove = s.turn;
  return b;
}

TEST(SolverSearch, TheReferenceAgreesWithTheForcedWinsByHand) {
  for (const ForcedWin& c : kForcedWins) {
    BreakthroughGameState s;
    setPositionNamed(s, c.seat0, c.seat1, c.turn);
    const Board b = boardOf(s);
    EXPECT_FALSE(winsWithin(b, c.plies - 2)) << c.what;  // none shorter
    std::set<std::pair<int, int>> expected;
    for (const auto& m : c.expected) expected.insert({squareNamed(m.first), squareNamed(m.second)});
    EXPECT_EQ(winningMoves(b, c.plies), expected) << c.what;
  }
}

TEST(SolverSearch, FindsAndProvesForcedWins) {
  struct Variant {
    const char* what;
    int threads;
    bool rootParallel;
  } variants[] = {{"one thread", 1, false}, {"a shared tree", 4, false}, {"root", 4, true}};
  for (const Variant& v : variants) {
    for (const ForcedWin& c : kForcedWins) {
      BreakthroughGameState s;
      s.addPlayer(new BreakthroughPlayer(nullptr));
      s.addPlayer(new BreakthroughPlayer(nullptr));
      setPositionNamed(s, c.seat0, c.seat1, c.turn);
      SearchOptions o;
      o.strong = true;
      o.threads = v.threads;
      o.rootParallel = v.rootParallel;
      mcts::Search<BreakthroughSearchGame> search(solver_settings(o), /*seed=*/5);
      BreakthroughSearchGame p(s);
      p.guardThreats = true;
      const auto r = search.run(p, MoveDeadline());
      ASSERT_TRUE(r.found) << c.what << ", " << v.what;
      EXPECT_EQ(r.proof, mcts::kWin) << c.what << ", " << v.what;
      // A proven root ends the search well before the budget.
      EXPECT_LT(search.stats().applied, 1000000u) << c.what << ", " << v.what;
      const std::set<std::pair<int, int>> wins = winningMoves(boardOf(s), c.plies);
      const int from = breakthrough_code::from(r.move), to = breakthrough_code::to(r.move);
      EXPECT_EQ(wins.count({from, to}), 1u)
          << c.what << ", " << v.what << ": played " << from << "-" << to;
    }
  }
}

TEST(SolverSearch, NeverPlaysAMoveThatLosesWhenAWinIsProven) {
  // Every move but c1xb2 loses at once to b2-b1; the solver search, asked through the player
  // as the client asks, plays c1xb2 under every budget that proves the win.
  for (uint64_t budget : {20000u, 100000u, 1000000u}) {
    BreakthroughGameState s;
    SearchOptions o;
    o.strong = true;
    o.nodesSet = true;
    o.nodes = budget;
    BreakthroughSolverSearch search(solver_settings(o), 0, nullptr, true, /*seed=*/9);
    s.addPlayer(new BreakthroughPlayer(&search));
    s.addPlayer(new BreakthroughPlayer(&search));
    setPositionNamed(s, {"c1", "e6"}, {"b2", "h8"}, 0);
    _Move* m = s.getNextPlayer()->Play();
    ASSERT_NE(m, nullptr);
    const BreakthroughMove* b = static_cast<BreakthroughMove*>(m);
    EXPECT_EQ(b->from, squareNamed("c1")) << budget;
    EXPECT_EQ(b->to, squareNamed("b2")) << budget;
    delete m;
  }
}

// ---- time ----

// The move time is kept within this tolerance past the limit (also stated in the README).
constexpr int kToleranceMs = 50;

TEST(SolverSearch, KeepsTheMoveTimeFromTheMomentTheMoveWasAsked) {
  struct Case {
    int limitMs;
    int askedAgoMs;  // how long before the call the move was asked for
    int threads;
  } cases[] = {{100, 0, 1}, {100, 60, 1}, {100, 0, 4}, {100, 150, 1}};
  for (const Case& c : cases) {
    BreakthroughGameState s;
    SearchOptions o;
    o.strong = true;
    o.moveTimeMs = c.limitMs;
    o.threads = c.threads;
    SearchClock::time_point asked = SearchClock::now() - std::chrono::milliseconds(c.askedAgoMs);
    BreakthroughSolverSearch search(solver_settings(o), c.limitMs, &asked, true, /*seed=*/3);
    s.addPlayer(new BreakthroughPlayer(&search));
    s.addPlayer(new BreakthroughPlayer(&search));
    s.Reset(0);
    _Move* m = s.getNextPlayer()->Play();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SearchClock::now() - asked).count();
    ASSERT_NE(m, nullptr) << c.limitMs << " " << c.askedAgoMs;
    delete m;
    // The search used its time (the opening is never proven), and kept to it.
    EXPECT_GE(elapsed, std::max(c.limitMs, c.askedAgoMs) - 10) << c.askedAgoMs;
    EXPECT_LE(elapsed, std::max(c.limitMs, c.askedAgoMs) + kToleranceMs) << c.askedAgoMs;
  }
}

}  // namespace

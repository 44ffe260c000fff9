// The client's game clock: each move's share of what is left (worked out by hand from the margin,
// the moves to come and the increment), the bounds every share keeps, the estimate of the moves
// to come on hand-made positions, and what is left after each move with increments and periods.
#include "breakthrough/ClientClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/positions.h"

namespace {

using std::chrono::milliseconds;

ClockTime ms(double v) { return ClockTime(static_cast<int64_t>(v * 1000.0)); }

// By hand: the margin is 20 ms and 1/32 of what is left; the share is what is left less the
// margin over the moves to come (the period's moves when fewer), plus 3/4 of the increment; the
// cap two shares, within the limit.
TEST(ClientClock, SharesOfWhatIsLeft) {
  struct Case {
    const char* what;
    double leftMs, incrementMs;
    int movesLeftInPeriod;
    double toCome;
    int64_t share, cap, limit;
  };
  const Case cases[] = {
      // Usable: 10000 - 20 - 312.5 = 9667.5; / 40 = 241.7.
      {"spread over the moves to come", 10000, 0, 0, 40, 241, 482, 9667},
      {"most of the increment on top", 10000, 100, 0, 40, 316, 632, 9667},
      // 9667.5 / (5 + 1) = 1611.25: the period's end comes before the estimate's, and a share
      // stays in hand at its end.
      {"a period bounds the estimate", 10000, 0, 5, 40, 1611, 3222, 9667},
      {"a period longer than the estimate leaves it", 10000, 0, 100, 40, 241, 482, 9667},
      // 9667.5 / 2 + 75 = 4908.75; the cap keeps the 4833.75 in hand, but never below the share.
      {"the last move of a period keeps a share in hand", 10000, 100, 1, 40, 4908, 4908, 9667},
      // 9667.5 / 3 = 3222.5; the cap two shares, within 9667 - 3222 in hand.
      {"the move before a period's last", 10000, 0, 2, 40, 3222, 6444, 9667},
      // Usable: 30 - 20 - 0.9375 = 9.0625; 9.0625 / 6 + 75 is more than that.
      {"never past what is left less the margin", 30, 100, 0, 6, 9, 9, 9},
      {"a short clock without increment", 30, 0, 0, 6, 1, 2, 9},
      {"nothing usable within the margin", 20, 100, 0, 6, 0, 0, 0},
      {"nothing usable once the clock is over", -50, 100, 0, 6, 0, 0, 0},
      // 1000 - 20 - 31.25 = 948.75.
      {"fewer than one move to come counts as one", 1000, 0, 0, 0.5, 948, 948, 948},
  };
  for (const Case& c : cases) {
    const MoveAllotment a =
        allot_move_time(ms(c.leftMs), ms(c.incrementMs), c.movesLeftInPeriod, c.toCome);
    EXPECT_EQ(a.share.count(), c.share) << c.what;
    EXPECT_EQ(a.cap.count(), c.cap) << c.what;
    EXPECT_EQ(a.limit.count(), c.limit) << c.what;
  }
}

// Over a grid of clocks: share <= cap <= limit, the limit what is left less at least the fixed
// margin; more left never gives less, more moves to come never more, an increment never less.
TEST(ClientClock, EveryShareKeepsTheMargin) {
  const double lefts[] = {0, 5, 11, 30, 100, 999, 2000, 10000, 600000};
  const double increments[] = {0, 20, 100, 5000};
  const int periods[] = {0, 1, 2, 40};
  const double toComes[] = {1, 6, 20, 42};
  for (double left : lefts) {
    for (double inc : increments) {
      for (int period : periods) {
        for (double toCome : toComes) {
          const std::string at = "left " + std::to_string(left) + " inc " + std::to_string(inc) +
                                 " period " + std::to_string(period) + " to come " +
                                 std::to_string(toCome);
          const MoveAllotment a = allot_move_time(ms(left), ms(inc), period, toCome);
          EXPECT_GE(a.share.count(), 0) << at;
          EXPECT_LE(a.share, a.cap) << at;
          EXPECT_LE(a.cap, a.limit) << at;
          EXPECT_LE(ClockTime(a.limit) + kClockMarginFixed, std::max(ms(left), kClockMarginFixed))
              << at;
          EXPECT_LE(a.cap, kMostShares * a.share) << at;
          EXPECT_LE(allot_move_time(ms(left), ms(inc), period, toCome + 5).share, a.share) << at;
          EXPECT_GE(allot_move_time(ms(left * 2), ms(inc), period, toCome).share, a.share) << at;
          EXPECT_GE(a.share, allot_move_time(ms(left), ClockTime(0), period, toCome).share) << at;
        }
      }
    }
  }
}

// ---- the moves to come ----

// seat 0 on the rows of rows0 (0 is rank 1), seat 1 on those of rows1, each row a whole one,
// then the pieces of extra0 and extra1 (squares); turn to move.
BreakthroughPosition rowsPosition(const std::vector<int>& rows0, const std::vector<int>& rows1,
                                  int turn, const std::vector<const char*>& extra0 = {},
                                  const std::vector<const char*>& extra1 = {}) {
  std::vector<int> seats[2];
  const std::vector<int>* rows[2] = {&rows0, &rows1};
  const std::vector<const char*>* extras[2] = {&extra0, &extra1};
  for (int p = 0; p < 2; p++) {
    for (int r : *rows[p]) {
      for (int c = 0; c < 8; c++) seats[p].push_back(8 * r + c);
    }
    for (const char* sq : *extras[p]) seats[p].push_back(squareNamed(sq));
  }
  BreakthroughPosition position;
  setPosition(position, seats[0], seats[1], turn);
  return position;
}

TEST(ClientClock, TheOpeningExpectsAGameOfEnginesLength) {
  BreakthroughPosition opening;
  opening.setOpening();
  // Games between the client's engines from the opening last 54 to 86 plies, 35 to 37 moves a
  // side on average; by hand: 6 + 0.15 x (32 - 12) pieces x (6 + 6) rows = 42.
  EXPECT_DOUBLE_EQ(moves_to_come(opening), 42.0);
  // The same for the side that moves second.
  EXPECT_DOUBLE_EQ(moves_to_come(rowsPosition({0, 1}, {6, 7}, 1)), 42.0);
}

TEST(ClientClock, MorePiecesAndRowsToGoMeanMoreMovesToComeAndASmallerShare) {
  struct Case {
    const char* what;
    BreakthroughPosition longer, shorter;
  };
  const Case cases[] = {
      {"seat 1 lost a row", rowsPosition({0, 1}, {6, 7}, 0), rowsPosition({0, 1}, {7}, 0)},
      {"seat 0 lost pieces", rowsPosition({0}, {6, 7}, 1, {"a2", "b2", "c2"}),
       rowsPosition({0}, {6, 7}, 1, {"a2"})},
      {"seat 0's runner is further on", rowsPosition({0}, {7}, 0, {"d3"}),
       rowsPosition({0}, {7}, 0, {"d6"})},
      {"seat 1's runner is further on, seat 1 to move", rowsPosition({0}, {7}, 1, {}, {"e6"}),
       rowsPosition({0}, {7}, 1, {}, {"e2"})},
      {"the opponent's runner counts too", rowsPosition({0, 1}, {7}, 0, {}, {"h6"}),
       rowsPosition({0, 1}, {7}, 0, {}, {"h3"})},
  };
  ClockSettings settings;
  settings.gameTimeMs = 10000;
  settings.incrementMs = 100;
  const GameClock clock(settings);
  for (const Case& c : cases) {
    EXPECT_GT(moves_to_come(c.longer), moves_to_come(c.shorter)) << c.what;
    EXPECT_LT(clock.allot(c.longer).share, clock.allot(c.shorter).share) << c.what;
  }
}

TEST(ClientClock, FewPiecesLeaveTheMovesInHand) {
  BreakthroughPosition few;
  setPositionNamed(few, {"a1", "b2", "c3", "d4", "e2", "f1"}, {"h8", "g7", "f6", "e5", "d7", "c8"},
                   0);
  EXPECT_DOUBLE_EQ(moves_to_come(few), kMovesInHand);
  BreakthroughPosition runner;
  setPositionNamed(runner, {"a7", "b1"}, {"h8"}, 1);
  EXPECT_DOUBLE_EQ(moves_to_come(runner), kMovesInHand);
}

// ---- the clock over a game ----

TEST(ClientClock, WhatIsLeftAfterEachMove) {
  struct Step {
    int usedMs;
    int64_t leftMs;  // after the move
    int movesLeftInPeriod;
  };
  struct Case {
    const char* what;
    ClockSettings settings;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"an increment after each move, also one past the clock",
       {2000, 20, 0},
       {{100, 1920, 0}, {50, 1890, 0}, {2000, -90, 0}, {0, -70, 0}}},
      {"three moves a period: the base again after every third",
       {600, 0, 3},
       {{100, 500, 2}, {100, 400, 1}, {100, 900, 3}, {1000, -100, 2}, {0, -100, 1}, {0, 500, 3}}},
      {"a period and an increment", {300, 100, 2}, {{50, 350, 1}, {50, 700, 2}, {400, 400, 1}}},
      {"a period of one move", {1000, 0, 1}, {{700, 1300, 1}, {1300, 1000, 1}}},
  };
  for (const Case& c : cases) {
    GameClock clock(c.settings);
    EXPECT_EQ(clock.left(), milliseconds(c.settings.gameTimeMs)) << c.what;
    EXPECT_EQ(clock.movesLeftInPeriod(), c.settings.movesToGo) << c.what;
    for (size_t k = 0; k < c.steps.size(); k++) {
      const Step& s = c.steps[k];
      clock.charge(milliseconds(s.usedMs));
      EXPECT_EQ(clock.left(), milliseconds(s.leftMs)) << c.what << ", move " << k + 1;
      EXPECT_EQ(clock.movesLeftInPeriod(), s.movesLeftInPeriod) << c.what << ", move " << k + 1;
      EXPECT_EQ(clock.movesPlayed(), static_cast<int>(k + 1)) << c.what;
    }
  }
}

// The clock's allotment is the pure share of what it holds: the last move of a period keeps a
// share in hand, the first of the next one a share of the base added again and of what was kept.
TEST(ClientClock, ThePeriodResetsTheShare) {
  BreakthroughPosition opening;
  opening.setOpening();
  GameClock clock({/*gameTimeMs=*/3000, /*incrementMs=*/0, /*movesToGo=*/2});
  const MoveAllotment first = clock.allot(opening);
  // Usable 3000 - 20 - 93.75 = 2886.25 over the period's 2 moves and one kept in hand.
  EXPECT_EQ(first.share.count(), 962);
  clock.charge(milliseconds(1000));
  // 2000 left, one move in the period: half of 2000 - 20 - 62.5.
  EXPECT_EQ(clock.allot(opening).share.count(), 958);
  clock.charge(milliseconds(1500));
  // 500 + 3000 again: 3500 - 20 - 109.375 = 3370.625 over 2 moves and one in hand.
  EXPECT_EQ(clock.left(), milliseconds(3500));
  EXPECT_EQ(clock.allot(opening).share.count(), 1123);
}

}  // namespace

// The match schedule: pairs dealt to shards so that the shards together are the whole match,
// games handed out in order as they start, resumed games skipped, and the early stop that
// completes the pairs under way.
#include "tools/referee/schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

std::vector<int> drain(Schedule& s) {
  std::vector<int> games;
  for (int g; (g = s.next()) != 0;) games.push_back(g);
  return games;
}

TEST(RefereeSchedule, ShardsByHand) {
  const struct {
    int games, shard, shards;
    std::vector<int> expected;
  } cases[] = {
      {16, 1, 4, {1, 2, 9, 10}},
      {16, 2, 4, {3, 4, 11, 12}},
      {16, 4, 4, {7, 8, 15, 16}},
      {7, 1, 3, {1, 2, 7}},  // the odd last game has no partner and stays alone
      {7, 2, 3, {3, 4}},
      {7, 3, 3, {5, 6}},
      {3, 2, 4, {3}},
      {3, 3, 4, {}},  // more shards than pairs: some play nothing
      {5, 1, 1, {1, 2, 3, 4, 5}},
      {0, 1, 1, {}},
  };
  for (const auto& c : cases) {
    Schedule s(c.games, c.shard, c.shards);
    EXPECT_EQ(drain(s), c.expected) << c.games << " games, shard " << c.shard << "/" << c.shards;
    EXPECT_EQ(games_in_shard(c.games, c.shard, c.shards),
              static_cast<long long>(c.expected.size()));
  }
}

TEST(RefereeSchedule, ShardsTogetherAreTheWholeMatch) {
  for (int games = 0; games <= 23; games++) {
    for (int shards = 1; shards <= 7; shards++) {
      std::vector<int> owner(games + 1, 0);
      for (int k = 1; k <= shards; k++) {
        Schedule s(games, k, shards);
        const std::vector<int> mine = drain(s);
        EXPECT_EQ(games_in_shard(games, k, shards), static_cast<long long>(mine.size()));
        for (size_t i = 0; i < mine.size(); i++) {
          const int g = mine[i];
          ASSERT_TRUE(g >= 1 && g <= games) << g;
          EXPECT_EQ(owner[g], 0) << "game " << g << " in two shards";
          owner[g] = k;
          EXPECT_EQ(shard_of_game(g, shards), k);
          if (i > 0) {
            EXPECT_LT(mine[i - 1], g);  // in order
          }
        }
      }
      for (int g = 1; g <= games; g++) {
        EXPECT_NE(owner[g], 0) << "game " << g << " of " << games << " in no shard of " << shards;
        // Both games of a pair in the same shard.
        if (g % 2 == 0) {
          EXPECT_EQ(owner[g], owner[g - 1]) << g;
        }
      }
    }
  }
}

TEST(RefereeSchedule, ResumedGamesAreSkipped) {
  Schedule s(10, 1, 1);
  for (int g : {1, 2, 5, 8}) s.markDone(g);
  EXPECT_EQ(drain(s), (std::vector<int>{3, 4, 6, 7, 9, 10}));

  Schedule shard(16, 3, 4);  // 5, 6, 13, 14
  shard.markDone(6);
  shard.markDone(13);
  EXPECT_EQ(drain(shard), (std::vector<int>{5, 14}));
}

TEST(RefereeSchedule, StopCompletesThePairsUnderWay) {
  Schedule s(100, 1, 1);
  EXPECT_EQ(s.next(), 1);
  s.stop();
  EXPECT_EQ(drain(s), std::vector<int>{2});

  Schedule between(100, 1, 1);
  EXPECT_EQ(between.next(), 1);
  EXPECT_EQ(between.next(), 2);
  between.stop();
  EXPECT_EQ(between.next(), 0);

  // An earlier run left holes: game 13 lost its record while its partner 14 was kept, and
  // 11, 12 are a whole pair not yet begun.
  Schedule holes(40, 1, 1);
  for (int g = 1; g <= 10; g++) holes.markDone(g);
  holes.markDone(14);
  holes.markDone(17);
  holes.stop();
  EXPECT_EQ(drain(holes), (std::vector<int>{13, 18}));

  Schedule sharded(16, 2, 4);
  EXPECT_EQ(sharded.next(), 3);
  sharded.stop();
  EXPECT_EQ(drain(sharded), std::vector<int>{4});

  // The odd last game has no partner to wait for.
  Schedule odd(5, 1, 1);
  for (int g = 1; g <= 4; g++) EXPECT_EQ(odd.next(), g);
  odd.stop();
  EXPECT_EQ(odd.next(), 0);
}

TEST(RefereeSchedule, HugeMatchesAtTheirEnds) {
  const int billion = 1000000000;
  Schedule whole(billion, 1, 1);
  EXPECT_EQ(whole.next(), 1);
  EXPECT_EQ(whole.next(), 2);
  EXPECT_EQ(whole.next(), 3);
  EXPECT_EQ(games_in_shard(billion, 1, 1), billion);

  // A billion shards of a billion games: half of them get a pair, the rest nothing.
  EXPECT_EQ(games_in_shard(billion, billion / 2, billion), 2);
  EXPECT_EQ(games_in_shard(billion, billion / 2 + 1, billion), 0);
  Schedule last(billion, billion / 2, billion);
  EXPECT_EQ(drain(last), (std::vector<int>{billion - 1, billion}));
  Schedule none(billion, billion, billion);
  EXPECT_EQ(none.next(), 0);

  // 999,999,999 games in 7 shards: 500,000,000 = 7 * 71,428,571 + 3 pairs, so shards 1 to 3
  // get one pair more; the last pair (index 499,999,999 = 2 mod 7, shard 3) is one game.
  EXPECT_EQ(shard_of_game(999999999, 7), 3);
  EXPECT_EQ(games_in_shard(999999999, 1, 7), 2 * 71428572);
  EXPECT_EQ(games_in_shard(999999999, 3, 7), 2 * 71428572 - 1);
  EXPECT_EQ(games_in_shard(999999999, 4, 7), 2 * 71428571);
}

}  // namespace

namespace {

using Pairings = std::vector<std::pair<int, int>>;

TEST(RefereeSchedule, PairingsOfTwoToFiveEnginesByHand) {
  const struct {
    int engines;
    Tournament t;
    Pairings expected;
  } cases[] = {
      {2, Tournament::kRoundRobin, {{0, 1}}},
      {2, Tournament::kGauntlet, {{0, 1}}},
      {3, Tournament::kRoundRobin, {{0, 1}, {0, 2}, {1, 2}}},
      {3, Tournament::kGauntlet, {{0, 1}, {0, 2}}},
      {4, Tournament::kRoundRobin, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {4, Tournament::kGauntlet, {{0, 1}, {0, 2}, {0, 3}}},
      {5,
       Tournament::kRoundRobin,
       {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}},
      {5, Tournament::kGauntlet, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tournament_pairings(c.engines, c.t), c.expected)
        << c.engines << " " << tournament_word(c.t);
  }
  for (const char* word : {"roundrobin", "gauntlet"}) {
    Tournament t;
    ASSERT_TRUE(tournament_from_word(word, t));
    EXPECT_STREQ(tournament_word(t), word);
  }
  Tournament t = Tournament::kGauntlet;
  EXPECT_FALSE(tournament_from_word("round-robin", t));
  EXPECT_FALSE(tournament_from_word("", t));
}

TEST(RefereeSchedule, SeatingOfAThreeEngineRoundRobinByHand) {
  const Pairings p = tournament_pairings(3, Tournament::kRoundRobin);
  // Game: the engine moving first, the other, the round.
  const int expected[][3] = {{0, 1, 0}, {1, 0, 0}, {0, 2, 0}, {2, 0, 0}, {1, 2, 0},
                             {2, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0, 2, 1}, {2, 0, 1},
                             {1, 2, 1}, {2, 1, 1}, {0, 1, 2}};
  for (int g = 1; g <= 13; g++) {
    const Seating s = seating_of_game(g, p);
    EXPECT_EQ(s.engine[0], expected[g - 1][0]) << g;
    EXPECT_EQ(s.engine[1], expected[g - 1][1]) << g;
    EXPECT_EQ(s.round, expected[g - 1][2]) << g;
  }
  // Two engines: the first moves first in odd games, and each pair is a round of its own.
  for (int g = 1; g <= 9; g++) {
    const Seating s = seating_of_game(g, {{0, 1}});
    EXPECT_EQ(s.engine[0], g % 2 == 1 ? 0 : 1) << g;
    EXPECT_EQ(s.round, (g - 1) / 2) << g;
  }
  const Seating last = seating_of_game(1000000000, p);
  EXPECT_EQ(last.round, (1000000000 - 1) / 2 / 3);
}

// Over R rounds every pairing plays R pairs, each engine of it moving first once in each; the
// shards together play each game once, whatever the number of engines.
TEST(RefereeSchedule, EveryPairingPlaysEachRoundBothWaysAcrossShards) {
  for (int engines = 2; engines <= 5; engines++) {
    for (const Tournament t : {Tournament::kRoundRobin, Tournament::kGauntlet}) {
      const Pairings p = tournament_pairings(engines, t);
      const int rounds = 3;
      const int games = 2 * rounds * static_cast<int>(p.size());
      std::map<std::pair<int, int>, int> firsts;  // (first mover, second) -> games
      std::map<std::pair<int, int>, std::set<int>> roundsOf;
      std::set<int> played;
      const int shards = 4;
      for (int k = 1; k <= shards; k++) {
        Schedule s(games, k, shards);
        for (const int g : drain(s)) {
          EXPECT_TRUE(played.insert(g).second) << g;
          const Seating seat = seating_of_game(g, p);
          firsts[{seat.engine[0], seat.engine[1]}]++;
          roundsOf[{std::min(seat.engine[0], seat.engine[1]),
                    std::max(seat.engine[0], seat.engine[1])}]
              .insert(seat.round);
        }
      }
      EXPECT_EQ(played.size(), static_cast<size_t>(games));
      for (const auto& pairing : p) {
        EXPECT_EQ(firsts[pairing], rounds) << engines << " engines";
        const std::pair<int, int> swapped(pairing.second, pairing.first);
        EXPECT_EQ(firsts[swapped], rounds) << engines << " engines";
        const std::set<int> all = {0, 1, 2};
        EXPECT_EQ(roundsOf[pairing], all) << engines << " engines";
      }
      EXPECT_EQ(firsts.size(), 2 * p.size());
    }
  }
}

}  // namespace

// The schedule of a match: games in colour-swapped pairs, pairs dealt to shards, and the
// order in which one shard's games start.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

// The most engines a match takes.
constexpr int kMostEngines = 64;

// How the engines of a match meet: every pairing, or the first engine against each other one.
enum class Tournament { kRoundRobin, kGauntlet };
// "roundrobin", "gauntlet"; false for another word.
const char* tournament_word(Tournament t);
bool tournament_from_word(const std::string& word, Tournament& t);

// The pairings of a round, in the order it plays them: (0, 1), (0, 2), ..., (1, 2), ... for a
// round robin, (0, 1), (0, 2), ... for a gauntlet. Precondition: engines >= 2.
std::vector<std::pair<int, int>> tournament_pairings(int engines, Tournament t);

// Who plays game g (from 1) and where. Pair p = (g - 1) / 2 (from 0) is round p / P of the P
// pairings, and plays pairing p % P: its first engine moves first in the pair's odd game, the
// other in the even one. With two engines this is the match of old: the first engine moves
// first in odd games. The opening is the round's, one for every pairing of it.
struct Seating {
  int engine[2];  // the engine in each seat, 0 moving first
  int round;      // from 0: the index of the pair's opening in the order
};
Seating seating_of_game(int game, const std::vector<std::pair<int, int>>& pairings);
// The pairing that plays game g (from 1), its first engine moving first in the pair's odd game.
const std::pair<int, int>& pairing_of_game(int game,
                                           const std::vector<std::pair<int, int>>& pairings);

// "K/N" with 1 <= K <= N (whole decimal numbers up to 10^9) into shard and count; false for
// anything else.
bool parse_shard(const std::string& text, int& shard, int& count);

// Pairs are games (1, 2), (3, 4), ...; with an odd number of games the last has no partner.
inline int pair_partner(int game) { return game % 2 == 1 ? game + 1 : game - 1; }

// Pairs go round the shards in turn: with 4 shards, shard 1 has games 1, 2, 9, 10, 17, ...
// Shards are numbered from 1; shardCount >= 1.
inline int shard_of_game(int game, int shardCount) { return (game - 1) / 2 % shardCount + 1; }
// Number of the games 1..games that shard `shard` of `shardCount` plays.
long long games_in_shard(int games, int shard, int shardCount);

// Hands out the games of one shard in order, generated as they are asked for: what it keeps
// beyond a counter is only the games marked done ahead of it, so a match of a billion games
// costs no more than one of ten. Not thread-safe: the match calls it under its lock.
class Schedule {
 public:
  // Preconditions: games >= 0, 1 <= shard <= shardCount.
  Schedule(int games, int shard, int shardCount);

  // A game that needs no playing (recorded by an earlier run). Precondition: a game of this
  // shard, and no game has been handed out yet.
  void markDone(int game);
  // The next game to start, or 0 when there is none. After stop(), only games whose partner
  // is started or done: the pairs under way are completed, no new pair starts.
  int next();
  void stop() { stopped_ = true; }

 private:
  // Moves the cursor to this shard's next game after it.
  void advance();
  // Moves the cursor past games already done.
  void skipDone();

  const int games_;
  [[maybe_unused]] const int shard_;  // read by the checks of debug builds
  const int shardCount_;
  bool stopped_ = false;
  long long cursor_;     // every game of the shard before it is started or done
  std::set<int> ahead_;  // games at or after the cursor that are started or done
};

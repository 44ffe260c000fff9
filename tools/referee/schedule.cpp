// The lazily generated schedule of one shard.
#include "tools/referee/schedule.h"

#include <cassert>

#include "utils/parse_number.h"

const char* tournament_word(Tournament t) {
  return t == Tournament::kGauntlet ? "gauntlet" : "roundrobin";
}

bool tournament_from_word(const std::string& word, Tournament& t) {
  // Compares with the words tournament_word() gives, so reading and writing cannot drift apart. An
  // unknown word leaves t as it was.
  for (const Tournament k : {Tournament::kRoundRobin, Tournament::kGauntlet}) {
    if (word == tournament_word(k)) {
      t = k;
      return true;
    }
  }
  return false;
}

std::vector<std::pair<int, int>> tournament_pairings(int engines, Tournament t) {
  assert(engines >= 2);
  std::vector<std::pair<int, int>> pairings;
  // The last engine has no later one to meet, so a round robin stops one short: 4 engines make 3 +
  // 2 + 1 = 6 pairings, a gauntlet of 4 makes 3.
  const int firsts = t == Tournament::kGauntlet ? 1 : engines - 1;
  for (int a = 0; a < firsts; a++) {
    for (int b = a + 1; b < engines; b++) pairings.emplace_back(a, b);
  }
  return pairings;
}

const std::pair<int, int>& pairing_of_game(int game,
                                           const std::vector<std::pair<int, int>>& pairings) {
  assert(game >= 1 && !pairings.empty());
  // With the three pairings (0, 1), (0, 2), (1, 2), game 9 is in pair 4, and 4 % 3 = 1 picks (0,
  // 2).
  return pairings[static_cast<size_t>((game - 1) / 2) % pairings.size()];
}

Seating seating_of_game(int game, const std::vector<std::pair<int, int>>& pairings) {
  const std::pair<int, int>& p = pairing_of_game(game, pairings);
  Seating s;
  s.engine[0] = game % 2 == 1 ? p.first : p.second;
  s.engine[1] = game % 2 == 1 ? p.second : p.first;
  // Game 9 with three pairings is in round 4 / 3 = 1, the second one.
  s.round = static_cast<int>((game - 1) / 2 / static_cast<long long>(pairings.size()));
  return s;
}

bool parse_shard(const std::string& text, int& shard, int& count) {
  const size_t slash = text.find('/');
  unsigned long long k = 0, n = 0;
  if (slash == std::string::npos ||
      !parse_number(text.substr(0, slash).c_str(), 1, 1000000000, k) ||
      !parse_number(text.substr(slash + 1).c_str(), 1, 1000000000, n) || k > n) {
    return false;
  }
  shard = static_cast<int>(k);
  count = static_cast<int>(n);
  return true;
}

long long games_in_shard(int games, int shard, int shardCount) {
  // Widened before adding 1, so that the largest int does not overflow.
  const long long pairs = (static_cast<long long>(games) + 1) / 2;
  const long long first = shard - 1;  // the shard's first pair, from 0
  if (first >= pairs) return 0;
  // For 7 games on 3 shards, shard 1 has (4 - 1 - 0) / 3 + 1 = 2 of the 4 pairs. It also owns the
  // last pair, which is a single game, so it plays 2 * 2 - 1 = 3 games: 1, 2 and 7.
  const long long ownPairs = (pairs - 1 - first) / shardCount + 1;
  // The last pair is a single game when the number of games is odd.
  const bool ownsLast = (pairs - 1) % shardCount == first;
  return 2 * ownPairs - (games % 2 == 1 && ownsLast ? 1 : 0);
}

Schedule::Schedule(int games, int shard, int shardCount)
    : games_(games), shard_(shard), shardCount_(shardCount), cursor_(2LL * (shard - 1) + 1) {
  assert(games >= 0 && shard >= 1 && shard <= shardCount);
}

void Schedule::markDone(int game) {
  assert(game >= 1 && game <= games_ && game >= cursor_);
  assert(shard_of_game(game, shardCount_) == shard_);
  ahead_.insert(game);
}

void Schedule::advance() {
  if (cursor_ % 2 == 1) {
    cursor_++;
  } else {
    // Shard 1 of 4 goes from game 2 to 2 + 2 * 3 + 1 = 9. The cursor is a long long because this
    // step may pass the largest int.
    cursor_ += 2LL * (shardCount_ - 1) + 1;  // first game of the shard's next pair
  }
}

void Schedule::skipDone() {
  while (cursor_ <= games_ && ahead_.erase(static_cast<int>(cursor_)) > 0) advance();
}

int Schedule::next() {
  skipDone();
  const bool atGame = cursor_ <= games_;
  // Every game before the cursor is started or done, so the second game of a pair at the
  // cursor always has its partner under way.
  if (atGame && (!stopped_ || cursor_ % 2 == 0)) {
    const int g = static_cast<int>(cursor_);
    advance();
    return g;
  }
  if (!stopped_) return 0;
  // After stop(), a game marked done ahead may still lack its partner. With one shard, the cursor
  // at 5 and game 8 done, game 7 is handed out. It joins ahead_ without moving the cursor, so it
  // is not handed out again.
  for (const int done : ahead_) {
    const int partner = pair_partner(done);
    if (partner >= cursor_ && partner <= games_ && ahead_.count(partner) == 0) {
      ahead_.insert(partner);
      return partner;
    }
  }
  return 0;
}

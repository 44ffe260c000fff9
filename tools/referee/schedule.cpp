// The lazily generated schedule of one shard.
#include "tools/referee/schedule.h"

#include <cassert>

long long games_in_shard(int games, int shard, int shardCount) {
  const long long pairs = (static_cast<long long>(games) + 1) / 2;
  const long long first = shard - 1;  // the shard's first pair, from 0
  if (first >= pairs) return 0;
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
  for (const int done : ahead_) {
    const int partner = pair_partner(done);
    if (partner >= cursor_ && partner <= games_ && ahead_.count(partner) == 0) {
      ahead_.insert(partner);
      return partner;
    }
  }
  return 0;
}

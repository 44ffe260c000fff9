// The match client's game clock and each move's share of it.
#include "breakthrough/ClientClock.h"

#include <algorithm>

ClockTime clock_usable(ClockTime left) {
  const ClockTime usable = left - kClockMarginFixed - left / kClockMarginPart;
  return std::max(usable, ClockTime(0));
}

namespace {

// Rows between seat's most advanced piece and the row where it wins; 0 without pieces.
int rows_to_go(const BreakthroughPosition& position, int seat) {
  const uint64_t pieces = position.piecesOf(seat);
  if (pieces == 0) return 0;
  // Seat 0 wins on row 7, seat 1 on row 0.
  return seat == 0 ? 7 - (63 - __builtin_clzll(pieces)) / 8 : __builtin_ctzll(pieces) / 8;
}

}  // namespace

double moves_to_come(const BreakthroughPosition& position) {
  const int mover = position.toMove();
  const int beyondCore = std::max(0, position.count(0) + position.count(1) - kCorePieces);
  const int rows = rows_to_go(position, mover) + rows_to_go(position, 1 - mover);
  return kMovesInHand + kMovesPerPieceRow * beyondCore * rows;
}

MoveAllotment allot_move_time(ClockTime left, ClockTime increment, int movesLeftInPeriod,
                              double toCome) {
  const ClockTime usable = clock_usable(left);
  double moves = std::max(toCome, 1.0);
  // A period's last moves keep one move's share in hand: it carries into the next period, and a
  // move that a loaded machine holds up past its share still ends in time.
  const bool periodEnds =
      movesLeftInPeriod > 0 && static_cast<double>(movesLeftInPeriod) + 1.0 <= moves;
  if (periodEnds) moves = static_cast<double>(movesLeftInPeriod) + 1.0;
  const double share =
      static_cast<double>(usable.count()) / moves +
      kIncrementShare * static_cast<double>(std::max(increment, ClockTime(0)).count());
  const ClockTime aimed = std::min(ClockTime(static_cast<int64_t>(share)), usable);
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const milliseconds limit = duration_cast<milliseconds>(usable);
  const milliseconds shareMs = duration_cast<milliseconds>(aimed);
  milliseconds cap = std::min(kMostShares * shareMs, limit);
  // Nor does a search that asks for more eat the share kept in hand.
  if (periodEnds) {
    const milliseconds kept(
        static_cast<int64_t>(static_cast<double>(usable.count()) / moves / 1000.0));
    cap = std::max(shareMs, std::min(cap, limit - kept));
  }
  return {shareMs, cap, limit};
}

int GameClock::movesLeftInPeriod() const {
  if (settings_.movesToGo <= 0) return 0;
  return settings_.movesToGo - moves_ % settings_.movesToGo;
}

void GameClock::charge(ClockTime used) {
  left_ -= used;
  left_ += std::chrono::milliseconds(settings_.incrementMs);
  moves_++;
  if (settings_.movesToGo > 0 && moves_ % settings_.movesToGo == 0) {
    left_ += std::chrono::milliseconds(settings_.gameTimeMs);
  }
}

MoveAllotment GameClock::allot(const BreakthroughPosition& position) const {
  return allot_move_time(left_, std::chrono::milliseconds(settings_.incrementMs),
                         movesLeftInPeriod(), moves_to_come(position));
}

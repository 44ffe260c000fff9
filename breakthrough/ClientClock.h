// The match client's own game clock (--game-time, --increment, --moves-to-go): what is left of
// it after each of its moves, and each move's share of it from an estimate of the moves still to
// come in the position.
#pragma once
#include <chrono>
#include <cstdint>

#include "breakthrough/rules/Position.h"

// What the clock options ask for.
struct ClockSettings {
  int64_t gameTimeMs = 0;   // the base; 0: no clock
  int64_t incrementMs = 0;  // added after each of the player's own moves
  int movesToGo = 0;        // the base is added again after every movesToGo own moves; 0: never

  bool set() const { return gameTimeMs > 0; }
};

using ClockTime = std::chrono::microseconds;

// What the clock keeps back from what is left, for the pipe, the process being scheduled and the
// reply: a fixed part and a part of what is left.
constexpr ClockTime kClockMarginFixed{20000};
constexpr int kClockMarginPart = 32;  // 1/32 of what is left
// The part of the increment a move's share adds; the rest builds a reserve for later moves.
constexpr double kIncrementShare = 0.75;

// What is left less the margin, the most a move may take: never negative.
ClockTime clock_usable(ClockTime left);

// The side to move's own moves still to come in position, at least kMovesInHand: games last while
// there are pieces to trade and rows to cover, so the estimate grows with the pieces beyond a core
// that rarely decides anything and with the rows between each side's most advanced piece and its
// far row. Fitted to the lengths of games between the client's engines.
constexpr double kMovesInHand = 6.0;
constexpr int kCorePieces = 12;
constexpr double kMovesPerPieceRow = 0.15;
double moves_to_come(const BreakthroughPosition& position);

// A search that asks for more time than its share may take this many shares.
constexpr int kMostShares = 2;

// The time a move gets, in whole milliseconds: share <= cap <= limit.
struct MoveAllotment {
  std::chrono::milliseconds share;  // what the move aims to take
  std::chrono::milliseconds cap;    // what a search that asks for more may take
  std::chrono::milliseconds limit;  // the most any move may take: clock_usable(left)
};

// The share of a move with left on the clock: the usable time spread over the moves to come
// (toCome, at least one; bounded by movesLeftInPeriod when that is above 0), plus
// kIncrementShare of the increment; never more than the limit. The cap is kMostShares shares,
// within the limit.
MoveAllotment allot_move_time(ClockTime left, ClockTime increment, int movesLeftInPeriod,
                              double toCome);

class GameClock {
 public:
  GameClock() = default;
  // The clock at the start of a game: the base left, no move played.
  explicit GameClock(const ClockSettings& settings)
      : settings_(settings), left_(std::chrono::milliseconds(settings.gameTimeMs)) {}

  const ClockSettings& settings() const { return settings_; }
  // Negative once a move has taken more than there was.
  ClockTime left() const { return left_; }
  int movesPlayed() const { return moves_; }
  // The player's own moves until the base is added again, the next one included; 0 without
  // --moves-to-go.
  int movesLeftInPeriod() const;
  // One of the player's own moves took used: it comes off what is left, then the increment is
  // added, and the base again once a period's moves are played.
  void charge(ClockTime used);
  // The next move's allotment in position (the client's to move).
  MoveAllotment allot(const BreakthroughPosition& position) const;

 private:
  ClockSettings settings_;
  ClockTime left_{0};
  int moves_ = 0;
};

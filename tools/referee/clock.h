// Game clocks: the time control of --tc, each side's clock through a game, the placeholders
// that tell the engines the control, and the check of the clock times a record holds.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tools/referee/settings.h"

// Reads a time control: BASE, BASE+INC, MOVES/BASE or MOVES/BASE+INC. BASE and INC are times
// as parse_duration reads them, a bare number counting seconds (10, 1.5s, 750ms): BASE above 0,
// INC from 0 (0 when left out), each up to 1e6 s; MOVES a whole number from 1 to 10^9. False
// with a message quoting the word (escaped) otherwise; clock is then left as it was.
bool parse_time_control(const std::string& word, ClockSettings& clock, std::string& error);

// Whether --tc could have given the clock: enabled, and its numbers within those ranges.
bool time_control_ok(const ClockSettings& clock);

// The control in seconds as PGN's TimeControl writes it: "10+0.1", "40/5+0"; each number the
// shortest decimal that reads back as it, never in exponent form. "none" without a clock.
std::string time_control_text(const ClockSettings& clock);

// The placeholders of the engine commands that carry the control.
constexpr const char* kTimeTag = "{time}";    // the base, in milliseconds
constexpr const char* kIncTag = "{inc}";      // the increment, in milliseconds
constexpr const char* kMovesTag = "{moves}";  // the period in moves, 0 for none

// The three placeholders with their values under clock, for substitute_tags: the base and the
// increment in whole milliseconds (rounded to the nearest), the period as it is. Empty
// without a clock.
std::vector<std::pair<std::string, std::string>> clock_tag_values(const ClockSettings& clock);

// Both sides' clocks through a game, side 0 moving first. A side's clock runs while it is to
// move; the caller measures that time and charges it with spend.
class GameClock {
 public:
  using Time = std::chrono::nanoseconds;

  // Each side starts with the base.
  explicit GameClock(const ClockSettings& clock);

  // What side has left (what it used on a move not yet charged still counts as left).
  Time left(int side) const { return left_[side]; }
  // The moves side has made.
  int moves(int side) const { return moves_[side]; }

  // Charges side with a move that took used. When used reaches what it had left, the side has
  // run out: false, its clock stops at 0 and the move does not count. Otherwise the increment
  // is added, and the base again when the move ends a period; true.
  bool spend(int side, Time used);

 private:
  Time base_, increment_;
  int period_;
  Time left_[2];
  int moves_[2] = {0, 0};
};

// The fault in a game's clock times, "" when there is none. clockMs[k] is the time the mover of
// move k (side 0 first) had left after it, in whole milliseconds, and moveMs[k] the time the
// move took; each must follow from the base, the increments, the periods and the moves' times
// within the rounding of whole milliseconds, and no move may take longer than its side had
// left, give or take slackMs. endMs, when given, holds both sides' time left at the end of a
// game that loser lost on time: the loser's 0, the other's what its last move left it.
// Precondition: clock.enabled and clockMs of the size of moveMs.
std::string clock_misfit(const ClockSettings& clock, const std::vector<long long>& moveMs,
                         const std::vector<long long>& clockMs, const long long* endMs, int loser,
                         long long slackMs);

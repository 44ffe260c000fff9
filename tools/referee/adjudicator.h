// The referee's board: checks each line an engine sends against the library's rules and
// says how the game stands.
#pragma once
#include <string>

#include "breakthrough/rules/Position.h"

enum class Verdict {
  kAccepted,     // a legal move; the game goes on
  kFarRow,       // a legal move that reaches the far row: the mover wins
  kLastCapture,  // a legal move that captures the last piece: the mover wins
  kMalformed,    // not a move line
  kIllegal,      // a move line the rules do not allow here
  kOutOfTurn,    // a line from the seat that is not to move
  kGameOver,     // the game is already decided
};

class Adjudicator {
 public:
  // The opening position, seat 0 to move.
  Adjudicator();

  int toMove() const { return state_.toMove(); }
  bool over() const { return state_.decided(); }
  int plies() const { return plies_; }

  // Judges a line sent by seat and applies it when it is legal. On acceptance move holds the
  // normalised line ("MOVE a 2 TO a 3").
  Verdict submit(int seat, const std::string& line, std::string& move);

  // The position, for display and for tests that set up a position of their own.
  BreakthroughPosition& state() { return state_; }
  const BreakthroughPosition& position() const { return state_; }

 private:
  BreakthroughPosition state_;
  int plies_ = 0;
};

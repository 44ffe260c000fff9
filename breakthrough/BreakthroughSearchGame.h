// Breakthrough as a value-type game for the templated searches of algorithms/: the rules only,
// one copy per search thread, over the position core and its one move generator. What the
// strong search knows beyond the rules is BreakthroughKnowledge.
#pragma once
#include <array>
#include <cstdint>

#include "breakthrough/rules/Position.h"

class BreakthroughSearchGame {
 public:
  // A move of the side to move, as breakthrough_code makes it.
  using Move = breakthrough_code::Move;
  static constexpr int kMaxMoves = 3 * BreakthroughPosition::kPieces;

  // The opening, seat 0 to move.
  BreakthroughSearchGame();
  // The position p holds (a BreakthroughGameState is one), bit sets in step.
  explicit BreakthroughSearchGame(const BreakthroughPosition& p) : core_(p) {}

  int toMove() const { return core_.toMove(); }
  int winner() const { return core_.decided() ? core_.winner() : -1; }
  // The legal moves in the order getMoves lists them (last generated first); 0 when the game
  // is over or the side to move is stuck.
  int moves(Move* out) const;
  void apply(Move m) { core_.doMove(m, undo_[plies_++]); }
  // m must be the last move applied.
  void undo(Move m) { core_.undoMove(m, undo_[--plies_]); }
  bool samePosition(const BreakthroughSearchGame& other) const { return core_ == other.core_; }

  const BreakthroughPosition& core() const { return core_; }

 private:
  BreakthroughPosition core_;
  // The take-back records of the moves applied, as a search keeps one per ply. Every move
  // takes a piece a row forward, so no line of moves from a position is longer than 16 pieces
  // times 6 rows for each side.
  std::array<BreakthroughPosition::Undo, 2 * 16 * 6 + 1> undo_;
  int plies_ = 0;
};

// Breakthrough as a value-type position for the templated searches of algorithms/: one copy
// per search thread, the rules and the playout move those of BreakthroughGameState.
#pragma once
#include <cstdint>
#include <memory>

#include "breakthrough/Breakthrough.h"

class BreakthroughSearchGame {
 public:
  struct Move {
    int8_t from = 0, to = 0, piece = 0, captured = 0;
    bool capture = false;
  };
  static constexpr int kMaxMoves = 3 * BreakthroughGameState::kPieces;

  // The opening, seat 0 to move.
  BreakthroughSearchGame();
  // The position s holds; s must be a two-seat game.
  explicit BreakthroughSearchGame(const BreakthroughGameState& s);
  BreakthroughSearchGame(const BreakthroughSearchGame& other);
  BreakthroughSearchGame& operator=(const BreakthroughSearchGame& other);

  int toMove() const { return state_->turn; }
  int winner() const { return state_->gameOver ? state_->Winner() : -1; }
  // The legal moves in the order getMoves lists them (last generated first); 0 when the game
  // is over or the side to move is stuck.
  int moves(Move* out);
  void apply(const Move& m);
  void undo(const Move& m);
  double evaluate() const;
  // Greedy playout moves (getRandomMove's); with guardThreats a winning step whenever there is
  // one, and the capture of a lone opposing piece one step from the far row before anything
  // else. The whole playout runs through the game's own shortcut when plies < 0 and nothing
  // is guarded.
  double playout(int plies, uint64_t& applied);
  bool samePosition(const BreakthroughSearchGame& other) const;
  void seed(uint32_t s) { state_->rng.srand(s); }

  const BreakthroughGameState& state() const { return *state_; }
  // The move of m's squares among the legal ones, as a move of the position.
  static Move fromGameMove(const BreakthroughMove& m);

  // Decisive and anti-decisive moves in playouts.
  bool guardThreats = false;

 private:
  void copyFrom(const BreakthroughGameState& s);
  // The playout move with guardThreats: a detached pool move.
  _Move* guardedMove();
  void load(const Move& m);

  std::unique_ptr<BreakthroughGameState> state_;
  BreakthroughMove scratch_;
};

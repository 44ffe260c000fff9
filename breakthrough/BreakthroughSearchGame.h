// Breakthrough as a value-type game for the templated searches of algorithms/: one copy per
// search thread, over the position core and its one move generator.
#pragma once
#include <array>
#include <cstdint>

#include "breakthrough/BreakthroughEval.h"
#include "breakthrough/BreakthroughModel.h"
#include "breakthrough/rules/Position.h"
#include "utils/mt_random.h"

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
  int winner() const { return core_.decided() ? 1 - core_.toMove() : -1; }
  // The legal moves in the order getMoves lists them (last generated first); 0 when the game
  // is over or the side to move is stuck.
  int moves(Move* out) const;
  void apply(Move m) { core_.doMove(m, undo_[plies_++]); }
  // m must be the last move applied.
  void undo(Move m) { core_.undoMove(m, undo_[--plies_]); }
  // The value model's evaluation when there is one, else the hand evaluation.
  double evaluate() const;
  // The move model's probabilities of the n moves (a softmax of their logits); without
  // priorModel, the same for each.
  void priors(const Move* moves, int n, float* out) const;
  // Greedy playout moves (getRandomMove's choice), or with policyModel moves drawn in
  // proportion to the move model's probabilities; with guardThreats a winning step whenever
  // there is one, and else the capture of an opposing piece one step from the far row, before
  // anything else. Plays on a copy, so the position stays as it is.
  double playout(int plies, uint64_t& applied);
  bool samePosition(const BreakthroughSearchGame& other) const { return core_ == other.core_; }
  void seed(uint32_t s) { rng_.srand(s); }

  const BreakthroughPosition& core() const { return core_; }

  // Decisive and anti-decisive moves in playouts.
  bool guardThreats = false;
  // The trained models each part uses; null: that part goes without (the hand evaluation,
  // equal priors, greedy playouts). They must outlive the game.
  const model::Weights* valueModel = nullptr;
  const model::Weights* priorModel = nullptr;
  const model::Weights* policyModel = nullptr;

 private:
  // The playout move of the side to move in p; false when it has none.
  bool playoutMove(const BreakthroughPosition& p, BreakthroughStep& m);
  // A move of the side to move in p drawn by the move model; false when it has none.
  bool policyMove(const BreakthroughPosition& p, BreakthroughStep& m);
  double evaluate(const BreakthroughPosition& p) const {
    return valueModel != nullptr ? valueModel->evaluate(p) : breakthrough_evaluate(p);
  }

  BreakthroughPosition core_;
  // The take-back records of the moves applied, as a search keeps one per ply. Every move
  // takes a piece a row forward, so no line of moves from a position is longer than 16 pieces
  // times 6 rows for each side.
  std::array<BreakthroughPosition::Undo, 2 * 16 * 6 + 1> undo_;
  int plies_ = 0;
  mt_random rng_;
};

// Breakthrough as a value-type game for the templated searches of algorithms/: one copy per
// search thread, over the position core and its one move generator.
#pragma once
#include <array>
#include <cstdint>

#include "breakthrough/BreakthroughEval.h"
#include "breakthrough/BreakthroughModel.h"
#include "breakthrough/Position.h"
#include "utils/mt_random.h"

class BreakthroughSearchGame {
 public:
  // A move of the side to move, as breakthrough_code makes it.
  using Move = uint16_t;
  static constexpr int kMaxMoves = 3 * BreakthroughPosition::kPieces;

  // The opening, seat 0 to move.
  BreakthroughSearchGame();
  // The position p holds (a BreakthroughGameState is one), bit sets in step.
  explicit BreakthroughSearchGame(const BreakthroughPosition& p) : core_(p) {}

  int toMove() const { return core_.turn; }
  int winner() const { return core_.gameOver ? 1 - core_.turn : -1; }
  // The legal moves in the order getMoves lists them (last generated first); 0 when the game
  // is over or the side to move is stuck.
  int moves(Move* out) const;
  void apply(Move m) {
    const int p = core_.turn, from = breakthrough_code::from(m), to = breakthrough_code::to(m);
    const bool capture = breakthrough_code::capture(m);
    const int captured = capture ? core_.capturedPiece(to, 1 - p) : 0;
    captured_[plies_++] = static_cast<int8_t>(captured);
    core_.play({core_.pieceOn[p][from], from, to, capture}, captured);
  }
  // m must be the last move applied.
  void undo(Move m) {
    const int p = 1 - core_.turn, to = breakthrough_code::to(m);
    const int captured = captured_[--plies_];
    core_.takeBack(
        p, {core_.pieceOn[p][to], breakthrough_code::from(m), to, breakthrough_code::capture(m)},
        captured);
  }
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
  // Which opposing piece each applied move took (0 without a capture), for undo. Every move
  // takes a piece a row forward, so no line of moves from a position is longer than 16 pieces
  // times 6 rows for each side.
  std::array<int8_t, 2 * 16 * 6 + 1> captured_;
  int plies_ = 0;
  mt_random rng_;
};

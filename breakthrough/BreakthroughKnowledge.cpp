// The strong search's knowledge of Breakthrough: evaluation, priors and playouts.
#include "breakthrough/BreakthroughKnowledge.h"

#include <utility>

#include "breakthrough/BreakthroughEval.h"

// The two raw pointers look into the weights that weights_ keeps alive. With null weights both
// stay null whatever parts asks for, so evaluation and playouts take their model-free branches.
BreakthroughKnowledge::BreakthroughKnowledge(std::shared_ptr<const model::Weights> weights,
                                             const Parts& parts)
    : weights_(std::move(weights)), guardThreats_(parts.guardThreats) {
  valueModel_ = parts.value ? weights_.get() : nullptr;
  policyModel_ = parts.policy ? weights_.get() : nullptr;
}

double BreakthroughKnowledge::evaluate(const BreakthroughPosition& p) const {
  return valueModel_ != nullptr ? valueModel_->evaluate(p) : breakthrough_evaluate(p);
}

double BreakthroughKnowledge::evaluate(const BreakthroughSearchGame& g) const {
  return evaluate(g.core());
}

void BreakthroughKnowledge::priors(const BreakthroughSearchGame& g, const Move* moves, int n,
                                   float* out) const {
  if (weights_ == nullptr) {
    for (int i = 0; i < n; i++) out[i] = 1.0f / static_cast<float>(n);
    return;
  }
  const float sum = weights_->moveOdds(g.core(), moves, n, out);
  for (int i = 0; i < n; i++) out[i] /= sum;
}

// Draws a move with probability proportional to its weight. policyModel_ must not be null; false
// means the side to move has no legal move.
bool BreakthroughKnowledge::policyMove(const BreakthroughPosition& p, BreakthroughStep& m) {
  // moveCodes writes every candidate before it keeps the legal ones.
  Move moves[5 * BreakthroughPosition::kPieces + 1];
  const BreakthroughPosition::Sources s = p.sources(p.toMove());
  const int n = p.toMove() == 0 ? p.moveCodes<0>(s, moves) : p.moveCodes<1>(s, moves);
  if (n == 0) return false;
  float weight[BreakthroughSearchGame::kMaxMoves];
  const float sum = policyModel_->moveOdds(p, moves, n, weight);
  float r = static_cast<float>(rng_.rand_double()) * sum;
  // With weights 2, 1, 1 and a draw of 0.6, r starts at 2.4, drops to 0.4 past the first move and
  // stops at the second. The bound n - 1 leaves any rounding remainder to the last move.
  int k = 0;
  while (k < n - 1 && r >= weight[k]) r -= weight[k++];
  const int from = breakthrough_code::from(moves[k]);
  m = {p.pieceAt(p.toMove(), from), from, breakthrough_code::to(moves[k]),
       breakthrough_code::capture(moves[k])};
  return true;
}

bool BreakthroughKnowledge::playoutMove(const BreakthroughPosition& p, BreakthroughStep& m) {
  const int side = p.toMove();
  const BreakthroughPosition::Sources s = p.sources(side);
  if (guardThreats_) {
    const uint64_t mine = breakthrough_runners(p, side);
    const uint64_t theirs = breakthrough_runners(p, 1 - side);
    if (mine != 0) {
      // A runner always has a step onto the far row, and greedyMove takes the first such step
      // once the captures are out of the way.
      BreakthroughPosition::Sources steps = s;
      // greedyMove goes piece by piece, so a lower-indexed piece's capture could otherwise be
      // taken before the runner's winning step.
      steps.capture[0] = steps.capture[1] = 0;
      if (p.greedyMove(side, steps, m)) return true;
    } else if (theirs != 0) {
      BreakthroughPosition::Sources captures = s;
      captures.step[0] = captures.step[1] = captures.step[2] = 0;
      // Stops at the first capture that lands on a threatening piece. If none does, the choice
      // falls through to the ordinary move below.
      const bool found = p.forEachMove(side, captures, [&](int k, int from, int to, bool) {
        if ((theirs >> to & 1) == 0) return false;
        m = {k, from, to, true};
        return true;
      });
      if (found) return true;
    }
  }
  if (policyModel_ != nullptr) return policyMove(p, m);
  return p.greedyMove(side, s, m) || p.uniformMove(side, s, rng_, m);
}

// Returns the result for the side to move in g, not in the final position. Negative plies play
// until the game is decided or no move is found; applied is added to, never reset.
double BreakthroughKnowledge::playout(const BreakthroughSearchGame& g, int plies,
                                      uint64_t& applied) {
  const BreakthroughPosition& core = g.core();
  const int side = core.toMove();
  if (core.decided()) return 1 - core.toMove() == side ? 1.0 : 0.0;
  BreakthroughPosition p = core;
  if (plies < 0 && !guardThreats_ && policyModel_ == nullptr) {
    applied += p.playOut(rng_);
  } else {
    for (int i = 0; (plies < 0 || i < plies) && !p.decided(); i++) {
      BreakthroughStep m;
      if (!playoutMove(p, m)) break;
      p.play(m, m.capture ? p.capturedPiece(m.to, 1 - p.toMove()) : 0);
      applied++;
    }
  }
  if (p.decided()) return 1 - p.toMove() == side ? 1.0 : 0.0;
  const double e = evaluate(p);
  // evaluate speaks for the side to move in p. After an odd number of plies that is the opponent,
  // so 0.7 becomes 0.3.
  return p.toMove() == side ? e : 1.0 - e;
}

// Breakthrough for the templated searches, on the position core.
#include "breakthrough/BreakthroughSearchGame.h"

#include <algorithm>
#include <cmath>

BreakthroughSearchGame::BreakthroughSearchGame() { core_.setOpening(); }

int BreakthroughSearchGame::moves(Move* out) const {
  if (core_.decided()) return 0;
  int n = 0;
  core_.forEachMove(core_.toMove(), [&](int, int from, int to, bool capture) {
    out[n++] = breakthrough_code::make(from, to, capture);
    return false;
  });
  std::reverse(out, out + n);
  return n;
}

double BreakthroughSearchGame::evaluate() const { return evaluate(core_); }

void BreakthroughSearchGame::priors(const Move* moves, int n, float* out) const {
  if (priorModel == nullptr) {
    for (int i = 0; i < n; i++) out[i] = 1.0f / static_cast<float>(n);
    return;
  }
  const float sum = priorModel->moveOdds(core_, moves, n, out);
  for (int i = 0; i < n; i++) out[i] /= sum;
}

bool BreakthroughSearchGame::policyMove(const BreakthroughPosition& p, BreakthroughStep& m) {
  // moveCodes writes every candidate before it keeps the legal ones.
  Move moves[5 * BreakthroughPosition::kPieces + 1];
  const BreakthroughPosition::Sources s = p.sources(p.toMove());
  const int n = p.toMove() == 0 ? p.moveCodes<0>(s, moves) : p.moveCodes<1>(s, moves);
  if (n == 0) return false;
  float weight[kMaxMoves];
  const float sum = policyModel->moveOdds(p, moves, n, weight);
  float r = static_cast<float>(rng_.rand_double()) * sum;
  int k = 0;
  while (k < n - 1 && r >= weight[k]) r -= weight[k++];
  const int from = breakthrough_code::from(moves[k]);
  m = {p.pieceAt(p.toMove(), from), from, breakthrough_code::to(moves[k]),
       breakthrough_code::capture(moves[k])};
  return true;
}

bool BreakthroughSearchGame::playoutMove(const BreakthroughPosition& p, BreakthroughStep& m) {
  const int side = p.toMove();
  const BreakthroughPosition::Sources s = p.sources(side);
  if (guardThreats) {
    const uint64_t mine = breakthrough_runners(p, side);
    const uint64_t theirs = breakthrough_runners(p, 1 - side);
    if (mine != 0) {
      // A runner always has a step onto the far row, and greedyMove takes the first such step
      // once the captures are out of the way.
      BreakthroughPosition::Sources steps = s;
      steps.capture[0] = steps.capture[1] = 0;
      if (p.greedyMove(side, steps, m)) return true;
    } else if (theirs != 0) {
      BreakthroughPosition::Sources captures = s;
      captures.step[0] = captures.step[1] = captures.step[2] = 0;
      const bool found = p.forEachMove(side, captures, [&](int k, int from, int to, bool) {
        if ((theirs >> to & 1) == 0) return false;
        m = {k, from, to, true};
        return true;
      });
      if (found) return true;
    }
  }
  if (policyModel != nullptr) return policyMove(p, m);
  return p.greedyMove(side, s, m) || p.uniformMove(side, s, rng_, m);
}

double BreakthroughSearchGame::playout(int plies, uint64_t& applied) {
  const int side = core_.toMove();
  if (core_.decided()) return 1 - core_.toMove() == side ? 1.0 : 0.0;
  BreakthroughPosition p = core_;
  if (plies < 0 && !guardThreats && policyModel == nullptr) {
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
  return p.toMove() == side ? e : 1.0 - e;
}

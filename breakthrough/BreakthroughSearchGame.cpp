// Breakthrough for the templated searches, on the position core.
#include "breakthrough/BreakthroughSearchGame.h"

#include <algorithm>

#include "breakthrough/BreakthroughEval.h"

BreakthroughSearchGame::BreakthroughSearchGame() { core_.setOpening(); }

int BreakthroughSearchGame::moves(Move* out) const {
  if (core_.gameOver) return 0;
  int n = 0;
  core_.forEachMove(core_.turn, [&](int, int from, int to, bool capture) {
    out[n++] = breakthrough_code::make(from, to, capture);
    return false;
  });
  std::reverse(out, out + n);
  return n;
}

double BreakthroughSearchGame::evaluate() const { return breakthrough_evaluate(core_); }

bool BreakthroughSearchGame::playoutMove(const BreakthroughPosition& p, BreakthroughStep& m) {
  const int side = p.turn;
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
  return p.greedyMove(side, s, m) || p.uniformMove(side, s, rng_, m);
}

double BreakthroughSearchGame::playout(int plies, uint64_t& applied) {
  const int side = core_.turn;
  if (core_.gameOver) return 1 - core_.turn == side ? 1.0 : 0.0;
  BreakthroughPosition p = core_;
  if (plies < 0 && !guardThreats) {
    applied += p.playOut(rng_);
  } else {
    for (int i = 0; (plies < 0 || i < plies) && !p.gameOver; i++) {
      BreakthroughStep m;
      if (!playoutMove(p, m)) break;
      p.play(m, m.capture ? p.capturedPiece(m.to, 1 - p.turn) : 0);
      applied++;
    }
  }
  if (p.gameOver) return 1 - p.turn == side ? 1.0 : 0.0;
  const double e = breakthrough_evaluate(p);
  return p.turn == side ? e : 1.0 - e;
}

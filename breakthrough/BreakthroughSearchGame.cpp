// Breakthrough for the templated searches, on the position core.
#include "breakthrough/BreakthroughSearchGame.h"

#include <algorithm>

BreakthroughSearchGame::BreakthroughSearchGame() { core_.setOpening(); }

// out must have room for kMaxMoves entries, up to three for each piece.
int BreakthroughSearchGame::moves(Move* out) const {
  if (core_.decided()) return 0;
  int n = 0;
  core_.forEachMove(core_.toMove(), [&](int, int from, int to, bool capture) {
    out[n++] = breakthrough_code::make(from, to, capture);
    // False keeps the generator going, so that every move is collected.
    return false;
  });
  std::reverse(out, out + n);
  return n;
}

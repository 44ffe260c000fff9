// Perft counting.
#include "tools/perft/perft.h"

// Walks the tree depth first on a single position, undoing each move after its subtree is counted.
// The moves of a node are gathered first, so the position does not change while forEachMove runs
// over it.
uint64_t perft(BreakthroughPosition& state, int depth, uint64_t* applied) {
  if (depth == 0 || state.decided()) return 1;
  const int p = state.toMove();
  if (p != 0 && p != 1) return 1;
  BreakthroughPosition::Move moves[3 * BreakthroughPosition::kPieces];
  int n = 0;
  state.forEachMove(p, [&](int, int from, int to, bool capture) {
    moves[n++] = breakthrough_code::make(from, to, capture);
    return false;
  });
  uint64_t leaves = 0;
  for (int i = 0; i < n; i++) {
    BreakthroughPosition::Undo undo;
    state.doMove(moves[i], undo);
    if (applied != nullptr) (*applied)++;
    leaves += perft(state, depth - 1, applied);
    state.undoMove(moves[i], undo);
  }
  return leaves;
}

// Perft counting.
#include "tools/perft/perft.h"

uint64_t perft(BreakthroughGameState& state, int depth, uint64_t* applied) {
  if (depth == 0 || state.Done()) return 1;
  uint64_t leaves = 0;
  _Move* list = state.getMoves();
  for (_Move* m = list; m != nullptr; m = m->nextMove) {
    state.ApplyMove(m);
    if (applied != nullptr) (*applied)++;
    leaves += perft(state, depth - 1, applied);
    state.UndoMove(m);
  }
  state.freeMove(list);
  return leaves;
}

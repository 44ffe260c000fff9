// Perft counting and move-text parsing for the command-line tools.
#include "tools/perft.h"

// Counts game-tree leaves on one position that is changed and restored in place, and plays moves
// given as text. A text becomes two square numbers in parse_move_text, find_legal_move looks these
// up among the generated moves, and apply_move_texts plays the match and deletes it. Each list
// from getMoves goes back through freeMove.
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

// Squares count from a1 = 0 along each rank, so "f2" gives 5 + 8 * 1 = 13. The file letter may be
// a capital.
static int parse_square(char file, char rank) {
  if (file >= 'A' && file <= 'H') file = static_cast<char>(file - 'A' + 'a');
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return -1;
  return (file - 'a') + 8 * (rank - '1');
}

// One bad half leaves the other set: "f9e3" gives from -1 and to 20, and false.
bool parse_move_text(const std::string& text, int& from, int& to) {
  from = to = -1;
  if (text.size() != 4) return false;
  from = parse_square(text[0], text[1]);
  to = parse_square(text[2], text[3]);
  return from >= 0 && to >= 0;
}

void setup_opening(BreakthroughGameState& state) {
  state.addPlayer(new BreakthroughPlayer(nullptr));
  state.addPlayer(new BreakthroughPlayer(nullptr));
  state.Reset(0);
}

BreakthroughMove* find_legal_move(BreakthroughGameState& state, int from, int to) {
  _Move* list = state.getMoves();
  BreakthroughMove* found = nullptr;
  for (_Move* m = list; m != nullptr; m = m->nextMove) {
    BreakthroughMove* bm = static_cast<BreakthroughMove*>(m);
    if (bm->from == from && bm->to == to && bm->from != bm->to) {
      // The list is freed before the return, so the caller gets a clone that outlives it.
      found = static_cast<BreakthroughMove*>(bm->clone());
      break;
    }
  }
  state.freeMove(list);
  return found;
}

bool apply_move_texts(BreakthroughGameState& state, const std::vector<std::string>& moves,
                      std::string& bad) {
  for (const std::string& text : moves) {
    int from, to;
    BreakthroughMove* m = nullptr;
    if (parse_move_text(text, from, to)) m = find_legal_move(state, from, to);
    if (m == nullptr) {
      bad = text;
      // The moves before the bad text stay applied.
      return false;
    }
    state.ApplyMove(m);
    delete m;
  }
  return true;
}

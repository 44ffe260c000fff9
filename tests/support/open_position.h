// The position core with its fields in reach, for tests that make the boards set-up code can
// break: inconsistent counts, lists and bit sets.
#pragma once
#include <vector>

#include "breakthrough/rules/Position.h"

struct OpenPosition : BreakthroughPosition {
  OpenPosition() = default;
  explicit OpenPosition(const BreakthroughPosition& p) : BreakthroughPosition(p) {}
  using BreakthroughPosition::board;
  using BreakthroughPosition::cells;
  using BreakthroughPosition::gameOver;
  using BreakthroughPosition::listed;
  using BreakthroughPosition::pieceCount;
  using BreakthroughPosition::pieceOn;
  using BreakthroughPosition::pieces;
  using BreakthroughPosition::turn;
};

// Entry k of each list is the square of piece k (-1, or no entry: captured), written straight
// into the fields as set-up code may, two pieces on one square included; the bit sets rebuilt.
inline void setFields(OpenPosition& s, const std::vector<int>& seat0, const std::vector<int>& seat1,
                      int turn) {
  for (int& v : s.board) v = 0;
  const std::vector<int>* lists[2] = {&seat0, &seat1};
  for (int p = 0; p < 2; p++) {
    s.pieceCount[p] = 0;
    for (int k = 0; k < BreakthroughPosition::kPieces; k++) {
      const int sq =
          k < static_cast<int>(lists[p]->size()) ? (*lists[p])[static_cast<size_t>(k)] : -1;
      s.pieces[p][k] = sq;
      if (sq >= 0) {
        s.board[sq] = p + 1;
        s.pieceCount[p]++;
      }
    }
  }
  s.turn = turn;
  s.gameOver = 0;
  s.syncBitSets();
}

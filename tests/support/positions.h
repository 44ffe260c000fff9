// Hand-made Breakthrough positions for tests.
#pragma once
#include <random>
#include <vector>

#include "breakthrough/Breakthrough.h"

// Square of a name like "c7".
inline int squareNamed(const char* square) { return (square[0] - 'a') + 8 * (square[1] - '1'); }

// Entry k of each list is the square of piece k (-1, or no entry: captured). Board, pieces
// and counts are filled consistently, the bit sets rebuilt; the game is undecided and turn is
// the seat to move.
inline void setPosition(BreakthroughGameState& s, const std::vector<int>& seat0,
                        const std::vector<int>& seat1, int turn) {
  for (int& v : s.board) v = 0;
  const std::vector<int>* lists[2] = {&seat0, &seat1};
  for (int p = 0; p < 2; p++) {
    s.pieceCount[p] = 0;
    for (int k = 0; k < BreakthroughGameState::kPieces; k++) {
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

// Whether the bit sets say what board and pieces say: rebuilt on a copy, they are the same.
inline bool bitSetsInStep(const BreakthroughPosition& s) {
  BreakthroughPosition fresh = s;
  fresh.syncBitSets();
  return fresh == s;
}

// The same with squares named like "c7".
inline void setPositionNamed(BreakthroughGameState& s, const std::vector<const char*>& seat0,
                             const std::vector<const char*>& seat1, int turn) {
  std::vector<int> squares[2];
  const std::vector<const char*>* lists[2] = {&seat0, &seat1};
  for (int p = 0; p < 2; p++) {
    for (const char* square : *lists[p]) squares[p].push_back(squareNamed(square));
  }
  setPosition(s, squares[0], squares[1], turn);
}

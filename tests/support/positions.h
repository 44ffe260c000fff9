// Hand-made Breakthrough positions for tests.
#pragma once
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "breakthrough/rules/Position.h"

// Square of a name like "c7".
inline int squareNamed(const char* square) { return (square[0] - 'a') + 8 * (square[1] - '1'); }

// Entry k of each list is the square of piece k (-1, or no entry: captured). The game is
// undecided and turn is the seat to move.
inline void setPosition(BreakthroughPosition& s, const std::vector<int>& seat0,
                        const std::vector<int>& seat1, int turn) {
  s.clear(turn);
  const std::vector<int>* lists[2] = {&seat0, &seat1};
  for (int p = 0; p < 2; p++) {
    for (size_t k = 0; k < lists[p]->size() && k < size_t{BreakthroughPosition::kPieces}; k++) {
      const int sq = (*lists[p])[k];
      if (sq >= 0 && !s.place(p, static_cast<int>(k), sq)) {
        ADD_FAILURE() << "piece " << k << " of seat " << p << " cannot go on " << sq;
      }
    }
  }
}

// Whether the bit sets say what board and pieces say: rebuilt on a copy, they are the same.
inline bool bitSetsInStep(const BreakthroughPosition& s) {
  BreakthroughPosition fresh = s;
  fresh.syncBitSets();
  return fresh == s;
}

// The same with squares named like "c7".
inline void setPositionNamed(BreakthroughPosition& s, const std::vector<const char*>& seat0,
                             const std::vector<const char*>& seat1, int turn) {
  std::vector<int> squares[2];
  const std::vector<const char*>* lists[2] = {&seat0, &seat1};
  for (int p = 0; p < 2; p++) {
    for (const char* square : *lists[p]) squares[p].push_back(squareNamed(square));
  }
  setPosition(s, squares[0], squares[1], turn);
}

// Whole-position snapshots and invariant checks shared by the fuzz targets; a broken check
// aborts, which the fuzzer reports as a crash with the input that caused it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Position.h"

inline void fuzz_fail(const char* what) {
  fprintf(stderr, "check failed: %s\n", what);
  abort();
}

// The whole position, bit sets included.
inline BreakthroughPosition snapshot(const BreakthroughPosition& s) { return s; }

// The board agrees with the piece lists, the counts with the lists, the turn is a seat, and
// no piece stands on its own far row while the game goes on.
inline void check_invariants(const BreakthroughPosition& s) {
  int seen[64] = {};
  for (int p = 0; p < 2; p++) {
    int live = 0;
    for (int k = 0; k < 16; k++) {
      const int sq = s.square(p, k);
      if (sq == -1) continue;
      if (sq < 0 || sq > 63) fuzz_fail("piece off the board");
      if (s.at(sq) != p + 1) fuzz_fail("board does not show a listed piece");
      if (seen[sq]++) fuzz_fail("two pieces on one square");
      if (!s.decided() && (p == 0 ? sq >= 56 : sq <= 7)) fuzz_fail("piece on its far row");
      live++;
    }
    if (live != s.count(p)) fuzz_fail("piece count disagrees with the list");
  }
  for (int sq = 0; sq < 64; sq++) {
    if (s.at(sq) != 0 && !seen[sq]) fuzz_fail("board shows an unlisted piece");
  }
  if (s.toMove() != 0 && s.toMove() != 1) fuzz_fail("turn is not a seat");
  BreakthroughPosition fresh = s;
  fresh.syncBitSets();
  if (fresh != s) fuzz_fail("bit sets out of step with board and pieces");
}

// A position with two seated players in the opening (the players belong to the position).
inline void fuzz_setup(BreakthroughGameState& s) {
  if (s.numPlayers == 0) {
    s.addPlayer(new BreakthroughPlayer(nullptr));
    s.addPlayer(new BreakthroughPlayer(nullptr));
  }
  s.Reset(0);
}

// Plays the move with the given index (modulo the number of moves); false when decided.
inline bool play_indexed_move(BreakthroughGameState& s, unsigned index, std::vector<_Move*>* line) {
  _Move* list = s.getMoves();
  if (list == nullptr) return false;
  int n = 0;
  for (_Move* m = list; m != nullptr; m = m->nextMove) n++;
  _Move* chosen = list;
  for (unsigned i = index % static_cast<unsigned>(n); i > 0; i--) chosen = chosen->nextMove;
  _Move* copy = chosen->clone();
  s.freeMove(list);
  s.ApplyMove(copy);
  if (line != nullptr) {
    line->push_back(copy);
  } else {
    delete copy;
  }
  return true;
}

// A fast static evaluation of Breakthrough positions for searches that stop playouts early.
#pragma once
#include <cstdint>

#include "breakthrough/rules/Position.h"

// Rows a piece of seat p on square sq has advanced from its home row, 0 to 7.
inline int breakthrough_advance(int p, int sq) { return p == 0 ? sq >> 3 : 7 - (sq >> 3); }

// Seat p's pieces on the row from which one step reaches the far row, as a bit set of squares.
uint64_t breakthrough_runners(const BreakthroughPosition& s, int p);

// Where threats one step from the far row decide s for the side to move: 1 when it has such a
// piece (it always has a winning step), 0 when the opponent has two or one that no piece of the
// side to move can capture; else -1. Asked only while the game goes on.
int breakthrough_threat_verdict(const BreakthroughPosition& s);

// The value of s for the side to move, in [0, 1]: the threat verdict where there is one,
// otherwise a logistic of material weighted by how far each piece has advanced. Asked only
// while the game goes on.
double breakthrough_evaluate(const BreakthroughPosition& s);

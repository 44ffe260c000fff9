// A fast static evaluation of Breakthrough positions for searches that stop playouts early.
#pragma once
#include <cstdint>

#include "breakthrough/Position.h"

// Seat p's pieces on the row from which one step reaches the far row, as a bit set of squares.
uint64_t breakthrough_runners(const BreakthroughPosition& s, int p);

// The value of s for the side to move, in [0, 1]: 1 when it has a piece one step from the far
// row (such a piece always has a winning step), 0 when the opponent has two such pieces or one
// that no piece of the side to move can capture, otherwise a logistic of material weighted by
// how far each piece has advanced. Asked only while the game goes on.
double breakthrough_evaluate(const BreakthroughPosition& s);

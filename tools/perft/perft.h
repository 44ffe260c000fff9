// Perft: leaf counts of the Breakthrough game tree.
#pragma once
#include <cstdint>

#include "breakthrough/rules/Position.h"

// Leaves of the tree of the given depth below the position; a decided position is a leaf.
// Counts every move applied in *applied when given.
uint64_t perft(BreakthroughPosition& state, int depth, uint64_t* applied = nullptr);

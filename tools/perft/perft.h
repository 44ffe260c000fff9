// Perft: leaf counts of the Breakthrough game tree.
#pragma once
#include <cstdint>

#include "breakthrough/Breakthrough.h"

// Leaves of the tree of the given depth below the position; a decided position is a leaf.
// Counts every move applied in *applied when given.
uint64_t perft(BreakthroughGameState& state, int depth, uint64_t* applied = nullptr);

// Perft: leaf counts of the Breakthrough game tree, and the square notation of the tools.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"

// Leaves of the tree of the given depth below the position; a decided position is a leaf.
// Counts every move applied in *applied when given.
uint64_t perft(BreakthroughGameState& state, int depth, uint64_t* applied = nullptr);

// "f2e3": source and destination as file letter and rank; -1 squares when malformed.
bool parse_move_text(const std::string& text, int& from, int& to);

// A position with two seated players in the opening; players are owned by the position.
void setup_opening(BreakthroughGameState& state);

// Applies the moves in order. On failure returns false with the offending text in bad.
bool apply_move_texts(BreakthroughGameState& state, const std::vector<std::string>& moves,
                      std::string& bad);

// The legal move of the side to move from one square to another, or null; caller owns it.
BreakthroughMove* find_legal_move(BreakthroughGameState& state, int from, int to);

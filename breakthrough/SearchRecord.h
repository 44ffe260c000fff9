// What the strong engine records of its searches for training: the position, the root's visits
// over the moves, the move chosen, its value, and once the game is over its winner. One line
// a search:
//   BOARD TURN WINNER VALUE CHOSEN MOVE:VISITS ...
// BOARD is 64 characters from a1 to h8, row by row ('.' empty, 'w' seat 0, 'b' seat 1), TURN the
// seat to move, WINNER the seat that won the game, VALUE the chosen move's mean outcome for the
// side to move, moves as "f2e3".
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Position.h"

struct SearchRecord {
  BreakthroughPosition position;
  uint16_t chosen = 0;  // a breakthrough_code of the side to move
  double value = 0.0;
  std::vector<std::pair<uint16_t, uint32_t>> visits;  // every root move and its visits
  int winner = -1;
};

std::string record_line(const SearchRecord& r);
// Reads a line record_line wrote, checking the position (two seats' pieces, at most 16 each, the
// game not over) and that every move is legal there; false with the reason in why.
bool parse_record_line(const std::string& line, SearchRecord& r, std::string& why);

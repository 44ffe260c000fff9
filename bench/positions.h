// Positions the benchmarks search, beside the opening.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Notation.h"

// Fourteen quiet plies into a game: the centre is in contact and seat 0, to move, has a
// capture (d4xe5) and diagonal steps next to it.
inline const std::vector<std::string> kMidgame = {"d2d3", "e7e6", "e2e3", "d7d6", "c2c3",
                                                  "f7f6", "d3d4", "e6e5", "d1d2", "e8e7",
                                                  "f2f3", "c7c6", "e3e4", "b7b6"};

// The opening, or with midgame the mid-game position; program names the benchmark that stops
// when the line is illegal.
inline void setup_position(BreakthroughGameState& s, bool midgame, const char* program) {
  setup_opening(s);
  std::string bad;
  if (midgame && !apply_move_texts(s, kMidgame, bad)) {
    std::fprintf(stderr, "%s: the mid-game line is illegal at %s\n", program, bad.c_str());
    std::exit(1);
  }
}

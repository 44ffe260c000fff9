// The sparring engine bt-baseline: the client's side of the protocol, with the client's
// line reading, playing uniformly random or greedy moves from its own seeded generator.
#pragma once
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "breakthrough/Breakthrough.h"

enum class BaselinePolicy { kRandom, kGreedy };

// Chooses moves for the side to move of a position.
class BaselineChooser {
 public:
  BaselineChooser(BaselinePolicy policy, uint64_t seed) : policy_(policy), rng_(seed) {}
  // The chosen move's squares; false when the side to move has no move (game over).
  // Greedy: a winning move (far row or last capture) if any, else a capture, else any move;
  // uniform within the chosen group.
  bool choose(BreakthroughGameState& state, int& from, int& to);

 private:
  BaselinePolicy policy_;
  std::mt19937_64 rng_;
};

// The client's side of the match loop and its reports (MatchProtocol.h), with the client's
// exit statuses: 0 after FINAL, 1 when the BEGIN line does not name it, 2 for a bad command
// line, 3 when the input ends before FINAL, 5 when its side has no move.
int baseline_main(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err);

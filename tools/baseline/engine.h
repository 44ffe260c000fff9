// The sparring engine bt-baseline: a side of the match loop (MatchLoop.h) on the rules alone,
// playing uniformly random or greedy moves from its own seeded generator.
#pragma once
#include <cstdint>
#include <cstdio>
#include <random>

#include "breakthrough/rules/Position.h"

// Peaked: greedy on each move with a chance that falls off linearly from 1 at a known value to 0
// at a width's distance, random otherwise: an engine whose best setting is known, for tuners.
enum class BaselinePolicy { kRandom, kGreedy, kPeaked };

// The chance of a greedy move of the peaked policy: max(0, 1 - |value - peak| / width).
// Precondition: width > 0.
double peaked_greedy_chance(double value, double peak, double width);

// Chooses moves for the side to move of a position.
class BaselineChooser {
 public:
  // greedyChance is read by the peaked policy only.
  BaselineChooser(BaselinePolicy policy, uint64_t seed, double greedyChance = 0.0)
      : policy_(policy), greedyChance_(greedyChance), rng_(seed) {}
  // The chosen move's squares; false when the side to move has no move (game over).
  // Greedy: a winning move (far row or last capture) if any, else a capture, else any move;
  // uniform within the chosen group, whose moves are drawn from in the order last generated
  // first. Peaked: greedy with the chance given, else random.
  bool choose(const BreakthroughPosition& position, int& from, int& to);

 private:
  BaselinePolicy policy_;
  double greedyChance_;
  std::mt19937_64 rng_;
};

// The match loop with the engine's side. Exit statuses: the loop's (0 after FINAL, 1 when the
// BEGIN line does not name it, 3 when the input ends before FINAL, 4 when a line cannot be
// written, 5 when its side has no move) and 2 for a bad command line.
int baseline_main(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err);

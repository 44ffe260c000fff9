// Planting a chosen next draw in a Mersenne Twister, for tests of exact random choices.
#pragma once
#include <cstdint>

#include "utils/mt_random.h"

// Inverse of the generator's output tempering.
inline uint32_t untemper(uint32_t y) {
  auto undoRight = [](uint32_t v, int s) {
    uint32_t x = v;
    for (int i = 0; i < 32; i++) x = v ^ (x >> s);
    return x;
  };
  auto undoLeft = [](uint32_t v, int s, uint32_t mask) {
    uint32_t x = v;
    for (int i = 0; i < 32; i++) x = v ^ ((x << s) & mask);
    return x;
  };
  y = undoRight(y, 18);
  y = undoLeft(y, 15, 0xefc60000U);
  y = undoLeft(y, 7, 0x9d2c5680U);
  return undoRight(y, 11);
}

// Makes r's next rand_long() return value: its draw, and the state word it is made from,
// which the next regeneration reads.
inline void plantNextDraw(mt_random& r, uint32_t value) {
  r.rand_long();  // make sure the state is seeded and inside a block
  r.stateVector[r.stateIndex] = untemper(value);
  r.draws[r.stateIndex] = value;
}

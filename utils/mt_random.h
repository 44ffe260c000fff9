// Mersenne Twister MT19937 (32-bit): an independent, reproducible stream per owner.
#pragma once
#include <cstdint>

class mt_random {
 public:
  static constexpr int NN = 624;
  static constexpr int MM = 397;
  static constexpr uint32_t MATRIX_A = 0x9908b0dfU;
  static constexpr uint32_t UPPER_MASK = 0x80000000U;
  static constexpr uint32_t LOWER_MASK = 0x7fffffffU;

  // Unseeded: the first draw seeds with 5489, so the stream is the same in every run.
  mt_random() = default;

  void srand(uint32_t seed);
  void lsrand(const uint32_t* key, int n);
  uint32_t rand_long();
  // Uniform in [0, 1) in steps of 2^-32.
  double rand_double() { return rand_long() * (1.0 / 4294967296.0); }
  // Uniform in [low, high], both ends included; low when low >= high, without drawing.
  uint32_t ranged_long(uint32_t low, uint32_t high);

  uint32_t stateVector[NN] = {};
  int32_t stateIndex = NN + 1;

 private:
  void regenerate();
};

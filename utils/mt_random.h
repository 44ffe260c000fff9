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
  uint32_t rand_long() {
    if (stateIndex >= NN) refill();
    return draws[stateIndex++];
  }
  // The next n draws, consumed exactly as n calls of rand_long would consume them, where they
  // lie within the current block (refilling first when it is used up, as rand_long does).
  // Null, with nothing consumed, where they would cross the block's end: the caller then
  // draws one by one. The next refill overwrites them. n >= 0.
  const uint32_t* takeDraws(int n) {
    if (stateIndex >= NN) refill();
    if (__builtin_expect(stateIndex + n > NN, 0)) return nullptr;  // at most once a block
    const uint32_t* taken = draws + stateIndex;
    stateIndex += n;
    return taken;
  }
  // takeDraws for as many of the n draws as the current block holds (refilling first when it
  // is used up), their number in taken: where draws may cross the block's end. n >= 0.
  const uint32_t* takeDrawsUpTo(int n, int& taken) {
    if (stateIndex >= NN) refill();
    taken = n < NN - stateIndex ? n : NN - stateIndex;
    const uint32_t* words = draws + stateIndex;
    stateIndex += taken;
    return words;
  }
  // Uniform in [0, 1) in steps of 2^-32.
  double rand_double() { return rand_long() * (1.0 / 4294967296.0); }
  // Uniform in [low, high], both ends included; low when low >= high, without drawing.
  uint32_t ranged_long(uint32_t low, uint32_t high);

  // The output tempering of one state word.
  static uint32_t temper(uint32_t y) {
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
  }

  uint32_t stateVector[NN] = {};
  int32_t stateIndex = NN + 1;
  // The block's draws, each state word tempered, made with the words at each refill: what
  // rand_long returns. Whoever writes a word of stateVector in a block writes its draw too.
  uint32_t draws[NN] = {};

 private:
  // Seeds an unseeded generator with 5489, then regenerates all words.
  void refill();

  // Regenerates words and tempers them into out, at the SIMD level in use (utils/simd.h).
  static void regenerate(uint32_t* words, uint32_t* out);
};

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
    return temper(stateVector[stateIndex++]);
  }
  // The next n raw (untempered) state words, consumed exactly as n calls of rand_long would
  // consume them, where they lie within the current block (refilling first when it is used
  // up, as rand_long does). Null, with nothing consumed, where they would cross the block's
  // end: the caller then draws one by one. The next refill overwrites the words. n >= 0.
  const uint32_t* takeWords(int n) {
    if (stateIndex >= NN) refill();
    if (stateIndex + n > NN) return nullptr;
    const uint32_t* words = stateVector + stateIndex;
    stateIndex += n;
    return words;
  }
  // Draws n numbers, exactly as n calls of rand_long would, and returns the largest i whose
  // draw lies below limit[i], or -1. Within one block of state words it looks from the end
  // and stops at the first hit, so most draws are never tempered.
  int lastDrawBelow(int n, const uint32_t* limit) { return lastDrawBelowBy<false>(n, limit); }
  // lastDrawBelow; with kAvx2, for callers that run only where the AVX2 level is in use, the
  // AVX2 search without asking for the level.
  template <bool kAvx2>
  int lastDrawBelowBy(int n, const uint32_t* limit) {
    const uint32_t* words = takeWords(n);
    if (words == nullptr) {
      int found = -1;
      for (int i = 0; i < n; i++) {
        if (rand_long() < limit[i]) found = i;
      }
      return found;
    }
    if constexpr (kAvx2) {
      return lastBelowAvx2(words, limit, n);
    } else {
      return lastBelow(words, limit, n);
    }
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

 private:
  // Seeds an unseeded generator with 5489, then regenerates all words.
  void refill();

  // Both at the SIMD level in use (utils/simd.h).
  static void regenerate(uint32_t* words);
  // The largest i < n with temper(words[i]) < limit[i], or -1.
  static int lastBelow(const uint32_t* words, const uint32_t* limit, int n);
  // lastBelow at the AVX2 level; only where the processor has AVX2 (the scalar search in
  // builds without it).
  static int lastBelowAvx2(const uint32_t* words, const uint32_t* limit, int n);
};

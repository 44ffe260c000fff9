// Mersenne Twister MT19937 (32-bit): an independent, reproducible stream per owner.
#pragma once
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Draws n numbers, exactly as n calls of rand_long would, and returns the largest i whose
  // draw lies below limit[i], or -1. Within one block of state words it looks from the end
  // and stops at the first hit, so most draws are never tempered.
  int lastDrawBelow(int n, const uint32_t* limit) {
    if (stateIndex >= NN) refill();
    if (stateIndex + n > NN) {
      int found = -1;
      for (int i = 0; i < n; i++) {
        if (rand_long() < limit[i]) found = i;
      }
      return found;
    }
    const uint32_t* words = stateVector + stateIndex;
    stateIndex += n;
    int i = n;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000U));
    while (i >= 4) {
      i -= 4;
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
      y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
      y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(0x9d2c5680)));
      y = _mm_xor_si128(
          y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(0xefc60000U))));
      y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
      // Unsigned y < limit, as a signed comparison of both shifted by 2^31.
      const __m128i lim = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limit + i));
      const int below = _mm_movemask_ps(
          _mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(y, bias), _mm_xor_si128(lim, bias))));
      if (below != 0) return i + (below >= 8 ? 3 : below >= 4 ? 2 : below >= 2 ? 1 : 0);
    }
#endif
    while (i > 0) {
      i--;
      if (temper(words[i]) < limit[i]) return i;
    }
    return -1;
  }
  // Uniform in [0, 1) in steps of 2^-32.
  double rand_double() { return rand_long() * (1.0 / 4294967296.0); }
  // Uniform in [low, high], both ends included; low when low >= high, without drawing.
  uint32_t ranged_long(uint32_t low, uint32_t high);

  uint32_t stateVector[NN] = {};
  int32_t stateIndex = NN + 1;

 private:
  static uint32_t temper(uint32_t y) {
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
  }
  // Seeds an unseeded generator with 5489, then regenerates all words.
  void refill();
  void regenerate();
};

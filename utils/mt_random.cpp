// MT19937 with the 2002 initialisation, word for word the published generator.
#include "utils/mt_random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void mt_random::srand(uint32_t seed) {
  stateVector[0] = seed;
  for (int i = 1; i < NN; i++) {
    uint32_t prev = stateVector[i - 1];
    stateVector[i] = 1812433253U * (prev ^ (prev >> 30)) + static_cast<uint32_t>(i);
  }
  stateIndex = NN;
}

void mt_random::lsrand(const uint32_t* key, int n) {
  srand(19650218U);
  int i = 1, j = 0;
  for (int k = (NN > n ? NN : n); k > 0; k--) {
    uint32_t prev = stateVector[i - 1];
    stateVector[i] =
        (stateVector[i] ^ ((prev ^ (prev >> 30)) * 1664525U)) + key[j] + static_cast<uint32_t>(j);
    i++;
    j++;
    if (i >= NN) {
      stateVector[0] = stateVector[NN - 1];
      i = 1;
    }
    if (j >= n) j = 0;
  }
  for (int k = NN - 1; k > 0; k--) {
    uint32_t prev = stateVector[i - 1];
    stateVector[i] =
        (stateVector[i] ^ ((prev ^ (prev >> 30)) * 1566083941U)) - static_cast<uint32_t>(i);
    i++;
    if (i >= NN) {
      stateVector[0] = stateVector[NN - 1];
      i = 1;
    }
  }
  stateVector[0] = 0x80000000U;
}

// mag01[y & 1] written as a mask, so that the loops have no table look-up.
static inline uint32_t mag01(uint32_t y) { return (0U - (y & 1U)) & mt_random::MATRIX_A; }

#if defined(__SSE2__)
// Four words of the regeneration at once: word k from k, k + 1 and the word at k + offset.
// The words read at k + 1 are still the old ones and those at k + offset are far enough away
// that four at a time give what one at a time would.
static inline void regenerate4(uint32_t* v, int k, int offset) {
  const __m128i upper = _mm_set1_epi32(static_cast<int>(mt_random::UPPER_MASK));
  const __m128i lower = _mm_set1_epi32(static_cast<int>(mt_random::LOWER_MASK));
  const __m128i matrix = _mm_set1_epi32(static_cast<int>(mt_random::MATRIX_A));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k + 1));
  const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k + offset));
  const __m128i y = _mm_or_si128(_mm_and_si128(cur, upper), _mm_and_si128(next, lower));
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(y, one), one);
  const __m128i r =
      _mm_xor_si128(_mm_xor_si128(far, _mm_srli_epi32(y, 1)), _mm_and_si128(odd, matrix));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v + k), r);
}
#endif

void mt_random::regenerate() {
  int k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= NN - MM; k += 4) regenerate4(stateVector, k, MM);
#endif
  for (; k < NN - MM; k++) {
    uint32_t y = (stateVector[k] & UPPER_MASK) | (stateVector[k + 1] & LOWER_MASK);
    stateVector[k] = stateVector[k + MM] ^ (y >> 1) ^ mag01(y);
  }
#if defined(__SSE2__)
  static_assert((NN - 1 - (NN - MM)) % 4 == 0, "the second part is whole groups of four");
  for (; k < NN - 1; k += 4) regenerate4(stateVector, k, MM - NN);
#else
  for (; k < NN - 1; k++) {
    uint32_t y = (stateVector[k] & UPPER_MASK) | (stateVector[k + 1] & LOWER_MASK);
    stateVector[k] = stateVector[k + (MM - NN)] ^ (y >> 1) ^ mag01(y);
  }
#endif
  uint32_t y = (stateVector[NN - 1] & UPPER_MASK) | (stateVector[0] & LOWER_MASK);
  stateVector[NN - 1] = stateVector[MM - 1] ^ (y >> 1) ^ mag01(y);
  stateIndex = 0;
}

void mt_random::refill() {
  if (stateIndex == NN + 1) srand(5489U);
  regenerate();
}

uint32_t mt_random::ranged_long(uint32_t low, uint32_t high) {
  if (low >= high) return low;
  uint64_t count = static_cast<uint64_t>(high) - low + 1;
  return low +
         static_cast<uint32_t>(rand_long() * (1.0 / 4294967296.0) * static_cast<double>(count));
}

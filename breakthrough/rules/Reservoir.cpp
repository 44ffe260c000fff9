// The reservoir search for the last draw below its limit: scalar, SSE2 and AVX2.
#include "breakthrough/rules/Reservoir.h"

#include "utils/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace reservoir {

namespace {

int lastBelowScalar(const uint32_t* draws, const uint32_t* limit, int n) {
  for (int i = n - 1; i >= 0; i--) {
    if (draws[i] < limit[i]) return i;
  }
  return -1;
}

#if defined(__SSE2__)
int lastBelowSse2(const uint32_t* draws, const uint32_t* limit, int n) {
  const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000U));
  int i = n;
  while (i >= 4) {
    i -= 4;
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + i));
    // Unsigned y < limit, as a signed comparison of both shifted by 2^31.
    const __m128i lim = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limit + i));
    const int below = _mm_movemask_ps(
        _mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(y, bias), _mm_xor_si128(lim, bias))));
    if (below != 0) return i + 31 - __builtin_clz(static_cast<unsigned>(below));
  }
  return lastBelowScalar(draws, limit, i);
}
#endif

}  // namespace

#if defined(SIMD_AVX2_TARGET)
__attribute__((target("avx2"))) int lastBelowAvx2(const uint32_t* draws, const uint32_t* limit,
                                                  int n) {
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(0x80000000U));
  // The lanes of the eight draws from first that lie below their limits.
  auto below = [&](int first) __attribute__((target("avx2"))) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws + first));
    // Unsigned limit > y, as a signed comparison of both shifted by 2^31.
    const __m256i lim = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limit + first));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_xor_si256(lim, bias), _mm256_xor_si256(y, bias)))));
  };
  int i = n;
  while (i >= 8) {
    i -= 8;
    const unsigned hits = below(i);
    if (hits != 0) return i + 31 - __builtin_clz(hits);
  }
  if (i == 0) return -1;
  // The draws before i: the first eight again, those from i on left out.
  if (n >= 8) {
    const unsigned hits = below(0) & ((1U << i) - 1);
    return hits != 0 ? 31 - __builtin_clz(hits) : -1;
  }
  return lastBelowScalar(draws, limit, i);
}
#else
int lastBelowAvx2(const uint32_t* draws, const uint32_t* limit, int n) {
  return lastBelowScalar(draws, limit, n);
}
#endif

int lastDrawBelowAcross(mt_random& rng, int n, const uint32_t* limit) {
  int found = -1;
  for (int done = 0; done < n;) {
    int taken = 0;
    const uint32_t* draws = rng.takeDrawsUpTo(n - done, taken);
    const int i = lastBelow(draws, limit + done, taken);
    if (i >= 0) found = done + i;
    done += taken;
  }
  return found;
}

int lastBelow(const uint32_t* draws, const uint32_t* limit, int n) {
  switch (simd()) {
#if defined(SIMD_AVX2_TARGET)
    case Simd::kAvx2:
      return lastBelowAvx2(draws, limit, n);
#endif
#if defined(__SSE2__)
    case Simd::kSse2:
      return lastBelowSse2(draws, limit, n);
#endif
    default:
      return lastBelowScalar(draws, limit, n);
  }
}

}  // namespace reservoir

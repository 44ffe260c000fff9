// The playout's uniform reservoir choice: the thresholds of its draws and the search for the
// last draw kept, at each SIMD level.
#pragma once
#include <cmath>
#include <cstdint>

#include "utils/mt_random.h"
#include "utils/simd.h"

#if defined(SIMD_AVX2_TARGET)
#include <immintrin.h>
#endif

namespace reservoir {

// The longest move list: three moves for each of sixteen pieces.
constexpr int kMaxMoves = 3 * 16;

// The reservoir keeps list element c (from 1) when rand_double() < 1.0 / c, that is when the
// raw draw r satisfies r < fl(1/c) * 2^32 (scaling by 2^32 is exact); for a whole r that is
// r < the ceiling of that product.
struct Thresholds {
  // Lanes before a list's first draw that a search of eight at a time may read and ignore.
  static constexpr int kLead = 7;
  uint32_t below[kMaxMoves + 1];
  // The playout's limits by draw, below[2] onwards, shifted by 2^31 for signed comparisons;
  // draw i's is at kLead + i.
  uint32_t biasedByDraw[kLead + kMaxMoves - 1];
  Thresholds() {
    below[0] = below[1] = 0;
    for (int c = 2; c <= kMaxMoves; c++) {
      below[c] = static_cast<uint32_t>(std::ceil((1.0 / static_cast<double>(c)) * 4294967296.0));
    }
    for (uint32_t& b : biasedByDraw) b = 0;
    for (int i = 0; i + 2 <= kMaxMoves; i++) biasedByDraw[kLead + i] = below[i + 2] ^ 0x80000000U;
  }
};

inline const Thresholds kThresholds;

// The largest i < n with draws[i] < limit[i], or -1, at the SIMD level in use
// (utils/simd.h). Every level gives the same answer.
int lastBelow(const uint32_t* draws, const uint32_t* limit, int n);
// lastBelow at the AVX2 level, without asking for the level: only where the processor has
// AVX2 (the scalar search in builds without it).
int lastBelowAvx2(const uint32_t* draws, const uint32_t* limit, int n);

// lastDrawBelow where the n draws cross the end of the generator's block: the draws of each
// block searched apart.
int lastDrawBelowAcross(mt_random& rng, int n, const uint32_t* limit);

// Draws n numbers from rng, exactly as n calls of rand_long would, and returns the largest i
// whose draw lies below limit[i], or -1. Within one block it looks from the end and stops at
// the first hit. With kAvx2, for callers that run only where the AVX2 level is in use, the
// AVX2 search without asking for the level.
template <bool kAvx2 = false>
inline int lastDrawBelow(mt_random& rng, int n, const uint32_t* limit) {
  const uint32_t* draws = rng.takeDraws(n);
  if (draws == nullptr) return lastDrawBelowAcross(rng, n, limit);
  if constexpr (kAvx2) {
    return lastBelowAvx2(draws, limit, n);
  } else {
    return lastBelow(draws, limit, n);
  }
}

#if defined(SIMD_AVX2_TARGET)
// lastDrawBelow<true> with the playout's limits (kThresholds.below[2] onwards), inline for
// loops compiled for AVX2 processors, which save the call. Eight draws at a time from the
// end, the first group reaching back into draws already taken (ignored) rather than going
// one by one.
__attribute__((target("avx2"), always_inline)) inline int lastPlayoutDrawBelowAvx2(mt_random& rng,
                                                                                   int n) {
  const uint32_t* draws = rng.takeDraws(n);
  if (__builtin_expect(draws == nullptr, 0)) {
    return lastDrawBelowAcross(rng, n, &kThresholds.below[2]);
  }
  if (__builtin_expect(draws - rng.draws < Thresholds::kLead, 0)) {
    return lastBelowAvx2(draws, &kThresholds.below[2], n);
  }
  const uint32_t* biased = &kThresholds.biasedByDraw[Thresholds::kLead];
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(0x80000000U));
  for (int top = n; top > 0; top -= 8) {
    const int first = top - 8;
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws + first));
    const __m256i limit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(biased + first));
    unsigned hits = static_cast<unsigned>(_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, _mm256_xor_si256(y, bias)))));
    hits &= 0xffU << (first < 0 ? -first : 0);
    if (hits != 0) return first + 31 - __builtin_clz(hits);
  }
  return -1;
}
#endif

}  // namespace reservoir

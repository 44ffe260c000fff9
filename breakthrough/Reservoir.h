// The playout's uniform reservoir choice: the thresholds of its draws and the search for the
// last draw kept, at each SIMD level.
#pragma once
#include <cmath>
#include <cstdint>

#include "utils/mt_random.h"

namespace reservoir {

// The longest move list: three moves for each of sixteen pieces.
constexpr int kMaxMoves = 3 * 16;

// The reservoir keeps list element c (from 1) when rand_double() < 1.0 / c, that is when the
// raw draw r satisfies r < fl(1/c) * 2^32 (scaling by 2^32 is exact); for a whole r that is
// r < the ceiling of that product.
struct Thresholds {
  uint32_t below[kMaxMoves + 1];
  Thresholds() {
    below[0] = below[1] = 0;
    for (int c = 2; c <= kMaxMoves; c++) {
      below[c] = static_cast<uint32_t>(std::ceil((1.0 / static_cast<double>(c)) * 4294967296.0));
    }
  }
};

inline const Thresholds kThresholds;

// The largest i < n with mt_random::temper(words[i]) < limit[i], or -1, at the SIMD level in
// use (utils/simd.h). Every level gives the same answer.
int lastBelow(const uint32_t* words, const uint32_t* limit, int n);
// lastBelow at the AVX2 level, without asking for the level: only where the processor has
// AVX2 (the scalar search in builds without it).
int lastBelowAvx2(const uint32_t* words, const uint32_t* limit, int n);

// Draws n numbers from rng, exactly as n calls of rand_long would, and returns the largest i
// whose draw lies below limit[i], or -1. Within one block of state words it looks from the end
// and stops at the first hit, so most draws are never tempered. With kAvx2, for callers that
// run only where the AVX2 level is in use, the AVX2 search without asking for the level.
template <bool kAvx2 = false>
inline int lastDrawBelow(mt_random& rng, int n, const uint32_t* limit) {
  const uint32_t* words = rng.takeWords(n);
  if (words == nullptr) {
    int found = -1;
    for (int i = 0; i < n; i++) {
      if (rng.rand_long() < limit[i]) found = i;
    }
    return found;
  }
  if constexpr (kAvx2) {
    return lastBelowAvx2(words, limit, n);
  } else {
    return lastBelow(words, limit, n);
  }
}

}  // namespace reservoir

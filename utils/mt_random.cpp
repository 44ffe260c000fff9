// MT19937 with the 2002 initialisation, word for word the published generator.
#include "utils/mt_random.h"

#include "utils/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Produces random words in blocks of 624: seeding fills stateVector and sets stateIndex to NN, so
// the next draw calls refill, which regenerates the state in place and writes the tempered words
// to draws. The regeneration loop is one template, built for one, four or eight words at a time
// and picked by simd(); the widths must give the same stream.
void mt_random::srand(uint32_t seed) {
  stateVector[0] = seed;
  for (int i = 1; i < NN; i++) {
    uint32_t prev = stateVector[i - 1];
    stateVector[i] = 1812433253U * (prev ^ (prev >> 30)) + static_cast<uint32_t>(i);
  }
  stateIndex = NN;
}

// Mixes a key of n words, n at least 1, into a fixed starting state. The first pass runs max(NN,
// n) times, so a short key is repeated and a long one is used to its end.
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
      // Word 0 takes the last word's value, so that after the wrap word 1 still chains from its
      // predecessor at i - 1.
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
  // Of word 0 only the top bit enters the next regeneration; setting it rules out the all-zero
  // state, which would yield zeros for ever.
  stateVector[0] = 0x80000000U;
}

// mag01[y & 1] written as a mask, so that the loops have no table look-up.
static inline uint32_t mag01(uint32_t y) { return (0U - (y & 1U)) & mt_random::MATRIX_A; }

namespace {

constexpr int NN = mt_random::NN, MM = mt_random::MM;

// Word k of the regeneration from word k, word k + 1 and the word at k + offset, and its
// draw.
inline void twist(uint32_t* v, uint32_t* out, int k, int offset) {
  // Joins the top bit of word k to the low 31 bits of word k + 1.
  const uint32_t y = (v[k] & mt_random::UPPER_MASK) | (v[k + 1] & mt_random::LOWER_MASK);
  v[k] = v[k + offset] ^ (y >> 1) ^ mag01(y);
  out[k] = mt_random::temper(v[k]);
}

// The regeneration with Step doing kWidth words at once, single words where a group does not
// fit. The words read at k + 1 are still the old ones and those at k + offset are far enough
// away that a group at a time gives what one at a time would. Each group is tempered as it
// is made, while it is in registers.
template <int kWidth, void (*Step)(uint32_t*, uint32_t*, int, int)>
__attribute__((always_inline)) inline void regenerateBy(uint32_t* v, uint32_t* out) {
  int k = 0;
  // The first 227 words read 397 ahead, at words not yet regenerated. At width 8, 28 groups cover
  // 0 to 223 and single steps do 224 to 226.
  for (; k + kWidth <= NN - MM; k += kWidth) Step(v, out, k, MM);
  for (; k < NN - MM; k++) twist(v, out, k, MM);
  // Here k + MM would pass the end, so the source lies 227 words back, already regenerated and
  // well clear of the current group.
  for (; k + kWidth <= NN - 1; k += kWidth) Step(v, out, k, MM - NN);
  for (; k < NN - 1; k++) twist(v, out, k, MM - NN);
  // The last word's successor is word 0, already new in this block, so it is done outside the
  // loops.
  const uint32_t y = (v[NN - 1] & mt_random::UPPER_MASK) | (v[0] & mt_random::LOWER_MASK);
  v[NN - 1] = v[MM - 1] ^ (y >> 1) ^ mag01(y);
  out[NN - 1] = mt_random::temper(v[NN - 1]);
}

// At width 1 the group loops take every word but the last, leaving the single-word loops nothing.
void regenerateScalar(uint32_t* v, uint32_t* out) { regenerateBy<1, twist>(v, out); }

#if defined(__SSE2__)
// Does twist for words k to k + 3. All loads come before the store, so next still holds the old
// words.
inline void twist4(uint32_t* v, uint32_t* out, int k, int offset) {
  const __m128i upper = _mm_set1_epi32(static_cast<int>(mt_random::UPPER_MASK));
  const __m128i lower = _mm_set1_epi32(static_cast<int>(mt_random::LOWER_MASK));
  const __m128i matrix = _mm_set1_epi32(static_cast<int>(mt_random::MATRIX_A));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k + 1));
  const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k + offset));
  const __m128i y = _mm_or_si128(_mm_and_si128(cur, upper), _mm_and_si128(next, lower));
  // The compare gives all ones in each lane whose low bit is set, the vector form of mag01's mask.
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(y, one), one);
  const __m128i r =
      _mm_xor_si128(_mm_xor_si128(far, _mm_srli_epi32(y, 1)), _mm_and_si128(odd, matrix));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v + k), r);
  // The steps of mt_random::temper on four words; a change to one must be made in the other, or
  // the stream would depend on the SIMD level.
  __m128i t = _mm_xor_si128(r, _mm_srli_epi32(r, 11));
  t = _mm_xor_si128(t, _mm_and_si128(_mm_slli_epi32(t, 7), _mm_set1_epi32(0x9d2c5680)));
  t = _mm_xor_si128(
      t, _mm_and_si128(_mm_slli_epi32(t, 15), _mm_set1_epi32(static_cast<int>(0xefc60000U))));
  t = _mm_xor_si128(t, _mm_srli_epi32(t, 18));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), t);
}

void regenerateSse2(uint32_t* v, uint32_t* out) { regenerateBy<4, twist4>(v, out); }

#endif

#if defined(SIMD_AVX2_TARGET)
// twist4 at twice the width; the target attribute allows AVX2 here without the whole file being
// built for it.
__attribute__((target("avx2"))) inline void twist8(uint32_t* v, uint32_t* out, int k, int offset) {
  const __m256i upper = _mm256_set1_epi32(static_cast<int>(mt_random::UPPER_MASK));
  const __m256i lower = _mm256_set1_epi32(static_cast<int>(mt_random::LOWER_MASK));
  const __m256i matrix = _mm256_set1_epi32(static_cast<int>(mt_random::MATRIX_A));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k + 1));
  const __m256i far = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k + offset));
  const __m256i y = _mm256_or_si256(_mm256_and_si256(cur, upper), _mm256_and_si256(next, lower));
  const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(y, one), one);
  const __m256i r = _mm256_xor_si256(_mm256_xor_si256(far, _mm256_srli_epi32(y, 1)),
                                     _mm256_and_si256(odd, matrix));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + k), r);
  __m256i t = _mm256_xor_si256(r, _mm256_srli_epi32(r, 11));
  t = _mm256_xor_si256(t, _mm256_and_si256(_mm256_slli_epi32(t, 7), _mm256_set1_epi32(0x9d2c5680)));
  t = _mm256_xor_si256(t, _mm256_and_si256(_mm256_slli_epi32(t, 15),
                                           _mm256_set1_epi32(static_cast<int>(0xefc60000U))));
  t = _mm256_xor_si256(t, _mm256_srli_epi32(t, 18));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), t);
}

// Carries the target too, so that twist8 can be inlined into the loop.
__attribute__((target("avx2"))) void regenerateAvx2(uint32_t* v, uint32_t* out) {
  regenerateBy<8, twist8>(v, out);
}

#endif

}  // namespace

void mt_random::regenerate(uint32_t* words, uint32_t* out) {
  switch (simd()) {
#if defined(SIMD_AVX2_TARGET)
    case Simd::kAvx2:
      return regenerateAvx2(words, out);
#endif
#if defined(__SSE2__)
    case Simd::kSse2:
      return regenerateSse2(words, out);
#endif
    // Also taken for a level whose case is not compiled in.
    default:
      return regenerateScalar(words, out);
  }
}

void mt_random::refill() {
  // NN + 1 marks a generator never seeded; srand leaves NN, so a seeded one keeps its state.
  if (stateIndex == NN + 1) srand(5489U);
  regenerate(stateVector, draws);
  stateIndex = 0;
}

uint32_t mt_random::ranged_long(uint32_t low, uint32_t high) {
  if (low >= high) return low;
  // Counted in 64 bits because the full 32-bit range has 2^32 values, which would wrap to 0.
  uint64_t count = static_cast<uint64_t>(high) - low + 1;
  // For 10 to 19, count is 10; a draw of 2147483648 scales to 0.5, then 5, giving 15.
  return low +
         static_cast<uint32_t>(rand_long() * (1.0 / 4294967296.0) * static_cast<double>(count));
}

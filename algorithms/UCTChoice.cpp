// UCT's choice among a node's children at each SIMD level, every level to the bit.
#include "algorithms/UCTChoice.h"

#include "algorithms/ucb.h"
#include "utils/fpUtil.h"
#include "utils/simd.h"

#include <cmath>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline double scoreOf(const UCTNode& child, double C, double logParent, double unvisited) {
  return child.visits == 0 ? unvisited : ucbScore(child.value, C, logParent, child.visits);
}

// Goes on from a choice among the children before first.
inline void chooseScalar(const UCTNode* child, int first, int n, double C, double logParent,
                         double unvisited, UCTChoice& choice) {
  for (int k = first; k < n; k++) {
    const double score = scoreOf(child[k], C, logParent, unvisited);
    if (approxGreater(score, choice.bestValue)) choice = {k, score};
  }
}

UCTChoice chooseScalar(const UCTNode* child, int n, double C, double logParent, double unvisited) {
  UCTChoice choice{0, scoreOf(child[0], C, logParent, unvisited)};
  chooseScalar(child, 1, n, C, logParent, unvisited, choice);
  return choice;
}

#if defined(__SSE2__)
UCTChoice chooseSse2(const UCTNode* child, int n, double C, double logParent, double unvisited) {
  if (n < 2) return chooseScalar(child, n, C, logParent, unvisited);
  const __m128d c = _mm_set1_pd(C), log = _mm_set1_pd(logParent), open = _mm_set1_pd(unvisited);
  UCTChoice choice{0, 0.0};
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    const __m128d value = _mm_set_pd(child[k + 1].value, child[k].value);
    const __m128d visits =
        _mm_cvtepi32_pd(_mm_set_epi32(0, 0, child[k + 1].visits, child[k].visits));
    const __m128d v = _mm_add_pd(value, _mm_mul_pd(c, _mm_sqrt_pd(_mm_div_pd(log, visits))));
    // Without visits: the unvisited value (the lanes divided by 0 are dropped).
    const __m128d none = _mm_cmpeq_pd(visits, _mm_setzero_pd());
    const __m128d scores = _mm_or_pd(_mm_and_pd(none, open), _mm_andnot_pd(none, v));
    double score[2];
    _mm_storeu_pd(score, scores);
    // The first child is taken as it is; then the lanes that beat the best, in order.
    unsigned taken = 0;
    if (k == 0) {
      choice = {0, score[0]};
      taken = 1;
    }
    for (;;) {
      const __m128d threshold = _mm_set1_pd(choice.bestValue + fpTolerance);
      const unsigned better =
          static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(scores, threshold))) & ~taken;
      if (better == 0) break;
      const int lane = __builtin_ctz(better);
      choice = {k + lane, score[lane]};
      taken = (2U << lane) - 1;
    }
  }
  chooseScalar(child, k, n, C, logParent, unvisited, choice);
  return choice;
}
#endif

#if defined(SIMD_AVX2_TARGET)
// Four children are read as the three vectors their 96 bytes fill.
static_assert(sizeof(UCTNode) == 24 && offsetof(UCTNode, value) == 0 &&
                  offsetof(UCTNode, visits) == 8,
              "loadQuad picks values and visits out of the nodes' bytes");

struct Quad {
  __m256d value;
  __m128i visits;
};

__attribute__((target("avx2"))) inline Quad loadQuad(const UCTNode* child) {
  const double* p = reinterpret_cast<const double*>(child);
  // In 8-byte units: values at 0, 3, 6 and 9; visits in the low halves of 1, 4, 7 and 10.
  const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4), c = _mm256_loadu_pd(p + 8);
  const __m256d values = _mm256_blend_pd(_mm256_blend_pd(a, b, 0b0100), c, 0b0010);
  const __m256i words = _mm256_blend_epi32(
      _mm256_blend_epi32(_mm256_castpd_si256(b), _mm256_castpd_si256(a), 0b00000100),
      _mm256_castpd_si256(c), 0b00010000);
  const __m256i order = _mm256_setr_epi32(2, 0, 6, 4, 2, 0, 6, 4);
  return {_mm256_permute4x64_pd(values, _MM_SHUFFLE(1, 2, 3, 0)),
          _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(words, order))};
}

__attribute__((target("avx2"))) UCTChoice chooseAvx2(const UCTNode* child, int n, double C,
                                                     double logParent, double unvisited) {
  if (n < 4) return chooseScalar(child, n, C, logParent, unvisited);
  const __m256d c = _mm256_set1_pd(C), log = _mm256_set1_pd(logParent);
  const __m256d open = _mm256_set1_pd(unvisited);
  auto scoresOf = [&](const Quad& q) __attribute__((target("avx2"))) {
    const __m256d visits = _mm256_cvtepi32_pd(q.visits);
    const __m256d v =
        _mm256_add_pd(q.value, _mm256_mul_pd(c, _mm256_sqrt_pd(_mm256_div_pd(log, visits))));
    const __m256d none = _mm256_cmp_pd(visits, _mm256_setzero_pd(), _CMP_EQ_OQ);
    return _mm256_blendv_pd(v, open, none);
  };
  // Takes, in order, the lanes not in taken that beat the best; the threshold follows it.
  auto takeLanes = [&](int k, __m256d scores, unsigned taken, UCTChoice& choice, __m256d& threshold)
      __attribute__((target("avx2"))) {
    unsigned better =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(scores, threshold, _CMP_GT_OQ))) &
        ~taken;
    if (better == 0) return;
    double score[4];
    _mm256_storeu_pd(score, scores);
    do {
      const int lane = __builtin_ctz(better);
      choice = {k + lane, score[lane]};
      threshold = _mm256_set1_pd(choice.bestValue + fpTolerance);
      better &=
          static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(scores, threshold, _CMP_GT_OQ))) &
          ~((2U << lane) - 1);
    } while (better != 0);
  };

  // Most children cannot beat the best, and two cheap tests show it without the division and
  // the square root. The bound: value + reach * rsqrt(visits), reach being C * sqrt(logParent)
  // raised by 2^-10, which exceeds rsqrt's relative error (at most 1.5 * 2^-12) and the few
  // roundings of either side; so the bound's exploration term is at least the score's, and by
  // monotone rounding the bound at least the score. Where the bound is no more than the
  // threshold, the child is not taken. With C or logParent outside a range where every term
  // stays a normal number, reach is infinite and every bound passes.
  const bool bounded =
      C >= 0x1p-300 && C <= 0x1p300 && logParent >= 0x1p-300 && logParent <= 0x1p300;
  const __m256d reach =
      _mm256_set1_pd(bounded ? C * std::sqrt(logParent) * (1 + 0x1p-10) : HUGE_VAL);
  // Dominance: a child with no more value and at least as many visits as the best scores no
  // more than it (every step of the score is monotone for C, logParent >= 0). Ties are common
  // late in a game and no bound sees past them. Not with an unvisited best (a NaN compares
  // false).
  __m256d leadValue = _mm256_set1_pd(std::nan(""));
  __m128i leadVisits = _mm_setzero_si128();
  auto follow = [&](int best) __attribute__((target("avx2"))) {
    const bool scored = bounded && child[best].visits > 0;
    leadValue = _mm256_set1_pd(scored ? child[best].value : std::nan(""));
    leadVisits = _mm_set1_epi32(child[best].visits);
  };

  // The first child is taken as it is.
  const __m256d head = scoresOf(loadQuad(child));
  UCTChoice choice{0, _mm256_cvtsd_f64(head)};
  __m256d threshold = _mm256_set1_pd(choice.bestValue + fpTolerance);
  takeLanes(0, head, 1U, choice, threshold);
  follow(choice.best);
  int k = 4;
  for (; k + 4 <= n; k += 4) {
    const Quad q = loadQuad(child + k);
    const __m256d bound = _mm256_add_pd(
        q.value, _mm256_mul_pd(reach, _mm256_cvtps_pd(_mm_rsqrt_ps(_mm_cvtepi32_ps(q.visits)))));
    // NaN bounds (negative visits, a NaN value or threshold) pass, to the exact scores.
    const unsigned above =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(bound, threshold, _CMP_NLE_UQ)));
    const unsigned dominated =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(q.value, leadValue, _CMP_LE_OQ))) &
        ~static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(leadVisits, q.visits))));
    if ((above & ~dominated) == 0) continue;
    const int before = choice.best;
    takeLanes(k, scoresOf(q), 0U, choice, threshold);
    if (choice.best != before) follow(choice.best);
  }
  chooseScalar(child, k, n, C, logParent, unvisited, choice);
  return choice;
}
#endif

}  // namespace

UCTChoice chooseUCTChild(const UCTNode* child, int n, double C, double logParent,
                         double unvisited) {
  switch (simd()) {
#if defined(SIMD_AVX2_TARGET)
    case Simd::kAvx2:
      return chooseAvx2(child, n, C, logParent, unvisited);
#endif
#if defined(__SSE2__)
    case Simd::kSse2:
      return chooseSse2(child, n, C, logParent, unvisited);
#endif
    default:
      return chooseScalar(child, n, C, logParent, unvisited);
  }
}

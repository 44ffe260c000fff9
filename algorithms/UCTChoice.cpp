// UCT's choice among a node's children at each SIMD level, every level to the bit.
#include "algorithms/UCTChoice.h"

#include "algorithms/ucb.h"
#include "utils/fpUtil.h"
#include "utils/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The zero test comes first because ucbScore divides by the visits. The vector forms below must
// keep the same rule lane by lane.
inline double scoreOf(const UCTNode& child, double C, double logParent, double unvisited) {
  return child.visits == 0 ? unvisited : ucbScore(child.value, C, logParent, child.visits);
}

// Goes on from a choice among the children before first.
inline void chooseScalar(const UCTNode* child, int first, int n, double C, double logParent,
                         double unvisited, UCTChoice& choice) {
  // Does nothing when first equals n, so a vector form can hand over its remainder even when that
  // is empty.
  for (int k = first; k < n; k++) {
    const double score = scoreOf(child[k], C, logParent, unvisited);
    // The bar rises with each child taken, so the result depends on the order and need not be the
    // maximum: a later child that leads by no more than the tolerance leaves the earlier one
    // chosen.
    if (approxGreater(score, choice.bestValue)) choice = {k, score};
  }
}

// Reads child[0] unconditionally, so n must be at least 1.
UCTChoice chooseScalar(const UCTNode* child, int n, double C, double logParent, double unvisited) {
  UCTChoice choice{0, scoreOf(child[0], C, logParent, unvisited)};
  chooseScalar(child, 1, n, C, logParent, unvisited, choice);
  return choice;
}

#if defined(__SSE2__)
UCTChoice chooseSse2(const UCTNode* child, int n, double C, double logParent, double unvisited) {
  // With one child the loop would never run, and the placeholder score 0.0 below would stand as
  // the best.
  if (n < 2) return chooseScalar(child, n, C, logParent, unvisited);
  const __m128d c = _mm_set1_pd(C), log = _mm_set1_pd(logParent), open = _mm_set1_pd(unvisited);
  UCTChoice choice{0, 0.0};
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    // _mm_set_pd takes the high lane first, so child k lands in lane 0 and k + lane is a child's
    // index.
    const __m128d value = _mm_set_pd(child[k + 1].value, child[k].value);
    const __m128d visits =
        _mm_cvtepi32_pd(_mm_set_epi32(0, 0, child[k + 1].visits, child[k].visits));
    const __m128d v = _mm_add_pd(value, _mm_mul_pd(c, _mm_sqrt_pd(_mm_div_pd(log, visits))));
    // Without visits: the unvisited value (the lanes divided by 0 are dropped).
    const __m128d none = _mm_cmpeq_pd(visits, _mm_setzero_pd());
    // SSE2 has no blend: the mask keeps open where visits are 0 and clears the infinity or NaN
    // that the division left there.
    const __m128d scores = _mm_or_pd(_mm_and_pd(none, open), _mm_andnot_pd(none, v));
    double score[2];
    _mm_storeu_pd(score, scores);
    // The first child is taken as it is; then the lanes that beat the best, in order.
    unsigned taken = 0;
    if (k == 0) {
      choice = {0, score[0]};
      taken = 1;
    }
    // Each pass takes the lowest winning lane and compares again with the raised best. With best 4
    // and scores 5, 7 it takes lane 0 (taken = 1), then lane 1 (taken = 3), then stops.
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
  // One child is left when n is odd: for n = 5 the loop ends with k = 4.
  chooseScalar(child, k, n, C, logParent, unvisited, choice);
  return choice;
}
#endif

#if defined(SIMD_AVX2_TARGET)
// Compiled for AVX2 whatever the rest of the build targets, so it may run only on a processor that
// has it. The lambdas repeat the attribute because they need the same instructions.
__attribute__((target("avx2"))) UCTChoice chooseAvx2(const UCTNode* child, int n, double C,
                                                     double logParent, double unvisited) {
  // scoresAt(0) reads four children and would run past a shorter array.
  if (n < 4) return chooseScalar(child, n, C, logParent, unvisited);
  const __m256d c = _mm256_set1_pd(C), log = _mm256_set1_pd(logParent);
  const __m256d open = _mm256_set1_pd(unvisited);
  // Scores of the four children from k.
  auto scoresAt = [&](int k) __attribute__((target("avx2"))) {
    const __m256d value =
        _mm256_set_pd(child[k + 3].value, child[k + 2].value, child[k + 1].value, child[k].value);
    const __m256d visits = _mm256_cvtepi32_pd(_mm_set_epi32(
        child[k + 3].visits, child[k + 2].visits, child[k + 1].visits, child[k].visits));
    const __m256d v =
        _mm256_add_pd(value, _mm256_mul_pd(c, _mm256_sqrt_pd(_mm256_div_pd(log, visits))));
    const __m256d none = _mm256_cmp_pd(visits, _mm256_setzero_pd(), _CMP_EQ_OQ);
    return _mm256_blendv_pd(v, open, none);
  };
  // Takes, in order, the lanes not in taken that beat the best; the threshold follows it.
  auto takeLanes = [&](int k, __m256d scores, unsigned taken, UCTChoice& choice, __m256d& threshold)
      __attribute__((target("avx2"))) {
    unsigned better =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(scores, threshold, _CMP_GT_OQ))) &
        ~taken;
    // The scores go to memory only when some lane wins.
    if (better == 0) return;
    double score[4];
    _mm256_storeu_pd(score, scores);
    do {
      const int lane = __builtin_ctz(better);
      choice = {k + lane, score[lane]};
      threshold = _mm256_set1_pd(choice.bestValue + fpTolerance);
      // The threshold only rises, so a lane that lost once stays out, and the mask drops the taken
      // lane and those below. With best 4 and scores 3, 9, 5, 12, better starts as lanes 1 to 3;
      // taking lane 1 leaves lane 3 alone, since 5 no longer wins.
      better &=
          static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(scores, threshold, _CMP_GT_OQ))) &
          ~((2U << lane) - 1);
    } while (better != 0);
  };
  // The first child is taken as it is.
  const __m256d head = scoresAt(0);
  UCTChoice choice{0, _mm256_cvtsd_f64(head)};
  __m256d threshold = _mm256_set1_pd(choice.bestValue + fpTolerance);
  // Lane 0 is already the best, so it is marked as taken.
  takeLanes(0, head, 1U, choice, threshold);
  int k = 4;
  for (; k + 4 <= n; k += 4) takeLanes(k, scoresAt(k), 0U, choice, threshold);
  // Up to three children remain: for n = 11, children 8 to 10.
  chooseScalar(child, k, n, C, logParent, unvisited, choice);
  return choice;
}
#endif

}  // namespace

UCTChoice chooseUCTChild(const UCTNode* child, int n, double C, double logParent,
                         double unvisited) {
  // A level whose form is not compiled in falls to the scalar default.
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

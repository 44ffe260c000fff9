// UCT's choice among a node's children at each SIMD level, every level to the bit.
#include "algorithms/UCTChoice.h"

#include "algorithms/ucb.h"
#include "utils/fpUtil.h"
#include "utils/simd.h"

#include <cmath>
#include <cstdint>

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
// The choice as the rule states it, in order; every case the bounds leave open comes here.
__attribute__((target("avx2"))) UCTChoice chooseAvx2InOrder(const UCTNode* child, int n, double C,
                                                            double logParent,
                                                            double unvisited) {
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
  // The first child is taken as it is.
  const __m256d head = scoresAt(0);
  UCTChoice choice{0, _mm256_cvtsd_f64(head)};
  __m256d threshold = _mm256_set1_pd(choice.bestValue + fpTolerance);
  takeLanes(0, head, 1U, choice, threshold);
  int k = 4;
  for (; k + 4 <= n; k += 4) takeLanes(k, scoresAt(k), 0U, choice, threshold);
  chooseScalar(child, k, n, C, logParent, unvisited, choice);
  return choice;
}

// The choice goes to the first child of the highest score unless another scores within the
// tolerance below it; then the order of the children decides. Bounds on every score, from an
// estimate of 1 / sqrt(visits) without a division or a square root, show in nearly every call
// which child that is, and only its score is computed exactly.
//
// The estimate: rsqrt (relative error at most 1.5 * 2^-12, that of float visits 2^-24 more)
// with one Newton step, which leaves it within 2^-22 below 1 / sqrt(visits) and a few
// roundings above. The exploration term, C * sqrt(logParent) times the estimate, raised or
// lowered by 2^-20, is then above or below the score's whatever its roundings; and rounding
// being monotone, value plus either term bounds the score itself. The children whose upper
// bound plus the tolerance is below the highest lower bound score below the best by more than
// the tolerance. If the rest have the same visits and value, they share one score, the
// highest, and the first of them is chosen. With C or logParent outside the range in which
// every term stays a normal number, or a NaN anywhere, the choice is made in order.
__attribute__((target("avx2"))) UCTChoice chooseAvx2(const UCTNode* child, int n, double C,
                                                     double logParent, double unvisited) {
  constexpr int kMost = 64;  // children bounded in one go; more are rare enough to go in order
  if (n < 4 || n > kMost || !(C >= 0x1p-300 && C <= 0x1p300) ||
      !(logParent >= 0x1p-300 && logParent <= 0x1p300)) {
    return chooseAvx2InOrder(child, n, C, logParent, unvisited);
  }
  const double reach = C * std::sqrt(logParent);
  const __m256d up = _mm256_set1_pd(reach * (1 + 0x1p-20));
  const __m256d down = _mm256_set1_pd(reach * (1 - 0x1p-20));
  const __m256d open = _mm256_set1_pd(unvisited), zero = _mm256_setzero_pd();
  const __m256d half = _mm256_set1_pd(0.5), threeHalves = _mm256_set1_pd(1.5);
  double high[kMost], value[kMost], visits[kMost];
  __m256d top = _mm256_set1_pd(-HUGE_VAL), unordered = zero;
  // Four children at a time; the last four may overlap the ones before, which changes neither
  // a maximum nor a set of children.
  for (int k = 0; k < n; k += 4) {
    const int at = k + 4 <= n ? k : n - 4;
    const UCTNode* c = child + at;
    const __m256d v = _mm256_set_pd(c[3].value, c[2].value, c[1].value, c[0].value);
    const __m128i count = _mm_set_epi32(c[3].visits, c[2].visits, c[1].visits, c[0].visits);
    const __m256d times = _mm256_cvtepi32_pd(count);
    const __m256d guess = _mm256_cvtps_pd(_mm_rsqrt_ps(_mm_cvtepi32_ps(count)));
    const __m256d root = _mm256_mul_pd(
        guess,
        _mm256_sub_pd(threeHalves,
                      _mm256_mul_pd(half, _mm256_mul_pd(_mm256_mul_pd(times, guess), guess))));
    // Unvisited children score exactly unvisited (their estimate is NaN).
    const __m256d none = _mm256_cmp_pd(times, zero, _CMP_EQ_OQ);
    const __m256d hi = _mm256_blendv_pd(_mm256_add_pd(v, _mm256_mul_pd(up, root)), open, none);
    const __m256d lo = _mm256_blendv_pd(_mm256_add_pd(v, _mm256_mul_pd(down, root)), open, none);
    unordered = _mm256_or_pd(unordered, _mm256_cmp_pd(lo, lo, _CMP_UNORD_Q));
    top = _mm256_max_pd(lo, top);
    _mm256_storeu_pd(high + at, hi);
    _mm256_storeu_pd(value + at, v);
    _mm256_storeu_pd(visits + at, times);
  }
  top = _mm256_max_pd(top, _mm256_permute4x64_pd(top, _MM_SHUFFLE(1, 0, 3, 2)));
  top = _mm256_max_pd(top, _mm256_permute_pd(top, 0b0101));
  // The children that may score within the tolerance of the best.
  const __m256d tolerance = _mm256_set1_pd(fpTolerance);
  uint64_t contenders = 0;
  for (int k = 0; k < n; k += 4) {
    const int at = k + 4 <= n ? k : n - 4;
    const __m256d reached =
        _mm256_cmp_pd(_mm256_add_pd(_mm256_loadu_pd(high + at), tolerance), top, _CMP_GE_OQ);
    contenders |= static_cast<uint64_t>(_mm256_movemask_pd(reached)) << at;
  }
  if (contenders == 0 || _mm256_movemask_pd(unordered) != 0) {
    return chooseAvx2InOrder(child, n, C, logParent, unvisited);
  }
  const int first = __builtin_ctzll(contenders);
  const __m256d firstValue = _mm256_set1_pd(value[first]);
  const __m256d firstVisits = _mm256_set1_pd(visits[first]);
  uint64_t same = 0;
  for (int k = 0; k < n; k += 4) {
    const int at = k + 4 <= n ? k : n - 4;
    const __m256d times = _mm256_loadu_pd(visits + at);
    const __m256d equal = _mm256_and_pd(
        _mm256_cmp_pd(times, firstVisits, _CMP_EQ_OQ),
        _mm256_or_pd(_mm256_cmp_pd(_mm256_loadu_pd(value + at), firstValue, _CMP_EQ_OQ),
                     _mm256_cmp_pd(times, zero, _CMP_EQ_OQ)));
    same |= static_cast<uint64_t>(_mm256_movemask_pd(equal)) << at;
  }
  if ((contenders & ~same) != 0) return chooseAvx2InOrder(child, n, C, logParent, unvisited);
  return {first, scoreOf(child[first], C, logParent, unvisited)};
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

// Run-time choice of the SIMD level.
#include "utils/simd.h"

namespace {

bool available(Simd level) {
  switch (level) {
    case Simd::kScalar:
      return true;
    case Simd::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Simd::kAvx2:
#if defined(SIMD_AVX2_TARGET)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

Simd widest() {
  return available(Simd::kAvx2)   ? Simd::kAvx2
         : available(Simd::kSse2) ? Simd::kSse2
                                  : Simd::kScalar;
}

}  // namespace

// Read on every bulk loop, so kept in a plain variable rather than behind a guard.
Simd simd_detail::level = widest();

bool useSimd(Simd level) {
  if (!available(level)) return false;
  simd_detail::level = level;
  return true;
}

// The widest SIMD instructions the bulk loops may use: chosen once, at run time, from what
// the build and this processor offer. Every level computes the same numbers to the bit.
#pragma once

// Where AVX2 code can be compiled into functions of their own (target attributes), to run
// only when simd() says so.
#if defined(__x86_64__) && defined(__GNUC__)
#define SIMD_AVX2_TARGET 1
#endif

enum class Simd { kScalar, kSse2, kAvx2 };

namespace simd_detail {
// The level in use, chosen before main from what the build and the processor offer.
extern Simd level;
}  // namespace simd_detail

// The level in use: the widest available unless useSimd chose another.
inline Simd simd() { return simd_detail::level; }
// Switches every bulk loop to level (tests and benchmarks compare them); false, with nothing
// changed, when the build or the processor lacks it. kScalar is always there.
bool useSimd(Simd level);

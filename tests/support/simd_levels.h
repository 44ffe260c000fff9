// The SIMD levels a test can compare, for suites that run the same checks at each of them.
#pragma once
#include <vector>

#include "utils/simd.h"

// Every SIMD level this build and processor offer, the scalar one always among them. Each
// test that loops over them leaves the widest in use.
inline std::vector<Simd> levelsHere() {
  std::vector<Simd> out;
  for (Simd level : {Simd::kAvx2, Simd::kSse2, Simd::kScalar}) {
    if (useSimd(level)) out.push_back(level);
  }
  useSimd(out.front());
  return out;
}

inline const char* levelName(Simd level) {
  return level == Simd::kAvx2 ? "AVX2" : level == Simd::kSse2 ? "SSE2" : "scalar";
}

// Tolerant floating-point comparisons: ties within the tolerance go to the earlier candidate.
#pragma once

constexpr double fpTolerance = 0.000001;

inline bool approxGreater(double a, double b) { return a > b + fpTolerance; }
inline bool approxLess(double a, double b) { return a < b - fpTolerance; }
inline bool approxEqual(double a, double b) { return b - fpTolerance < a && a < b + fpTolerance; }

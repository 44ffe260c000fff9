// Steady clock behind Timer.
#include "utils/UpTime.h"

#include <chrono>

// Reads the steady clock as a nanosecond count and subtracts readings, clamping at 0 because an
// unsigned difference would otherwise wrap.
uint64_t UpTime() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t AbsoluteDeltaToNanoseconds(uint64_t later, uint64_t earlier) {
  return later >= earlier ? later - earlier : 0;
}

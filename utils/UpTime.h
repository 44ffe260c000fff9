// A monotonic uptime clock: readings in nanoseconds since an arbitrary start.
#pragma once
#include <cstdint>

uint64_t UpTime();
// Nanoseconds from earlier to later; 0 if the readings are out of order.
uint64_t AbsoluteDeltaToNanoseconds(uint64_t later, uint64_t earlier);

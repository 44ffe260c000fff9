// MT19937 with the 2002 initialisation, word for word the published generator.
#include "utils/mt_random.h"

void mt_random::srand(uint32_t seed) {
  stateVector[0] = seed;
  for (int i = 1; i < NN; i++) {
    uint32_t prev = stateVector[i - 1];
    stateVector[i] = 1812433253U * (prev ^ (prev >> 30)) + static_cast<uint32_t>(i);
  }
  stateIndex = NN;
}

void mt_random::lsrand(const uint32_t* key, int n) {
  srand(19650218U);
  int i = 1, j = 0;
  for (int k = (NN > n ? NN : n); k > 0; k--) {
    uint32_t prev = stateVector[i - 1];
    stateVector[i] = (stateVector[i] ^ ((prev ^ (prev >> 30)) * 1664525U)) + key[j] +
                     static_cast<uint32_t>(j);
    i++;
    j++;
    if (i >= NN) {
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
  stateVector[0] = 0x80000000U;
}

// mag01[y & 1] written as a mask, so that the loops have no table look-up.
static inline uint32_t mag01(uint32_t y) { return (0U - (y & 1U)) & mt_random::MATRIX_A; }

void mt_random::regenerate() {
  int k = 0;
  for (; k < NN - MM; k++) {
    uint32_t y = (stateVector[k] & UPPER_MASK) | (stateVector[k + 1] & LOWER_MASK);
    stateVector[k] = stateVector[k + MM] ^ (y >> 1) ^ mag01(y);
  }
  for (; k < NN - 1; k++) {
    uint32_t y = (stateVector[k] & UPPER_MASK) | (stateVector[k + 1] & LOWER_MASK);
    stateVector[k] = stateVector[k + (MM - NN)] ^ (y >> 1) ^ mag01(y);
  }
  uint32_t y = (stateVector[NN - 1] & UPPER_MASK) | (stateVector[0] & LOWER_MASK);
  stateVector[NN - 1] = stateVector[MM - 1] ^ (y >> 1) ^ mag01(y);
  stateIndex = 0;
}

void mt_random::refill() {
  if (stateIndex == NN + 1) srand(5489U);
  regenerate();
}

uint32_t mt_random::ranged_long(uint32_t low, uint32_t high) {
  if (low >= high) return low;
  uint64_t count = static_cast<uint64_t>(high) - low + 1;
  return low + static_cast<uint32_t>(rand_long() * (1.0 / 4294967296.0) *
                                     static_cast<double>(count));
}

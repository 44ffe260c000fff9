// splitmix64: a generator whose whole state is one number, so that a run saved after any
// draw resumes with the same draws, and whose n-th output from a seed comes at once.
#pragma once
#include <cstdint>

class SplitMix64 {
 public:
  static constexpr uint64_t kIncrement = 0x9e3779b97f4a7c15ULL;

  explicit SplitMix64(uint64_t state) : state_(state) {}
  uint64_t next() { return mix(state_ += kIncrement); }
  uint64_t state() const { return state_; }

  // The n-th output (from 1) of the generator started at seed.
  static uint64_t nth(uint64_t seed, uint64_t n) { return mix(seed + n * kIncrement); }

 private:
  static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  uint64_t state_;
};

// A cap on the memory of a program a test starts, so that a read without bound fails the test
// instead of exhausting the machine.
#pragma once
#include <algorithm>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A shell command that caps what the shell then execs at about kilobytes: its address space
// (ulimit -v); under the address sanitizer, which reserves terabytes of address space at start,
// its resident memory through the sanitizer's own limit. A program past the sanitizer's limit
// is ended by it rather than refused an allocation, so tests of running out of memory skip
// there.
inline std::string memoryCap(long long kilobytes) {
  if (kAddressSanitizer) {
    return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=" +
           std::to_string(std::max(1LL, kilobytes / 1024)) + "\"";
  }
  return "ulimit -v " + std::to_string(kilobytes);
}

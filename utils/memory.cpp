// Physical memory from sysconf.
#include "utils/memory.h"

#include <unistd.h>

#include <limits>

// Multiplies page count by page size in 64 bits; a count or size that is not positive means
// unknown.
uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

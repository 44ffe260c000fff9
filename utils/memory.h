// The machine's physical memory, for sizing what a program keeps in memory.
#pragma once
#include <cstdint>

// Bytes of physical memory; UINT64_MAX when the system does not say.
uint64_t physical_memory();

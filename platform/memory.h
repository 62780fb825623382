// How much memory the machine has, so large caches can take a share of it and no more.
#pragma once
#include <cstdint>

// Bytes of physical memory; 0 when the system does not say.
int64_t physical_memory_bytes();

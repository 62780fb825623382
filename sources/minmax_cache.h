// The min/max cache over the current mic: a pyramid of minima and maxima over blocks of 16,
// 256, 4096, ... samples, so any range's extremes take a few steps at any zoom.
#pragma once
#include <cstdint>
#include <memory>

struct minmax_cache {
    std::unique_ptr<int32_t[]> minima;  // levels 1, 2, ... one after another
    std::unique_ptr<int32_t[]> maxima;
    int64_t entries = 0;                // T = sum over k >= 1 of num_samples >> 4k
};

// T for a recording of `num_samples` samples per mic.
int64_t minmax_cache_entries(int32_t num_samples);
// Allocates both arrays of T entries; false when either allocation fails.
bool minmax_cache_allocate(minmax_cache& cache, int32_t num_samples);

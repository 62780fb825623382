#include "sources/minmax_cache.h"

#include <new>

int64_t minmax_cache_entries(int32_t num_samples)
{
    int64_t total = 0;
    for (int64_t m = num_samples > 0 ? num_samples >> 4 : 0; m > 0; m >>= 4)
        total += m;
    return total;
}

bool minmax_cache_allocate(minmax_cache& cache, int32_t num_samples)
{
    cache.entries = minmax_cache_entries(num_samples);
    // At least one entry each, so a recording shorter than one block still has valid arrays.
    int64_t count = cache.entries > 0 ? cache.entries : 1;
    cache.minima.reset(new (std::nothrow) int32_t[count]);
    cache.maxima.reset(new (std::nothrow) int32_t[count]);
    return cache.minima && cache.maxima;
}

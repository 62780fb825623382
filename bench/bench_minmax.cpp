// The statistics and pyramid of a 12 000 000-sample mic already in memory, against one plain
// std::minmax_element pass over the same samples (the floor: one read of every sample). The
// figure to watch is samples per second and the ratio of the two. Also a frame's worth of
// queries (1920 columns) at several zooms.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "support/view_fixtures.h"

constexpr int32_t bench_samples = wave_mic_samples;

static void BM_build_minmax_cache(benchmark::State& state)
{
    recording& rec = shared_wave_mic().rec;
    minmax_cache cache;
    minmax_cache_allocate(cache, rec.num_samples);
    for (auto _ : state) {
        build_minmax_cache(rec, cache, 0);
        benchmark::DoNotOptimize(cache.mic_rms);
    }
    state.SetItemsProcessed(state.iterations() * bench_samples);
}
BENCHMARK(BM_build_minmax_cache)->Unit(benchmark::kMillisecond);

static void BM_reference_minmax_element(benchmark::State& state)
{
    recording& rec = shared_wave_mic().rec;
    for (auto _ : state) {
        auto extremes = std::minmax_element(rec.sample_buffer.get(), rec.sample_buffer.get() + bench_samples);
        benchmark::DoNotOptimize(extremes);
    }
    state.SetItemsProcessed(state.iterations() * bench_samples);
}
BENCHMARK(BM_reference_minmax_element)->Unit(benchmark::kMillisecond);

// One frame's columns: 1920 queries of samples_per_pixel samples each.
static void BM_minmax_query_frame(benchmark::State& state)
{
    recording& rec = shared_wave_mic().rec;
    minmax_cache cache;
    minmax_cache_allocate(cache, rec.num_samples);
    build_minmax_cache(rec, cache, 0);
    const int64_t per_column = state.range(0);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t x = 0; x < 1920; x++) {
            int32_t lo, hi;
            minmax_query(cache, 3 + x * per_column, 3 + (x + 1) * per_column, lo, hi);
            sum += lo + hi;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1920);
}
BENCHMARK(BM_minmax_query_frame)->Arg(1)->Arg(100)->Arg(6000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

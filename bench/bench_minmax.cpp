// The statistics and pyramid of a 12 000 000-sample mic already in memory, against one plain
// std::minmax_element pass over the same samples (the floor: one read of every sample). The
// figure to watch is samples per second and the ratio of the two. Also a frame's worth of
// queries (1920 columns) at several zooms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "sources/minmax_cache.h"
#include "sources/recording.h"

constexpr int32_t bench_samples = 12000000;

// A recording whose one mic sits in sample_buffer: 16-bit noise over a slow wave.
static recording& bench_recording()
{
    static recording rec = [] {
        recording r;
        r.chans = 1;
        r.num_samples = bench_samples;
        r.sample_buffer_count = bench_samples;
        r.sample_buffer.reset(new int32_t[bench_samples]);
        std::mt19937 random(1);
        for (int32_t s = 0; s < bench_samples; s++)
            r.sample_buffer[s] = static_cast<int32_t>(static_cast<uint32_t>((s / 7) % 20000 - 10000 + static_cast<int32_t>(random() % 2001) - 1000) << 16);
        return r;
    }();
    return rec;
}

static void BM_build_minmax_cache(benchmark::State& state)
{
    recording& rec = bench_recording();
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
    recording& rec = bench_recording();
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
    recording& rec = bench_recording();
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

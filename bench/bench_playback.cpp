// Starting playback on a 12 000 000-sample mic already on screen: the copy into the play buffer
// and the peak from the min/max cache, beside a plain memcpy of the same 48 MB (the floor: one
// copy of every sample). It must not stall a 60 Hz frame by more than one frame (16.7 ms
// beyond that frame). A second start on the same mic skips the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "app/commands.h"
#include "audio/playback.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "support/view_fixtures.h"

constexpr int32_t bench_samples = wave_mic_samples;

static void BM_playback_start_new_mic(benchmark::State& state)
{
    wave_mic& mic = shared_wave_mic();
    playback_state playback;
    playback_request request{true, 0, 1000, bench_samples, false};
    int32_t paused = 0;
    for (auto _ : state) {
        playback.play_mic = -1;  // another mic was playing: the whole mic is copied
        playback_start(playback, mic.rec, mic.cache, request, paused);
        benchmark::DoNotOptimize(playback.play_gain);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{bench_samples} * 4);
}
BENCHMARK(BM_playback_start_new_mic)->Unit(benchmark::kMillisecond);

static void BM_playback_start_same_mic(benchmark::State& state)
{
    wave_mic& mic = shared_wave_mic();
    playback_state playback;
    playback_request request{true, 0, 1000, bench_samples, false};
    int32_t paused = 0;
    playback_start(playback, mic.rec, mic.cache, request, paused);
    for (auto _ : state) {
        playback_start(playback, mic.rec, mic.cache, request, paused);
        benchmark::DoNotOptimize(playback.play_gain);
    }
}
BENCHMARK(BM_playback_start_same_mic)->Unit(benchmark::kMicrosecond);

static void BM_reference_memcpy(benchmark::State& state)
{
    wave_mic& mic = shared_wave_mic();
    std::unique_ptr<int32_t[]> copy(new int32_t[bench_samples]);
    for (auto _ : state) {
        std::memcpy(copy.get(), mic.rec.sample_buffer.get(), size_t{bench_samples} * 4);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{bench_samples} * 4);
}
BENCHMARK(BM_reference_memcpy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

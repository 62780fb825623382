// Whole frames at 1920x1080 on one core: the Oscilloscope view at several zooms over a
// 12 000 000-sample mic, and the Array view with 449 mics, beside a plain memset of the same
// frame (the floor: every pixel written once). The figure to watch is each view's time as a
// multiple of the memset's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "support/view_fixtures.h"
#include "views/array_view.h"
#include "views/oscilloscope.h"
#include "views/time_axis.h"

constexpr int32_t frame_width = 1920;
constexpr int32_t frame_height = 1080;
constexpr int32_t array_mics = 449;


static void BM_memset_frame(benchmark::State& state)
{
    test_frame frame = make_test_frame(frame_width, frame_height);
    for (auto _ : state) {
        std::memset(frame.pixels.data(), 0, frame.pixels.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_memset_frame)->Unit(benchmark::kMicrosecond);

// Argument: samples per pixel. At 6000 the mic fills the width; at 100000 the columns past its
// end are empty, and the queries of the others are at their longest.
static void BM_oscilloscope_frame(benchmark::State& state)
{
    wave_mic& mic = shared_wave_mic();
    test_frame frame = make_test_frame(frame_width, frame_height);
    viewer_state view;
    view.view_mode = view_oscilloscope;
    view.xdim = frame_width;
    view.ydim = frame_height;
    view.samples_per_pixel = static_cast<double>(state.range(0));
    view.view_start = 12345;
    auto osc = std::make_unique<osc_state>();
    for (auto _ : state) {
        // The image, the time axis and the listing, as a frame without marks has them.
        osc_draw(view, mic.rec, mic.cache, 900, osc_listed_sample(view, 900), *osc, frame.fb);
        draw_time_axis(frame.fb, view, mic.rec);
        osc_draw_listing(frame.fb, mic.rec, mic.cache, osc_listed_sample(view, 900));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_oscilloscope_frame)->Arg(1)->Arg(100)->Arg(6000)->Arg(100000)->Unit(benchmark::kMicrosecond);

static void BM_array_frame(benchmark::State& state)
{
    recording rec;
    rec.chans = array_mics;
    rec.num_samples = wave_mic_samples;
    rec.sample_buffer_count = int64_t{array_mics} * array_window_samples;
    rec.sample_buffer.reset(new int32_t[static_cast<size_t>(rec.sample_buffer_count)]);
    std::mt19937 random(2);
    for (int64_t i = 0; i < rec.sample_buffer_count; i++)
        rec.sample_buffer[i] = static_cast<int32_t>(random());
    minmax_cache cache;
    cache.window_start = array_window_first_chunk(rec.num_samples);  // the window is filled
    viewer_state view;
    view.view_mode = view_array;
    auto array = std::make_unique<array_state>();
    build_array_lut(*array, view.array_gain);
    test_frame frame = make_test_frame(frame_width, frame_height);
    for (auto _ : state) {
        array_draw(view, rec, cache, *array, frame.fb);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_array_frame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

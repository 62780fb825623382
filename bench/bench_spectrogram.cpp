// Spectrogram frames at 1920x1080 over a 2 000 000-sample mic (the whole mic across the width,
// every column a whole window):
//   - reference: every column transformed every frame on one core (the target: >= 250 frames/s);
//   - reuse + threads: the same view unchanged, panned by whole columns (right-button drag) and
//     scrolled by fractions of a column (arrow keys), on one thread per core, and the last once
//     more on one thread; and the scroll at 3840x2160 on two threads (target: >= 60 frames/s);
// beside a plain memset of the frame (every pixel written once) and the 1920 column transforms
// alone, ours and FFTW's measured r2c plan, so the transforms' share of a frame shows.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/viewer_state.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "support/view_fixtures.h"
#include "views/spectrogram.h"
#include "views/time_axis.h"

namespace {

constexpr int32_t frame_width = 1920;
constexpr int32_t frame_height = 1080;
constexpr int32_t mic_samples = 2000000;

// A rising tone with 16-bit noise, cached as the current mic.
struct bench_mic {
    recording rec;
    minmax_cache cache;
    bench_mic()
    {
        std::vector<int32_t> values(mic_samples);
        std::mt19937 random(1);
        double phase = 0;
        for (int32_t s = 0; s < mic_samples; s++) {
            phase += 0.01 + 3.0 * s / mic_samples;
            values[s] = static_cast<int32_t>(12000 * std::sin(phase)) + static_cast<int32_t>(random() % 2001) - 1000;
        }
        cache_mic_values(rec, cache, values);
    }
};

bench_mic& shared_mic()
{
    static bench_mic mic;
    return mic;
}

viewer_state whole_mic_view(int32_t width = frame_width, int32_t height = frame_height)
{
    viewer_state view;
    view.xdim = width;
    view.ydim = height;
    view.samples_per_pixel = static_cast<double>(mic_samples - 2048) / width;
    view.view_start = 1024;
    return view;
}

void BM_memset_frame(benchmark::State& state)
{
    test_frame frame = make_test_frame(frame_width, frame_height);
    for (auto _ : state) {
        std::memset(frame.pixels.data(), 0, frame.pixels.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_spectrogram_reference(benchmark::State& state)
{
    bench_mic& mic = shared_mic();
    test_frame frame = make_test_frame(frame_width, frame_height);
    viewer_state view = whole_mic_view();
    auto spectro = std::make_unique<spectro_state>();
    spectro_init(*spectro, 1);
    spectro->recompute_every_column = true;
    for (auto _ : state) {
        spectro_draw(view, mic.rec, mic.cache, *spectro, frame.fb);
        draw_time_axis(frame.fb, view, mic.rec);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Columns moved per frame (0 leaves the view as it is) and threads (0: one per core).
// Fractional moves (2.13 columns, the arrow keys at 120 frames/s) defeat the reuse, so they show
// what the threads alone gain.
// The last two arguments give another frame size (the 3840x2160 scroll: every column transformed,
// on two threads, the target >= 60 frames/s).
void BM_spectrogram_reuse(benchmark::State& state, double columns_per_frame, int32_t threads,
                          int32_t width = frame_width, int32_t height = frame_height)
{
    bench_mic& mic = shared_mic();
    test_frame frame = make_test_frame(width, height);
    viewer_state view = whole_mic_view(width, height);
    auto spectro = std::make_unique<spectro_state>();
    spectro_init(*spectro, threads);
    int64_t transformed = 0;
    for (auto _ : state) {
        view.view_start += columns_per_frame * view.samples_per_pixel;
        if (view.view_start > mic_samples / 2)
            view.view_start = 1024;
        spectro_draw(view, mic.rec, mic.cache, *spectro, frame.fb);
        draw_time_axis(frame.fb, view, mic.rec);
        transformed += spectro->columns_transformed;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["threads"] = spectro_thread_count(*spectro);
    state.counters["transforms_per_frame"] =
        static_cast<double>(transformed) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// The windows of the reference frame's 1920 columns, windowed once up front.
std::vector<float> column_windows()
{
    bench_mic& mic = shared_mic();
    spectro_state spectro;
    spectro_init(spectro, 1);
    std::vector<float> windows(static_cast<size_t>(frame_width) * spectro_fft_size);
    viewer_state view = whole_mic_view();
    for (int32_t x = 0; x < frame_width; x++) {
        auto centre = static_cast<int64_t>(x * view.samples_per_pixel + view.view_start);
        int64_t start = (centre - spectro_fft_size / 2) & ~int64_t{3};
        for (int32_t i = 0; i < spectro_fft_size; i++)
            windows[static_cast<size_t>(x) * spectro_fft_size + static_cast<size_t>(i)] =
                static_cast<float>(mic.rec.sample_buffer[start + i]) * spectro.window[i];
    }
    return windows;
}

void BM_ours_1920_transforms(benchmark::State& state)
{
    std::vector<float> windows = column_windows();
    auto scratch = std::make_unique<spectro_scratch>();
    real_fft(scratch->plan, scratch->frame, scratch->re, scratch->im, spectro_fft_log2, 0);
    for (auto _ : state) {
        for (int32_t x = 0; x < frame_width; x++) {
            std::memcpy(scratch->frame, &windows[static_cast<size_t>(x) * spectro_fft_size], sizeof scratch->frame);
            real_fft(scratch->plan, scratch->frame, scratch->re, scratch->im, spectro_fft_log2, 1);
        }
        benchmark::DoNotOptimize(scratch->re);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_fftwf_1920_transforms(benchmark::State& state)
{
    std::vector<float> windows = column_windows();
    float* in = fftwf_alloc_real(spectro_fft_size);
    fftwf_complex* out = fftwf_alloc_complex(spectro_bins);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(spectro_fft_size, in, out, FFTW_MEASURE);
    for (auto _ : state) {
        for (int32_t x = 0; x < frame_width; x++) {
            std::memcpy(in, &windows[static_cast<size_t>(x) * spectro_fft_size], sizeof(float) * spectro_fft_size);
            fftwf_execute(plan);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

}  // namespace

BENCHMARK(BM_memset_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_spectrogram_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_spectrogram_reuse, unchanged, 0.0, 0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_spectrogram_reuse, pan_8_columns, 8.0, 0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_spectrogram_reuse, scroll_2_13_columns, 2.13, 0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_spectrogram_reuse, scroll_2_13_columns_one_thread, 2.13, 1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_spectrogram_reuse, scroll_2_13_columns_3840x2160_two_threads, 2.13, 2, 3840, 2160)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ours_1920_transforms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fftwf_1920_transforms)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

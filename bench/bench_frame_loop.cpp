// The frame loop's own cost: run_frame at 1920 x 1080 on the headless platform, drawing what the
// loop itself draws, beside a plain memset of the same frame (the least any frame can cost).
// Compare frames per second: run_frame / memset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "platform/headless/headless.h"
#include "sources/wav.h"

namespace {

constexpr int32_t frame_width = 1920, frame_height = 1080;

// A short one-channel recording, so loading costs nothing beside the frames.
std::string bench_recording()
{
    std::string path = (std::filesystem::temp_directory_path() / "bench_frame_loop.wav").string();
    std::vector<int32_t> samples(48000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int32_t>((i * 2654435761u) & 0xFFFF0000u);
    write_channel_wav(path.c_str(), samples.data(), static_cast<int64_t>(samples.size()), 48000);
    return path;
}

void run_frame_1080p(benchmark::State& state)
{
    headless_reset();
    headless().mouse_x = 500;
    headless().mouse_y = 500;
    auto app = std::make_unique<app_records>();
    app->view.xdim = frame_width;
    app->view.ydim = frame_height;
    window_create(frame_width, frame_height, show_mode::normal, program_title, app->input);
    int status = 0;
    if (!startup_load(*app, bench_recording(), 0, status)) {
        state.SkipWithError("could not load the recording");
        return;
    }
    startup_view(*app);
    for (auto _ : state) {
        run_frame(*app);
        benchmark::DoNotOptimize(headless().pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    shutdown_viewer(*app);
}

void memset_1080p(benchmark::State& state)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(frame_width) * frame_height);
    for (auto _ : state) {
        std::memset(pixels.data(), 0, pixels.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(run_frame_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(memset_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

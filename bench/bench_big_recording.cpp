// A big many-channel recording in the viewer (headless): the time from opening it to the first
// frame of each view, and of a mic switch (the whole-mic fetch, statistics and pyramid, and the
// frame), beside reading the whole file once (the floor: a whole-mic fetch of an interleaved
// WAV touches every page of it). The recording is an RF64 WAV of 449 16-bit mics at 20000 Hz,
// sparse (it takes no disk), ZIDIRIR_BENCH_BIG_SECONDS long (default 60 s, 1.1 GB; 600 gives the
// 10.8 GB of ten minutes). Figures: first frame and mic switch / whole-file read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "platform/file_access.h"
#include "platform/headless/headless.h"
#include "support/riff_builder.h"

namespace {

constexpr int channels = 449, rate = 20000;

struct big_file {
    std::string path;
    int64_t size = 0;  // bytes
    big_file()
    {
        const char* seconds_text = std::getenv("ZIDIRIR_BENCH_BIG_SECONDS");
        const int64_t seconds = seconds_text ? std::max(1, std::atoi(seconds_text)) : 60;
        const int64_t frames = seconds * rate, data = frames * channels * 2;
        bytes header = riff_file({ds64_chunk(data + 72, data, frames), riff_chunk("fmt ", fmt_payload(1, channels, rate, 16)),
                                  riff_chunk("data", {}, 0xFFFFFFFF, false)},
                                 "RF64");
        path = (std::filesystem::temp_directory_path() / "bench_big_recording.wav").string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file) {
            std::fwrite(header.data(), 1, header.size(), file);
            std::fclose(file);
        }
        size = static_cast<int64_t>(header.size()) + data;
        std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
        read_whole();  // page cache warm for every benchmark, whichever runs first
    }
    void read_whole() const
    {
        std::vector<uint8_t> block(1 << 20);
        platform_file* f = file_open_read(path.c_str());
        for (int64_t at = 0; at < size; at += static_cast<int64_t>(block.size()))
            file_read_at(f, at, block.data(), block.size());
        file_close(f);
    }
    ~big_file() { std::filesystem::remove(path); }
};

big_file& shared_big_file()
{
    static big_file file;
    return file;
}

// The viewer with the big recording open in a 1280 x 720 window, as start-up leaves it; null
// (the benchmark marked skipped) when it does not load.
std::unique_ptr<app_records> open_big(benchmark::State& state)
{
    headless_reset();
    auto app = std::make_unique<app_records>();
    app->view.xdim = 1280;
    app->view.ydim = 720;
    window_create(1280, 720, show_mode::normal, program_title, app->input);
    int status = 0;
    if (!startup_load(*app, shared_big_file().path, 0, status)) {
        state.SkipWithError("could not load the recording");
        return nullptr;
    }
    startup_view(*app);
    return app;
}

// Opening the recording and drawing the first frame of view `state.range(0)` at 1280 x 720.
void first_frame(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<app_records> app = open_big(state);
        if (!app)
            return;
        app->view.view_mode = static_cast<int32_t>(state.range(0));
        run_frame(*app);
        shutdown_viewer(*app);
    }
}

// A mic switch in the Oscilloscope view: the next mic fetched whole and drawn.
void mic_switch(benchmark::State& state)
{
    std::unique_ptr<app_records> app = open_big(state);
    if (!app)
        return;
    app->view.view_mode = view_oscilloscope;
    run_frame(*app);
    for (auto _ : state) {
        app->view.cur_mic = (app->view.cur_mic + 1) % channels;
        run_frame(*app);
    }
    shutdown_viewer(*app);
}

void reference_read_whole_file(benchmark::State& state)
{
    big_file& file = shared_big_file();
    for (auto _ : state)
        file.read_whole();
    state.SetBytesProcessed(state.iterations() * file.size);
}

}  // namespace

BENCHMARK(first_frame)->Arg(view_array)->Arg(view_oscilloscope)->Arg(view_spectrogram)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(mic_switch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(reference_read_whole_file)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

// A big many-channel recording in the viewer (headless): the time from opening it to the first
// frame of each view, and of a mic switch (the whole-mic fetch, statistics and pyramid, and the
// frame) with no mic-major store (every switch reads the whole file) and with one complete in
// memory or in a scratch file, beside reading the whole file once (the floor of a switch without
// the store) and the store's own build. The recording is an RF64 WAV of 449 16-bit mics at
// 20000 Hz, sparse (it takes no disk), ZIDIRIR_BENCH_BIG_SECONDS long (default 60 s, 1.1 GB; 200
// gives 3.6 GB, 600 the 10.8 GB of ten minutes). Figures: mic switch with the store / without,
// and each / whole-file read; a key held down steps a mic every 1/30 s, so a switch within 33 ms
// keeps up with it, which held_down_mic_walk checks in the frame loop itself at 1920 x 1080.
//
// Also the first frame at 1920 x 1080 for each format the viewer reads: that WAV, a compressed
// DAT of 450 mics and a FLAC of 8 channels, 60 s each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "platform/file_access.h"
#include "platform/headless/headless.h"
#include "sources/dat_encode.h"
#include "support/flac_fixtures.h"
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

enum store_kind : int { store_none = 0, store_memory = 1, store_scratch = 2 };
const char* const store_labels[] = {"no store", "store in memory", "store in a scratch file"};

mic_store_settings settings_for(int kind)
{
    mic_store_settings settings;
    settings.enabled = kind != store_none;
    if (kind == store_scratch)
        settings.memory_budget = 0;
    return settings;
}

// The viewer with the recording at `path` open in a width x height window, as start-up leaves
// it; null (the benchmark marked skipped) when it does not load.
std::unique_ptr<app_records> open_recording(benchmark::State& state, const std::string& path, int32_t width,
                                            int32_t height, const mic_store_settings& settings)
{
    headless_reset();
    auto app = std::make_unique<app_records>();
    app->view.xdim = width;
    app->view.ydim = height;
    app->store_settings = settings;
    window_create(width, height, show_mode::normal, program_title, app->input);
    int status = 0;
    if (!startup_load(*app, path, 0, status)) {
        state.SkipWithError("could not load the recording");
        return nullptr;
    }
    startup_view(*app);
    return app;
}

std::unique_ptr<app_records> open_big(benchmark::State& state, const mic_store_settings& settings = {})
{
    return open_recording(state, shared_big_file().path, 1280, 720, settings);
}

// Waits for the store the settings of `kind` ask for; false when there is none or it failed.
bool store_complete(app_records& app, int kind)
{
    if (kind == store_none)
        return app.rec.store == nullptr;
    if (!app.rec.store || app.rec.store->place != (kind == store_memory ? mic_store_place::memory : mic_store_place::scratch_file))
        return false;
    int32_t word = 0;
    fetch_channel(app.rec, &word, 1, 0, 0);  // the build starts at the end of the first fetch
    while (mic_store_status(*app.rec.store) == mic_store_state::building)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return mic_store_status(*app.rec.store) == mic_store_state::complete;
}

// The big recording open at width x height in view `state.range(0)`, with the store of kind
// `state.range(1)` complete and a first frame drawn; null (the benchmark marked skipped) when
// that fails.
std::unique_ptr<app_records> open_drawn_with_store(benchmark::State& state, int32_t width, int32_t height)
{
    const int kind = static_cast<int>(state.range(1));
    std::unique_ptr<app_records> app = open_recording(state, shared_big_file().path, width, height, settings_for(kind));
    if (!app)
        return nullptr;
    if (!store_complete(*app, kind)) {
        state.SkipWithError("no complete store");
        shutdown_viewer(*app);
        return nullptr;
    }
    app->view.view_mode = static_cast<int32_t>(state.range(0));
    run_frame(*app);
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
        state.PauseTiming();
        shutdown_viewer(*app);  // stops the store's build
        state.ResumeTiming();
    }
}

// A mic switch in view `state.range(0)`: the next mic fetched whole and drawn, with the store of
// kind `state.range(1)` complete before the first.
void mic_switch(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(1));
    std::unique_ptr<app_records> app = open_drawn_with_store(state, 1280, 720);
    if (!app)
        return;
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        app->view.cur_mic = (app->view.cur_mic + 1) % channels;
        run_frame(*app);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_ms"] = seconds.empty() ? 0 : 1000 * seconds[seconds.size() / 2];
    state.SetLabel(store_labels[kind]);
    shutdown_viewer(*app);
}

// The store's build on its worker, from opening the recording until every mic is stored.
void store_build(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    shared_big_file();  // made (and its first, slow read of the sparse file done) before the timing
    for (auto _ : state) {
        std::unique_ptr<app_records> app = open_big(state, settings_for(kind));
        if (!app)
            return;
        if (!store_complete(*app, kind))
            state.SkipWithError("no complete store");
        state.PauseTiming();
        shutdown_viewer(*app);
        state.ResumeTiming();
    }
    state.SetLabel(store_labels[kind]);
}

// Down held for 3 s of the key's repeat, in view `state.range(0)` at 1920 x 1080, with the store
// of kind `state.range(1)` complete (or none): the viewer's own frame loop on the headless
// platform, its clock moved on by the real time each frame took, so the key repeats as it would
// in the window. A mic counts once a frame has presented it (the frame's whole-mic fetch holds
// it); mics_per_second is those per second of the walk (30 keeps up with the key),
// ms_per_mic_frame the mean time of a frame that changed mic.
void held_down_mic_walk(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(1));
    constexpr double walk_seconds = 3;
    std::unique_ptr<app_records> app = open_drawn_with_store(state, 1920, 1080);  // mic 0 drawn before the key goes down
    if (!app)
        return;
    headless().seconds_per_frame = 0;  // the clock moves only by the real time below

    using clock = std::chrono::steady_clock;
    int64_t drawn = 0, undrawn = 0;
    double mic_frame_seconds = 0, walked = 0;
    for (auto _ : state) {
        headless_push({headless_event_kind::key_down, key_down});  // and never up
        clock::time_point last = clock::now(), walk_start{};
        bool walking = false;  // from the first repeat on (the press steps at once, then waits)
        int32_t steps_before = 0;
        while (!walking || clock::now() - walk_start < std::chrono::duration<double>(walk_seconds)) {
            const clock::time_point begin = clock::now();
            headless_push({headless_event_kind::advance_time, 0, 0, std::chrono::duration<double>(begin - last).count()});
            headless_end_frame();
            last = begin;
            const int32_t mic = app->view.cur_mic;
            const int64_t presents = headless().presents;
            run_frame(*app);
            if (app->view.cur_mic == mic)
                continue;
            if (!walking) {
                walking = ++steps_before == 2;
                walk_start = clock::now();
                continue;
            }
            if (headless().presents == presents + 1 && app->cache.cached_mic == app->view.cur_mic) {
                drawn++;
                mic_frame_seconds += std::chrono::duration<double>(clock::now() - begin).count();
            } else {
                undrawn++;
            }
            if (app->view.cur_mic == channels - 1)
                break;  // the last mic: the walk ends early
        }
        walked += std::chrono::duration<double>(clock::now() - walk_start).count();
    }
    if (undrawn > 0)
        state.SkipWithError("a mic change was not drawn in its frame");
    state.counters["mics_per_second"] = walked > 0 ? drawn / walked : 0;
    state.counters["ms_per_mic_frame"] = drawn > 0 ? 1000 * mic_frame_seconds / drawn : 0;
    state.counters["mics"] = static_cast<double>(drawn);
    state.SetLabel(std::string(state.range(0) == view_oscilloscope ? "Oscilloscope, " : "Spectrogram, ") + store_labels[kind]);
    shutdown_viewer(*app);
}

void reference_read_whole_file(benchmark::State& state)
{
    big_file& file = shared_big_file();
    for (auto _ : state)
        file.read_whole();
    state.SetBytesProcessed(state.iterations() * file.size);
}

// 60 s of each other format beside the big WAV, for the first frame at 1920 x 1080.
struct format_files {
    std::string dat, flac;
    format_files()
    {
        const auto folder = std::filesystem::temp_directory_path();
        // Compressed DAT: one mic's 2344 blocks of a tone over noise, the run repeated for each
        // of the 450 mics (the file is mic after mic).
        const int64_t samples = int64_t{60} * rate;
        std::vector<int16_t> signal(static_cast<size_t>(samples));
        uint32_t noise = 1;
        for (int64_t i = 0; i < samples; i++) {
            noise = noise * 1664525u + 1013904223u;
            signal[static_cast<size_t>(i)] =
                static_cast<int16_t>(std::lround(6000 * std::sin(i * 0.031)) + static_cast<int32_t>(noise >> 23) - 256);
        }
        const int64_t blocks = (samples + dat_block_samples - 1) / dat_block_samples;
        std::vector<uint8_t> run(static_cast<size_t>(blocks * dat_block_bytes));
        dat_encoder_state encoder;
        dat_encode_mic(signal.data(), samples, run.data(), encoder);
        dat = (folder / "bench_big_recording.dat").string();
        if (std::FILE* file = std::fopen(dat.c_str(), "wb")) {
            for (int m = 0; m < dat_mics; m++)
                std::fwrite(run.data(), 1, run.size(), file);
            std::fclose(file);
        }
        // FLAC: 8 channels of 16-bit music at 48000 Hz, libFLAC's level 5.
        flac_encode_config config;
        config.channels = 8;
        config.rate = 48000;
        const std::vector<uint8_t> stream = flac_encode(config, flac_music(int64_t{60} * 48000, 8, 16, 7));
        flac = (folder / "bench_big_recording.flac").string();
        if (std::FILE* file = std::fopen(flac.c_str(), "wb")) {
            std::fwrite(stream.data(), 1, stream.size(), file);
            std::fclose(file);
        }
    }
    ~format_files()
    {
        std::filesystem::remove(dat);
        std::filesystem::remove(flac);
    }
};

format_files& shared_format_files()
{
    static format_files files;
    return files;
}

// Opening a recording and drawing its first frame (the Spectrogram view, as start-up leaves it)
// at 1920 x 1080: argument 0 the 449-mic WAV, 1 the compressed DAT, 2 the 8-channel FLAC, and 3
// the WAV again with the store turned off, as the viewer was before it.
void first_frame_1080p(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    const std::string path = format == 1 ? shared_format_files().dat : format == 2 ? shared_format_files().flac : shared_big_file().path;
    for (auto _ : state) {
        std::unique_ptr<app_records> app = open_recording(state, path, 1920, 1080, settings_for(format == 3 ? store_none : store_memory));
        if (!app)
            return;
        run_frame(*app);
        state.PauseTiming();
        shutdown_viewer(*app);
        state.ResumeTiming();
    }
    static const char* const labels[] = {"WAV 449 mics", "compressed DAT 450 mics", "FLAC 8 channels", "WAV 449 mics, no store"};
    state.SetLabel(labels[format]);
}

}  // namespace

// Medians: of three runs each, and for a mic switch of its nine switches (median_ms).
BENCHMARK(first_frame)->Arg(view_array)->Arg(view_oscilloscope)->Arg(view_spectrogram)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(first_frame_1080p)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(mic_switch)
    ->ArgsProduct({{view_oscilloscope, view_spectrogram}, {store_none, store_memory, store_scratch}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK(store_build)->Arg(store_memory)->Arg(store_scratch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(held_down_mic_walk)
    ->ArgsProduct({{view_oscilloscope, view_spectrogram}, {store_memory, store_none}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(reference_read_whole_file)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();

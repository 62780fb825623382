// A whole-mic fetch from a 449-channel 16-bit 20000 Hz WAV of 20 s against reading the whole file
// once, both from the page cache. The fetch has to touch every page of the file (a frame is 898
// bytes), so reading the file is the floor; the figure to watch is the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "sources/wav.h"

constexpr int32_t bench_channels = 449;
constexpr int64_t bench_frames = 20 * 20000;

static const std::string& bench_wav_path()
{
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "zidirir-bench-449ch.wav").string();
        wav_writer writer;
        wav_writer_open(writer, p.c_str(), bench_channels, 20000, 16);
        std::vector<int32_t> block(static_cast<size_t>(bench_channels) * 1000);
        for (int64_t f = 0; f < bench_frames; f += 1000) {
            for (size_t i = 0; i < block.size(); i++)
                block[i] = static_cast<int32_t>(static_cast<uint32_t>(f + static_cast<int64_t>(i)) << 16);
            wav_writer_append(writer, block.data(), 1000);
        }
        wav_writer_close(writer);
        return p;
    }();
    return path;
}

static void BM_read_whole_file(benchmark::State& state)
{
    platform_file* file = file_open_read(bench_wav_path().c_str());
    std::vector<uint8_t> buffer(1 << 20);
    const int64_t size = file_size(file);
    for (auto _ : state) {
        for (int64_t offset = 0; offset < size; offset += static_cast<int64_t>(buffer.size()))
            benchmark::DoNotOptimize(file_read_at(file, offset, buffer.data(), buffer.size()));
    }
    state.SetBytesProcessed(state.iterations() * size);
    file_close(file);
}
BENCHMARK(BM_read_whole_file)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_wav_fetch_whole_mic(benchmark::State& state)
{
    byte_source src;
    source_open_file(src, bench_wav_path().c_str());
    wav_reader wav;
    wav_open(wav, src);
    std::vector<int32_t> mic(static_cast<size_t>(wav.num_samples));
    for (auto _ : state) {
        wav_fetch(wav, mic.data(), wav.num_samples, static_cast<int32_t>(state.range(0)), 0);
        benchmark::DoNotOptimize(mic.data());
    }
    state.SetBytesProcessed(state.iterations() * wav.src.size);
    wav_close(wav);
}
BENCHMARK(BM_wav_fetch_whole_mic)->Arg(0)->Arg(448)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

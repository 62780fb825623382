// A whole-mic fetch from a 449-channel 16-bit 20000 Hz WAV against reading the whole file once,
// both from the page cache. The fetch has to touch every page of the file (a frame is 898 bytes),
// so reading the file is the floor; the figure to watch is the ratio of the two.
//
// ZIDIRIR_BENCH_WAV_SECONDS sets the recording's length (default 20 s, 359 MB). From 240 s on the
// data passes 4 GiB and the file is RF64, as a long recording's is: 250 s makes 4.49 GB, which
// needs that much free disk and memory for the page cache. The file is removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "sources/wav.h"

constexpr int32_t bench_channels = 449;
constexpr int32_t bench_rate = 20000;

static int64_t bench_frames()
{
    const char* seconds = std::getenv("ZIDIRIR_BENCH_WAV_SECONDS");
    const long long value = seconds ? std::atoll(seconds) : 0;
    return (value > 0 ? value : 20) * bench_rate;
}

static const std::string& bench_wav_path()
{
    struct bench_file {
        std::string path = (std::filesystem::temp_directory_path() / "zidirir-bench-449ch.wav").string();
        bench_file()
        {
            wav_writer writer;
            const int64_t frames = bench_frames();
            wav_writer_open(writer, path.c_str(), bench_channels, bench_rate, 16, frames);
            std::vector<int32_t> block(static_cast<size_t>(bench_channels) * 1000);
            for (int64_t f = 0; f < frames; f += 1000) {
                for (size_t i = 0; i < block.size(); i++)
                    block[i] = static_cast<int32_t>(static_cast<uint32_t>(f + static_cast<int64_t>(i)) << 16);
                if (!wav_writer_append(writer, block.data(), std::min<int64_t>(1000, frames - f)))
                    break;
            }
            if (!wav_writer_close(writer)) {
                std::fprintf(stderr, "bench_wav_fetch: could not write %s (disk full?)\n", path.c_str());
                std::exit(1);
            }
        }
        ~bench_file() { std::remove(path.c_str()); }
    };
    static const bench_file file;
    return file.path;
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
    state.SetLabel(std::to_string(size) + " bytes");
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
    state.SetLabel(wav.container == wav_container::rf64 ? "RF64" : "RIFF");
    wav_close(wav);
}
BENCHMARK(BM_wav_fetch_whole_mic)->Arg(0)->Arg(448)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// DAT fetches of one whole mic of 60 s at 20000 Hz (2344 blocks).
//
// Compressed, from memory: blocks decoded per second on one core with each symbol kernel forced
// (plain, AVX2, AVX-512), beside FFTW's 512-point inverse DCT (REDFT01) run once per block, the
// transform share of the decode, and the symbol decoding alone in each kernel.
// Raw, from a file in the page cache: the fetch against one plain read of the mic's bytes, and
// against that read followed by the widening to 32-bit words every fetch has to do.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "sources/dat.h"
#include "sources/dat_encode.h"
#include "sources/dat_wide.h"
#include "sources/sample_word.h"

namespace {

constexpr int32_t bench_blocks = 2344;
constexpr int32_t bench_samples = bench_blocks * dat_block_samples;
constexpr int32_t bench_mic = 1;  // not at offset 0

// A recording-like signal: a few tones over noise, changing level.
std::vector<int16_t> bench_signal()
{
    std::vector<int16_t> samples(bench_samples);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 300);
    for (int32_t i = 0; i < bench_samples; i++) {
        double level = 0.5 + 0.5 * std::sin(i * 2e-5);
        double v = level * (6000 * std::sin(i * 0.031) + 2500 * std::sin(i * 0.17)) + noise(rng);
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    return samples;
}

// Mic bench_mic's blocks at the offset they have in a 450-mic file of bench_blocks blocks per
// mic. Only those bytes are stored: the source claims the whole file's length, and a fetch of
// bench_mic reads nothing else.
struct compressed_fixture {
    std::vector<uint8_t> bytes;
    byte_source source;
};

const compressed_fixture& bench_compressed()
{
    static const compressed_fixture fixture = [] {
        compressed_fixture f;
        const int64_t mic_bytes = int64_t{bench_blocks} * dat_block_bytes;
        f.bytes.assign(static_cast<size_t>(mic_bytes * (bench_mic + 1)), 0);
        std::vector<int16_t> samples = bench_signal();
        dat_encoder_state state;
        dat_encode_mic(samples.data(), bench_samples, f.bytes.data() + bench_mic * mic_bytes, state);
        f.source = source_from_memory(f.bytes.data(), f.bytes.size());
        f.source.size = mic_bytes * dat_mics;
        return f;
    }();
    return fixture;
}

// The whole fetch (symbols, transforms, sample words) with each kernel forced, so the three
// compare in one run; a kernel this processor lacks is skipped, saying why.
void BM_dat_compressed_whole_mic(benchmark::State& state, dat_wide_kernel kernel)
{
    if (!dat_wide_runs(kernel)) {
        state.SkipWithError(kernel == dat_wide_avx512 ? "skipped: this processor lacks AVX-512 F and CD"
                                                      : "skipped: this processor lacks AVX2");
        return;
    }
    dat_reader dat;
    dat_open(dat, bench_compressed().source);
    dat.wide_kernel = kernel;
    std::vector<int32_t> mic(bench_samples);
    for (auto _ : state) {
        dat.cached_block = -1;  // every iteration decodes every block
        dat_fetch(dat, mic.data(), bench_samples, bench_mic, 0);
        benchmark::DoNotOptimize(mic.data());
    }
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * bench_blocks, benchmark::Counter::kIsRate);
    state.SetLabel(dat_wide_kernel_name(kernel));
}
BENCHMARK_CAPTURE(BM_dat_compressed_whole_mic, plain, dat_wide_plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dat_compressed_whole_mic, avx2, dat_wide_avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dat_compressed_whole_mic, avx512, dat_wide_avx512)->Unit(benchmark::kMillisecond);

// The symbol decoding alone, dat_wide_blocks blocks at a time, in each kernel this processor
// runs (the plain one decodes them in pairs).
void BM_dat_decode_values(benchmark::State& state, dat_wide_kernel kernel)
{
    if (!dat_wide_runs(kernel)) {
        state.SkipWithError(kernel == dat_wide_avx512 ? "skipped: this processor lacks AVX-512 F and CD"
                                                      : "skipped: this processor lacks AVX2");
        return;
    }
    const uint8_t* mic = bench_compressed().bytes.data() + int64_t{bench_mic} * bench_blocks * dat_block_bytes;
    std::vector<int32_t> values(size_t{dat_wide_blocks} * dat_block_samples);
    const uint8_t* blocks[dat_wide_blocks];
    int32_t* rows[dat_wide_blocks];
    uint32_t scales[dat_wide_blocks];
    bool good[dat_wide_blocks];
    for (int32_t i = 0; i < dat_wide_blocks; i++)
        rows[i] = values.data() + i * dat_block_samples;
    const int32_t groups = bench_blocks / dat_wide_blocks;
    for (auto _ : state) {
        for (int32_t g = 0; g < groups; g++) {
            for (int32_t i = 0; i < dat_wide_blocks; i++)
                blocks[i] = mic + (int64_t{g} * dat_wide_blocks + i) * dat_block_bytes;
            dat_decode_values_wide_with(kernel, blocks, scales, rows, good);
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * groups * dat_wide_blocks,
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_dat_decode_values, plain, dat_wide_plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dat_decode_values, avx2, dat_wide_avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dat_decode_values, avx512, dat_wide_avx512)->Unit(benchmark::kMillisecond);

void BM_fftw_inverse_dct_per_block(benchmark::State& state)
{
    float* in = fftwf_alloc_real(dat_block_samples);
    float* out = fftwf_alloc_real(dat_block_samples);
    fftwf_plan plan = fftwf_plan_r2r_1d(dat_block_samples, in, out, FFTW_REDFT01, FFTW_MEASURE);
    for (int32_t i = 0; i < dat_block_samples; i++)
        in[i] = static_cast<float>(1000.0 / (1 + i));
    for (auto _ : state) {
        for (int32_t b = 0; b < bench_blocks; b++)
            fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * bench_blocks, benchmark::Counter::kIsRate);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_fftw_inverse_dct_per_block)->Unit(benchmark::kMillisecond);

// A raw file of 450 mics of bench_blocks blocks; only mic bench_mic is written, the rest is
// left as a hole (it is never read).
const std::string& bench_raw_path()
{
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "zidirir-bench-raw.dat").string();
        std::vector<int16_t> samples = bench_signal();
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fseek(f, static_cast<long>(int64_t{bench_mic} * bench_samples * 2), SEEK_SET);
        std::fwrite(samples.data(), 2, samples.size(), f);
        std::fclose(f);
        std::filesystem::resize_file(p, static_cast<uintmax_t>(dat_raw_block_bytes * bench_blocks));
        return p;
    }();
    return path;
}

void BM_read_mic_bytes_once(benchmark::State& state)
{
    platform_file* file = file_open_read(bench_raw_path().c_str());
    const size_t bytes = size_t{bench_samples} * 2;
    std::vector<uint8_t> buffer(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file_read_at(file, int64_t{bench_mic} * bytes, buffer.data(), bytes));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    file_close(file);
}
BENCHMARK(BM_read_mic_bytes_once)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor of any fetch that hands out 32-bit sample words: the read above, then one pass
// widening the bytes into a second buffer twice their size (with the reader's own loop).
void BM_read_mic_bytes_then_widen(benchmark::State& state)
{
    platform_file* file = file_open_read(bench_raw_path().c_str());
    const size_t bytes = size_t{bench_samples} * 2;
    std::vector<uint8_t> buffer(bytes);
    std::vector<int32_t> words(bench_samples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file_read_at(file, int64_t{bench_mic} * bytes, buffer.data(), bytes));
        sample_words_from_le16(buffer.data(), words.data(), size_t{bench_samples});
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    file_close(file);
}
BENCHMARK(BM_read_mic_bytes_then_widen)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_dat_raw_whole_mic(benchmark::State& state)
{
    byte_source src;
    source_open_file(src, bench_raw_path().c_str());
    dat_reader dat;
    dat_open(dat, src);
    std::vector<int32_t> mic(bench_samples);
    for (auto _ : state) {
        dat_fetch(dat, mic.data(), bench_samples, bench_mic, 0);
        benchmark::DoNotOptimize(mic.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench_samples * 2));
    dat_close(dat);
}
BENCHMARK(BM_dat_raw_whole_mic)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

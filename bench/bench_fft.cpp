// Our transforms beside FFTW's single-precision measured plans, same sizes, same inputs.
// Compare the pairs: real_fft/fftwf forward 1024, inverse 512, and the 512-point inverse DCT.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>

#include "dsp/fft.h"

namespace {

// Every call restarts the generator at seed 1, so the inputs repeat across benchmarks and two
// calls of equal count fill identical values (spectrum_re and spectrum_im below match).
void fill_random(float* out, int count) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) out[i] = dist(rng);
}

void ours_forward_1024(benchmark::State& state) {
    const int log2n = 10, n = 1 << log2n;
    fft_plan plan{};
    float* x = fft_alloc_floats(n);
    float* re = fft_alloc_floats(n / 2 + 1);
    float* im = fft_alloc_floats(n / 2 + 1);
    fill_random(x, n);
    // The call with 0 is made once before the timed loop, so only the calls with 1 inside it are
    // measured.
    real_fft(plan, x, re, im, log2n, 0);
    for (auto _ : state) {
        real_fft(plan, x, re, im, log2n, 1);
        benchmark::DoNotOptimize(re);
        // DoNotOptimize on the output pointer and ClobberMemory together stop the compiler from
        // dropping the transform as dead work.
        benchmark::ClobberMemory();
    }
    fft_free_floats(im);
    fft_free_floats(re);
    fft_free_floats(x);
}

void fftwf_r2c_1024(benchmark::State& state) {
    const int n = 1024;
    float* x = fftwf_alloc_real(n);
    // A 1024-point real input gives 513 complex bins, as many as ours splits into re and im.
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // FFTW_MEASURE runs trial transforms that may overwrite the arrays, so the input is filled
    // only after planning.
    fftwf_plan p = fftwf_plan_dft_r2c_1d(n, x, out, FFTW_MEASURE);
    fill_random(x, n);
    for (auto _ : state) {
        fftwf_execute(p);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(p);
    fftwf_free(out);
    fftwf_free(x);
}

// Both inverse real FFTs overwrite their input spectrum, so each iteration restores it first.
void ours_inverse_512(benchmark::State& state) {
    // 512 points give 257 bins, counting both the zero and the Nyquist bin.
    const int log2n = 9, n = 1 << log2n, bins = n / 2 + 1;
    fft_plan plan{};
    float* x = fft_alloc_floats(n);
    float* re = fft_alloc_floats(bins);
    float* im = fft_alloc_floats(bins);
    float* spectrum_re = fft_alloc_floats(bins);
    float* spectrum_im = fft_alloc_floats(bins);
    fill_random(spectrum_re, bins);
    fill_random(spectrum_im, bins);
    real_fft(plan, x, re, im, log2n, 0);
    for (auto _ : state) {
        std::memcpy(re, spectrum_re, sizeof(float) * bins);
        std::memcpy(im, spectrum_im, sizeof(float) * bins);
        real_fft(plan, x, re, im, log2n, -1);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    fft_free_floats(spectrum_im);
    fft_free_floats(spectrum_re);
    fft_free_floats(im);
    fft_free_floats(re);
    fft_free_floats(x);
}

void fftwf_c2r_512(benchmark::State& state) {
    const int n = 512, bins = n / 2 + 1;
    float* x = fftwf_alloc_real(n);
    fftwf_complex* in = fftwf_alloc_complex(bins);
    fftwf_complex* spectrum = fftwf_alloc_complex(bins);
    fftwf_plan p = fftwf_plan_dft_c2r_1d(n, in, x, FFTW_MEASURE);
    // fftwf_complex is two floats, so 2 x 257 values fill the real and imaginary parts interleaved
    // from one stream.
    fill_random(reinterpret_cast<float*>(spectrum), 2 * bins);
    for (auto _ : state) {
        std::memcpy(in, spectrum, sizeof(fftwf_complex) * bins);
        fftwf_execute(p);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(p);
    fftwf_free(spectrum);
    fftwf_free(in);
    fftwf_free(x);
}

void ours_inverse_dct_512(benchmark::State& state) {
    const int log2n = 9, n = 1 << log2n;
    fft_plan plan{};
    float* x = fft_alloc_floats(n);
    float* X = fft_alloc_floats(n);
    fill_random(X, n);
    // The same inverse call once, untimed, before the loop; X is not restored between iterations.
    real_dct(plan, x, X, log2n, -1);
    for (auto _ : state) {
        real_dct(plan, x, X, log2n, -1);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    fft_free_floats(X);
    fft_free_floats(x);
}

void fftwf_redft01_512(benchmark::State& state) {
    const int n = 512;
    float* x = fftwf_alloc_real(n);
    float* X = fftwf_alloc_real(n);
    // Planned on X, which is filled after planning for the same reason as in the forward FFTW
    // benchmark.
    fftwf_plan p = fftwf_plan_r2r_1d(n, X, x, FFTW_REDFT01, FFTW_MEASURE);
    fill_random(X, n);
    for (auto _ : state) {
        fftwf_execute(p);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(p);
    fftwf_free(X);
    fftwf_free(x);
}

}  // namespace

// Registered in pairs, ours then FFTW's, each with the library's own choice of iteration count.
BENCHMARK(ours_forward_1024);
BENCHMARK(fftwf_r2c_1024);
BENCHMARK(ours_inverse_512);
BENCHMARK(fftwf_c2r_512);
BENCHMARK(ours_inverse_dct_512);
BENCHMARK(fftwf_redft01_512);

BENCHMARK_MAIN();

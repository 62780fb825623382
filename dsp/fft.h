// Real FFT and DCT-II of power-of-two sizes on single-precision floats.
//
// Every array passed in is a float array aligned to 16 bytes (the kernels load four floats at
// a time). Callers get such arrays from fft_alloc_floats below or declare them
// `alignas(16) float buf[n];`.
#pragma once

#include <cstddef>
#include <cstdint>

// Sizes served: n = 2^log2n for log2n in fft_min_log2 .. fft_max_log2. A call with any other
// log2n does nothing.
constexpr int fft_min_log2 = 2;
constexpr int fft_max_log2 = 26;

struct fft_plan;

// Complex FFT of length N = n/2 on split arrays. Position b of re/im first receives
// z[perm[b]] = src_re[perm[b] * stride] + i src_im[perm[b] * stride] (the gather is fused into
// the first pass), and re/im end up holding the natural-order forward DFT of z. src must not
// overlap re or im.
using fft_kernel_fn = void (*)(const fft_plan& plan, const float* src_re, const float* src_im,
                               int stride, float* re, float* im);

// Cached tables for one size of real FFT and one size of DCT. A zero-initialised value is an
// empty plan (`fft_plan plan{};`); tables are built on first use, rebuilt only when the size
// changes, and never freed (a plan lives as long as its user). Not shareable between threads.
struct fft_plan {
    int32_t fft_log2;      // log2 n the FFT tables are built for; 0 = none
    int32_t dct_log2;      // log2 n the DCT tables are built for; 0 = none
    int32_t* perm_base;    // N entries: input order of the radix-4 kernel (bit reversal if split)
    int32_t* perm_split;   // N entries: input order of the split kernel (N = 2 * 4^k only)
    const int32_t* perm;   // the order in use: perm_base or perm_split
    float* sin_table;      // sin(2 pi k / n), k = 0 .. n + n/4 - 1 (at least 16 floats)
    const float* cos_table;  // cos(2 pi k / n), k = 0 .. n - 1
    float* half_sin;       // sin(2 pi k / N) for the split kernel's last pass
    const float* half_cos; // cos(2 pi k / N)
    float* twiddles;       // radix-4 twiddle blocks of 24 floats, stages in increasing span
    float* twiddles8;      // the same from span 16 on, blocks of 48 floats for eight butterflies
    int32_t lanes;         // 8: the 8-lane (AVX2) passes run, chosen at setup; 4: the 4-lane ones.
                           // Both give the same bits; tests set 4 to compare them.
    float inv_n;           // 1 / n
    float two_inv_n;       // 2 / n
    void* dct_block;       // one allocation holding the five DCT arrays below
    float* dct_sin_a;      // sin(pi k / n), k < N
    float* dct_sin_b;      // sin(pi (2k + 1) / (2n)), k < N
    float* dct_inv_b;      // 0.25 / dct_sin_b[k]
    float* dct_re;         // N + 1 floats of spectrum work space
    float* dct_im;
    fft_kernel_fn kernel;  // radix-4 (N a power of 4) or split (N twice a power of 4)
};

// Real DFT of n = 2^log2n samples, spectrum as N + 1 bins in split arrays, N = n/2.
// direction > 0: forward, unscaled: re[k] + i im[k] = sum_j x[j] e^(-2 pi i jk/n), k = 0 .. N;
//   im[0] = im[N] = 0 exactly. x is not changed.
// direction < 0: inverse, scaled by 1/n: reads re[0 .. N] and im[1 .. N-1] as half of a
//   Hermitian spectrum, writes x[0 .. n-1]. re and im are overwritten (work space).
// direction = 0: only builds the plan's tables for log2n; nothing is read or written.
// x holds n floats, re and im at least N + 1 each; none may overlap. When the tables cannot be
// built (memory exhausted) the call returns without writing anything.
void real_fft(fft_plan& plan, float* x, float* re, float* im, int log2n, int direction);

// DCT-II of n = 2^log2n samples.
// direction > 0: X[k] = sum_j x[j] cos(pi k (2j + 1) / (2n)), unscaled; x is not changed.
// direction < 0: the exact inverse, x[j] = (2/n) (X[0]/2 + sum_{k>=1} X[k] cos(pi k (2j+1)/(2n)));
//   X is not changed.
// direction = 0: only builds the DCT tables (the FFT tables follow with the first transform).
// x and X hold n floats each and must not overlap. When the tables cannot be built the call
// returns without writing anything.
void real_dct(fft_plan& plan, float* x, float* X, int log2n, int direction);

// Frees every table of the plan and leaves it empty (a later transform rebuilds what it needs).
// For users whose plans do not live as long as the program.
void fft_plan_release(fft_plan& plan);

// 16-byte aligned float arrays from the same aligned-block allocator the plans use. At most
// fft_max_blocks blocks are live at once (plans included); beyond that allocation returns
// nullptr. Freeing nullptr or an address not from here does nothing.
constexpr int fft_max_blocks = 256;
float* fft_alloc_floats(std::size_t count);
void fft_free_floats(float* p);

// Shared between the table builder, the kernels and the two transforms.
#pragma once

#include <cmath>

#include "dsp/fft.h"

// Twiddle block: six rows of four floats (cos t, sin t, cos 2t, sin 2t, cos 3t, sin 3t), lane j
// for the block's j-th butterfly.
constexpr int fft_twiddle_block_floats = 24;

// Builds the FFT tables for log2n unless they already are; on failure the plan's FFT tables are
// left empty (fft_log2 = 0). Returns whether the tables for log2n are in place.
bool fft_setup(fft_plan& plan, int log2n);

// store(k, sin(2 alpha k)) for k = 0 .. count - 1, from a second-order recurrence run in
// extended precision, so count values cost no sine call each and only the stored values round.
template <typename Store>
void sine_recurrence(long double alpha, int count, Store store) {
    long double sin_a = std::sin(alpha);
    long double cos_a = std::cos(alpha);
    long double s = 0;
    long double d = 2 * sin_a * cos_a;
    long double q = (2 * sin_a) * (2 * sin_a);
    for (int k = 0; k < count; ++k) {
        store(k, static_cast<float>(s));
        s += d;
        d -= q * s;
    }
}

constexpr long double pi_ld = 3.141592653589793238462643383279502884L;

// Twiddle blocks of the 8-lane passes (spans 16 and up): six rows of eight floats, butterflies
// r .. r + 7 of a stage in increasing r.
constexpr int fft_wide_block_floats = 48;

// Whether this processor runs the 8-lane passes (checked once).
bool fft_wide_supported();

// The 8-lane versions of fft_split_halves, fft_kernel_radix4 and fft_radix4_interleaved: the
// same operations on the same values, eight butterflies at a time. For plans with lanes = 8 and
// N >= 64; stride 2 with src_im = src_re + 1, or stride 1.
void fft_split_halves_wide(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                           float* re, float* im);
void fft_radix4_wide(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                     float* re, float* im, float* out, float scale);

// The forward split transform's radix-2 pass fused with the unpacking (the loop of
// forward_split_unpack in dsp/fft.cpp), eight pairs at a time; the end bins are left to it.
void fft_split_unpack_wide(const fft_plan& plan, float* re, float* im, int N);

// The two kernel kinds (see fft_kernel_fn).
void fft_kernel_radix4(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                       float* re, float* im);
void fft_kernel_split(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                      float* re, float* im);

// The radix-4 kernel with its result written as out[2k] = scale * Re, out[2k+1] = scale * Im.
void fft_radix4_interleaved(const fft_plan& plan, const float* src_re, const float* src_im,
                            int stride, float* re, float* im, float* out, float scale);
// The split kernel without its radix-2 pass: positions 0 .. N/2 - 1 end up holding the DFT of
// the even-indexed inputs, N/2 .. N - 1 that of the odd-indexed ones.
void fft_split_halves(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                      float* re, float* im);

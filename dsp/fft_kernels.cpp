// Complex FFT kernels on split arrays: radix-4 decimation in time for lengths 4^k, and the split
// kernel (two radix-4 halves and one radix-2 pass) for lengths 2 * 4^k. Four butterflies at a
// time, on 16-byte aligned arrays.
#include <cstdint>

#include "dsp/fft_internal.h"
#include "dsp/simd4.h"

namespace {

// 4-point DFT in place: X_q = sum_m x_m (-i)^(mq). Works on floats and on v4 lanes alike.
template <typename T>
inline void dft4(T& r0, T& i0, T& r1, T& i1, T& r2, T& i2, T& r3, T& i3) {
    T s02r = r0 + r2, s02i = i0 + i2, d02r = r0 - r2, d02i = i0 - i2;
    T s13r = r1 + r3, s13i = i1 + i3, d13r = r1 - r3, d13i = i1 - i3;
    r0 = s02r + s13r;
    i0 = s02i + s13i;
    r2 = s02r - s13r;
    i2 = s02i - s13i;
    r1 = d02r + d13i;
    i1 = d02i - d13r;
    r3 = d02r - d13i;
    i3 = d02i + d13r;
}

inline void twiddle_three(const float* block, v4& r1, v4& i1, v4& r2, v4& i2, v4& r3, v4& i3) {
    v4_rotate(r1, i1, v4_load(block), v4_load(block + 4));
    v4_rotate(r2, i2, v4_load(block + 8), v4_load(block + 12));
    v4_rotate(r3, i3, v4_load(block + 16), v4_load(block + 20));
}

// Input `offset` floats past base[l] of each of the four groups into lane l.
template <bool interleaved>
inline void gather4(const float* src_re, const float* src_im, const int* base, int offset, v4& r,
                    v4& i) {
    if (interleaved) {
        // Each complex input is one pair of adjacent floats.
        v4 lo = v4_pairs(src_re + base[0] + offset, src_re + base[1] + offset);
        v4 hi = v4_pairs(src_re + base[2] + offset, src_re + base[3] + offset);
        r = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        i = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
    } else {
        r = v4_set(src_re[base[0] + offset], src_re[base[1] + offset], src_re[base[2] + offset],
                   src_re[base[3] + offset]);
        i = v4_set(src_im[base[0] + offset], src_im[base[1] + offset], src_im[base[2] + offset],
                   src_im[base[3] + offset]);
    }
}

// The first pass (4-point DFTs of four gathered groups) fused with the span-4 stage on those 16
// positions: lanes hold the groups while gathering, then, transposed, the stage's butterflies.
template <bool interleaved>
void first_pass16(const int32_t* perm, int quarter, int stride, const float* src_re,
                  const float* src_im, float* re, float* im, const float* twiddles) {
    int base[4] = {perm[0] * stride, perm[4] * stride, perm[8] * stride, perm[12] * stride};
    int step = quarter * stride;
    v4 r0, i0, r1, i1, r2, i2, r3, i3;
    gather4<interleaved>(src_re, src_im, base, 0, r0, i0);
    gather4<interleaved>(src_re, src_im, base, step, r1, i1);
    gather4<interleaved>(src_re, src_im, base, 2 * step, r2, i2);
    gather4<interleaved>(src_re, src_im, base, 3 * step, r3, i3);
    dft4(r0, i0, r1, i1, r2, i2, r3, i3);
    v4_transpose(r0, r1, r2, r3);
    v4_transpose(i0, i1, i2, i3);
    twiddle_three(twiddles, r1, i1, r2, i2, r3, i3);
    dft4(r0, i0, r1, i1, r2, i2, r3, i3);
    v4_store(re, r0);
    v4_store(im, i0);
    v4_store(re + 4, r1);
    v4_store(im + 4, i1);
    v4_store(re + 8, r2);
    v4_store(im + 8, i2);
    v4_store(re + 12, r3);
    v4_store(im + 12, i3);
}

// Radix-4 kernel of length M = 4^k on re/im, gathering its input through perm (the entry at
// position 4b + j is perm[4b] + j * quarter). With `interleaved`, the result goes there instead,
// times scale, real and imaginary parts alternating (the last stage stores it directly).
void radix4_run(const int32_t* perm, int quarter, const float* src_re, const float* src_im,
                int stride, float* re, float* im, int M, const float* twiddles,
                float* interleaved = nullptr, float scale = 1.0f) {
    if (M == 4) {
        float r[4], i[4];
        for (int j = 0; j < 4; ++j) {
            int at = (perm[0] + j * quarter) * stride;
            r[j] = src_re[at];
            i[j] = src_im[at];
        }
        dft4(r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3]);
        for (int j = 0; j < 4; ++j) {
            re[j] = r[j];
            im[j] = i[j];
        }
        if (interleaved)
            v4_store_interleaved(interleaved, v4_load(re), v4_load(im), v4_splat(scale));
        return;
    }

    if (stride == 2 && src_im == src_re + 1) {
        for (int c = 0; c < M; c += 16)
            first_pass16<true>(perm + c, quarter, stride, src_re, src_im, re + c, im + c, twiddles);
    } else {
        for (int c = 0; c < M; c += 16)
            first_pass16<false>(perm + c, quarter, stride, src_re, src_im, re + c, im + c,
                                twiddles);
    }
    v4 sc = v4_splat(scale);
    if (interleaved && M == 16) {
        for (int k = 0; k < 16; k += 4)
            v4_store_interleaved(interleaved + 2 * k, v4_load(re + k), v4_load(im + k), sc);
        return;
    }

    const float* stage = twiddles + fft_twiddle_block_floats;
    for (int p = 16; p < M; p *= 4) {
        bool last_to_interleaved = interleaved && 4 * p == M;
        for (int g = 0; g < M; g += 4 * p) {
            // Block p/4 - 1 - r/4 of the stage holds butterflies r .. r + 3.
            const float* block = stage + (p / 4 - 1) * fft_twiddle_block_floats;
            for (int r = 0; r < p; r += 4, block -= fft_twiddle_block_floats) {
                float* xr = re + g + r;
                float* xi = im + g + r;
                v4 r0 = v4_load(xr), i0 = v4_load(xi);
                v4 r1 = v4_load(xr + p), i1 = v4_load(xi + p);
                v4 r2 = v4_load(xr + 2 * p), i2 = v4_load(xi + 2 * p);
                v4 r3 = v4_load(xr + 3 * p), i3 = v4_load(xi + 3 * p);
                twiddle_three(block, r1, i1, r2, i2, r3, i3);
                dft4(r0, i0, r1, i1, r2, i2, r3, i3);
                if (last_to_interleaved) {
                    v4_store_interleaved(interleaved + 2 * r, r0, i0, sc);
                    v4_store_interleaved(interleaved + 2 * (r + p), r1, i1, sc);
                    v4_store_interleaved(interleaved + 2 * (r + 2 * p), r2, i2, sc);
                    v4_store_interleaved(interleaved + 2 * (r + 3 * p), r3, i3, sc);
                    continue;
                }
                v4_store(xr, r0);
                v4_store(xi, i0);
                v4_store(xr + p, r1);
                v4_store(xi + p, i1);
                v4_store(xr + 2 * p, r2);
                v4_store(xi + 2 * p, i2);
                v4_store(xr + 3 * p, r3);
                v4_store(xi + 3 * p, i3);
            }
        }
        stage += (p / 4) * fft_twiddle_block_floats;
    }
}

}  // namespace

void fft_kernel_radix4(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                       float* re, float* im) {
    int N = 1 << (plan.fft_log2 - 1);
    radix4_run(plan.perm, N / 4, src_re, src_im, stride, re, im, N, plan.twiddles);
}

void fft_radix4_interleaved(const fft_plan& plan, const float* src_re, const float* src_im,
                            int stride, float* re, float* im, float* out, float scale) {
    int N = 1 << (plan.fft_log2 - 1);
    radix4_run(plan.perm, N / 4, src_re, src_im, stride, re, im, N, plan.twiddles, out, scale);
}

void fft_split_halves(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                      float* re, float* im) {
    int N = 1 << (plan.fft_log2 - 1);
    int half = N / 2;
    radix4_run(plan.perm, N / 4, src_re, src_im, stride, re, im, half, plan.twiddles);
    radix4_run(plan.perm + half, N / 4, src_re, src_im, stride, re + half, im + half, half,
               plan.twiddles);
}

void fft_kernel_split(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                      float* re, float* im) {
    fft_split_halves(plan, src_re, src_im, stride, re, im);
    int half = 1 << (plan.fft_log2 - 2);
    for (int k = 0; k < half; k += 4) {
        v4 er = v4_load(re + k), ei = v4_load(im + k);
        v4 orr = v4_load(re + half + k), oi = v4_load(im + half + k);
        v4_rotate(orr, oi, v4_load(plan.half_cos + k), v4_load(plan.half_sin + k));
        v4_store(re + half + k, er - orr);
        v4_store(im + half + k, ei - oi);
        v4_store(re + k, er + orr);
        v4_store(im + k, ei + oi);
    }
}

// The 8-lane (AVX2) passes of the complex FFT kernels, chosen at run time. Each lane does what a
// lane of the 4-lane passes (dsp/fft_kernels.cpp) does, in the same order and without fused
// multiply-adds, so both give the same bits; only the loads, shuffles and stores differ.
//
// The first pass reads its inputs in pairs: every input of 16-block c + D is the complex sample
// after the matching input of block c (the split order's odd half follows its even half that
// way, and in base-4 digit reversal block c + M/4 follows block c), so one load fetches both
// and the two blocks fill the low and high halves of the registers.
#include "dsp/fft_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstdint>

#define WIDE __attribute__((target("avx2")))
#define WIDE_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

using v8 = __m256;

// dft4 of dsp/fft_kernels.cpp, term for term.
WIDE_INLINE void dft4(v8& r0, v8& i0, v8& r1, v8& i1, v8& r2, v8& i2, v8& r3, v8& i3) {
    v8 s02r = r0 + r2, s02i = i0 + i2, d02r = r0 - r2, d02i = i0 - i2;
    v8 s13r = r1 + r3, s13i = i1 + i3, d13r = r1 - r3, d13i = i1 - i3;
    r0 = s02r + s13r;
    i0 = s02i + s13i;
    r2 = s02r - s13r;
    i2 = s02i - s13i;
    r1 = d02r + d13i;
    i1 = d02i - d13r;
    r3 = d02r - d13i;
    i3 = d02i + d13r;
}

// v4_rotate, term for term.
WIDE_INLINE void rotate(v8& r, v8& i, v8 c, v8 s) {
    v8 tr = c * r + s * i;
    i = c * i - s * r;
    r = tr;
}

// v4_transpose within each 128-bit half.
WIDE_INLINE void transpose_halves(v8& a, v8& b, v8& c, v8& d) {
    v8 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
    v8 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

WIDE_INLINE v8 load(const float* p) { return _mm256_loadu_ps(p); }
WIDE_INLINE v8 load_both_halves(const float* p) { return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p)); }
WIDE_INLINE void store(float* p, v8 v) { _mm256_storeu_ps(p, v); }
WIDE_INLINE void store_halves(float* low, float* high, v8 v) {
    _mm_storeu_ps(low, _mm256_castps256_ps128(v));
    _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
}

// Lane l of the low half gets the input at src + base[l] + offset, the high half the one after.
// Interleaved: one 16-byte load per l holds both complex inputs.
WIDE_INLINE void gather_interleaved(const float* src, const int* base, int offset, v8& r, v8& i) {
    const __m256i pick = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    v8 p = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + base[0] + offset)),
                                _mm_loadu_ps(src + base[1] + offset), 1);
    v8 q = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + base[2] + offset)),
                                _mm_loadu_ps(src + base[3] + offset), 1);
    p = _mm256_permutevar8x32_ps(p, pick);  // re 0, re 1, im 0, im 1 | the same one sample on
    q = _mm256_permutevar8x32_ps(q, pick);
    r = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(1, 0, 1, 0));
    i = _mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 2, 3, 2));
}

// Split arrays (stride 1): one 8-byte load per l and array holds both.
WIDE_INLINE __m128 two_pairs(const float* a, const float* b) {
    __m128d v = _mm_load_sd(reinterpret_cast<const double*>(a));
    return _mm_castpd_ps(_mm_loadh_pd(v, reinterpret_cast<const double*>(b)));
}
WIDE_INLINE v8 gather_split(const float* src, const int* base, int offset) {
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    v8 v = _mm256_insertf128_ps(_mm256_castps128_ps256(two_pairs(src + base[0] + offset, src + base[1] + offset)),
                                two_pairs(src + base[2] + offset, src + base[3] + offset), 1);
    return _mm256_permutevar8x32_ps(v, pick);
}

// first_pass16 on blocks c (low half, written to re/im) and c + D (high half, written D floats
// further on).
template <bool interleaved>
WIDE_INLINE void first_pass_pair(const int32_t* perm, int quarter, int stride, const float* src_re,
                                 const float* src_im, float* re, float* im, int D, const float* twiddles) {
    int base[4] = {perm[0] * stride, perm[4] * stride, perm[8] * stride, perm[12] * stride};
    int step = quarter * stride;
    v8 r[4], i[4];
    for (int j = 0; j < 4; ++j) {
        if (interleaved) {
            gather_interleaved(src_re, base, j * step, r[j], i[j]);
        } else {
            r[j] = gather_split(src_re, base, j * step);
            i[j] = gather_split(src_im, base, j * step);
        }
    }
    dft4(r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3]);
    transpose_halves(r[0], r[1], r[2], r[3]);
    transpose_halves(i[0], i[1], i[2], i[3]);
    rotate(r[1], i[1], load_both_halves(twiddles), load_both_halves(twiddles + 4));
    rotate(r[2], i[2], load_both_halves(twiddles + 8), load_both_halves(twiddles + 12));
    rotate(r[3], i[3], load_both_halves(twiddles + 16), load_both_halves(twiddles + 20));
    dft4(r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3]);
    for (int q = 0; q < 4; ++q) {
        store_halves(re + 4 * q, re + D + 4 * q, r[q]);
        store_halves(im + 4 * q, im + D + 4 * q, i[q]);
    }
}

// The first pass over the 16-blocks c in [from, to) and their partners c + D.
template <bool interleaved>
WIDE_INLINE void first_pass(const int32_t* perm, int quarter, int stride, const float* src_re,
                            const float* src_im, float* re, float* im, int D, const float* twiddles,
                            int from, int to) {
    for (int c = from; c < to; c += 16)
        first_pass_pair<interleaved>(perm + c, quarter, stride, src_re, src_im, re + c, im + c, D,
                                     twiddles);
}

WIDE_INLINE void first_pass_any(const int32_t* perm, int quarter, int stride, const float* src_re,
                                const float* src_im, float* re, float* im, int D, const float* twiddles,
                                int from, int to) {
    if (stride == 2 && src_im == src_re + 1)
        first_pass<true>(perm, quarter, stride, src_re, src_im, re, im, D, twiddles, from, to);
    else
        first_pass<false>(perm, quarter, stride, src_re, src_im, re, im, D, twiddles, from, to);
}

// v4_store_interleaved of eight butterflies.
WIDE_INLINE void store_interleaved(float* out, v8 r, v8 i, v8 scale) {
    r *= scale;
    i *= scale;
    v8 lo = _mm256_unpacklo_ps(r, i), hi = _mm256_unpackhi_ps(r, i);
    store(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    store(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// The stages of span 16 and up of a length-M kernel on re/im, eight butterflies at a time; with
// `out`, the last stage stores there, scaled and interleaved.
WIDE_INLINE void stages(float* re, float* im, int M, const float* twiddles8, float* out, float scale) {
    v8 sc = _mm256_set1_ps(scale);
    const float* stage = twiddles8;
    for (int p = 16; p < M; p *= 4) {
        bool last_to_out = out && 4 * p == M;
        for (int g = 0; g < M; g += 4 * p) {
            const float* block = stage;
            for (int r = 0; r < p; r += 8, block += fft_wide_block_floats) {
                float* xr = re + g + r;
                float* xi = im + g + r;
                v8 r0 = load(xr), i0 = load(xi);
                v8 r1 = load(xr + p), i1 = load(xi + p);
                v8 r2 = load(xr + 2 * p), i2 = load(xi + 2 * p);
                v8 r3 = load(xr + 3 * p), i3 = load(xi + 3 * p);
                rotate(r1, i1, load(block), load(block + 8));
                rotate(r2, i2, load(block + 16), load(block + 24));
                rotate(r3, i3, load(block + 32), load(block + 40));
                dft4(r0, i0, r1, i1, r2, i2, r3, i3);
                if (last_to_out) {
                    store_interleaved(out + 2 * r, r0, i0, sc);
                    store_interleaved(out + 2 * (r + p), r1, i1, sc);
                    store_interleaved(out + 2 * (r + 2 * p), r2, i2, sc);
                    store_interleaved(out + 2 * (r + 3 * p), r3, i3, sc);
                    continue;
                }
                store(xr, r0);
                store(xi, i0);
                store(xr + p, r1);
                store(xi + p, i1);
                store(xr + 2 * p, r2);
                store(xi + 2 * p, i2);
                store(xr + 3 * p, r3);
                store(xi + 3 * p, i3);
            }
        }
        stage += (p / 8) * fft_wide_block_floats;
    }
}

WIDE_INLINE v8 reverse(v8 v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
WIDE_INLINE v8 load_reversed(const float* p) { return reverse(load(p)); }

// unpack_pair of dsp/fft.cpp, term for term.
WIDE_INLINE void unpack_pair(v8 a, v8 b, v8 e, v8 f, v8 co, v8 si, v8& xr, v8& xi, v8& yr, v8& yi) {
    v8 A = a + e, B = e - a, C = b + f, D = b - f;
    xr = (A + C * co + B * si) * 0.5f;
    xi = (D + B * co - C * si) * 0.5f;
    yr = A - xr;
    yi = xi - D;
}

}  // namespace

WIDE void fft_split_unpack_wide(const fft_plan& plan, float* re, float* im, int N) {
    int h = N / 2;
    const float* hc = plan.half_cos;
    const float* hs = plan.half_sin;
    for (int k = 1; k < N / 4; k += 8) {
        int j = h - k - 7;
        v8 ekr = load(re + k), eki = load(im + k);
        v8 okr = load(re + h + k), oki = load(im + h + k);
        v8 ejr = load_reversed(re + j), eji = load_reversed(im + j);
        v8 ojr = load_reversed(re + h + j), oji = load_reversed(im + h + j);
        rotate(okr, oki, load(hc + k), load(hs + k));
        rotate(ojr, oji, load_reversed(hc + j), load_reversed(hs + j));

        v8 xr, xi, yr, yi;
        unpack_pair(ekr + okr, eki + oki, ejr - ojr, eji - oji, load(plan.cos_table + k),
                    load(plan.sin_table + k), xr, xi, yr, yi);
        v8 ur, ui, wr, wi;
        unpack_pair(ejr + ojr, eji + oji, ekr - okr, eki - oki, load_reversed(plan.cos_table + j),
                    load_reversed(plan.sin_table + j), ur, ui, wr, wi);
        // The stores in the 4-lane order: where the two sides meet (k = N/4) the mirror's
        // value is the one left.
        store(re + k, xr);
        store(im + k, xi);
        store(re + h + j, reverse(yr));
        store(im + h + j, reverse(yi));
        store(re + j, reverse(ur));
        store(im + j, reverse(ui));
        store(re + h + k, wr);
        store(im + h + k, wi);
    }
}

bool fft_wide_supported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}

WIDE void fft_split_halves_wide(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                                float* re, float* im) {
    int N = 1 << (plan.fft_log2 - 1);
    int half = N / 2;
    // Even half's block c in the low lanes, the odd half's block c (one sample later) high.
    first_pass_any(plan.perm, N / 4, stride, src_re, src_im, re, im, half, plan.twiddles, 0, half);
    stages(re, im, half, plan.twiddles8, nullptr, 1.0f);
    stages(re + half, im + half, half, plan.twiddles8, nullptr, 1.0f);
}

WIDE void fft_radix4_wide(const fft_plan& plan, const float* src_re, const float* src_im, int stride,
                          float* re, float* im, float* out, float scale) {
    int N = 1 << (plan.fft_log2 - 1);
    int quarter = N / 4;
    // Blocks whose leading base-4 digit is 0 or 2 in the low lanes, the next quarter's high.
    first_pass_any(plan.perm, quarter, stride, src_re, src_im, re, im, quarter, plan.twiddles, 0, quarter);
    first_pass_any(plan.perm, quarter, stride, src_re, src_im, re, im, quarter, plan.twiddles, 2 * quarter,
                   3 * quarter);
    stages(re, im, N, plan.twiddles8, out, scale);
}

#else

// No 8-lane passes here: setup leaves every plan at lanes = 4, so none of these is reached.
bool fft_wide_supported() { return false; }

void fft_split_unpack_wide(const fft_plan&, float*, float*, int) { __builtin_trap(); }
void fft_split_halves_wide(const fft_plan&, const float*, const float*, int, float*, float*) { __builtin_trap(); }
void fft_radix4_wide(const fft_plan&, const float*, const float*, int, float*, float*, float*, float) {
    __builtin_trap();
}

#endif

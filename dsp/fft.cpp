// Real FFT of n = 2^L points through a complex FFT of N = n/2 points on the packed samples
// z[m] = x[2m] + i x[2m+1].
#include "dsp/fft.h"

#include "dsp/fft_internal.h"
#include "dsp/simd4.h"

namespace {

// cos and sin of 2 pi m / 8: the angles of every size computed directly (n <= 8).
constexpr float r_half = 0.70710678118654752f;
constexpr float cos8[8] = {1, r_half, 0, -r_half, -1, -r_half, 0, r_half};
constexpr float sin8[8] = {0, r_half, 1, r_half, 0, -r_half, -1, -r_half};

void forward_direct(const float* x, float* re, float* im, int n) {
    for (int k = 0; k <= n / 2; ++k) {
        float sr = 0, si = 0;
        for (int j = 0; j < n; ++j) {
            int m = (j * k * (8 / n)) % 8;
            sr += x[j] * cos8[m];
            si -= x[j] * sin8[m];
        }
        re[k] = sr;
        im[k] = si;
    }
    im[0] = 0;
    im[n / 2] = 0;
}

void inverse_direct(float* x, const float* re, const float* im, int n) {
    int N = n / 2;
    for (int j = 0; j < n; ++j) {
        float s = re[0] + (j % 2 ? -re[N] : re[N]);
        for (int k = 1; k < N; ++k) {
            int m = (j * k * (8 / n)) % 8;
            s += 2 * (re[k] * cos8[m] - im[k] * sin8[m]);
        }
        x[j] = s / static_cast<float>(n);
    }
}

// X[k] and X[N-k] of the real transform from Z[k] = (a, b) and Z[N-k] = (e, f) of the packed
// one; co, si = cos, sin(2 pi k / n).
inline void unpack_pair(v4 a, v4 b, v4 e, v4 f, v4 co, v4 si, v4& xr, v4& xi, v4& yr, v4& yi) {
    v4 A = a + e, B = e - a, C = b + f, D = b - f;
    xr = (A + C * co + B * si) * 0.5f;
    xi = (D + B * co - C * si) * 0.5f;
    yr = A - xr;
    yi = xi - D;
}

// The first and last bins, both real, from Z[0] = (z0r, z0i).
void finish_end_bins(float* re, float* im, int N, float z0r, float z0i) {
    re[0] = z0r + z0i;
    re[N] = z0r - z0i;
    im[0] = 0;
    im[N] = 0;
}

void forward_unpack(const fft_plan& plan, float* re, float* im, int N) {
    // Pairs (k, N-k), the mirror side read with its lanes reversed. The last group reaches
    // k = N/2, whose pair is itself: both sides then store conj Z[N/2].
    for (int k = 1; k < N / 2; k += 4) {
        int m = N - k - 3;
        v4 xr, xi, yr, yi;
        unpack_pair(v4_loadu(re + k), v4_loadu(im + k), v4_reverse(v4_load(re + m)),
                    v4_reverse(v4_load(im + m)), v4_loadu(plan.cos_table + k),
                    v4_loadu(plan.sin_table + k), xr, xi, yr, yi);
        v4_storeu(re + k, xr);
        v4_storeu(im + k, xi);
        v4_store(re + m, v4_reverse(yr));
        v4_store(im + m, v4_reverse(yi));
    }
    finish_end_bins(re, im, N, re[0], im[0]);
}

// The split kernel's radix-2 pass fused with the unpacking (N >= 16): E = re/im[0 .. h), O =
// re/im[h .. N), h = N/2. Butterflies k and h - k together give Z at k, h + k, h - k and N - k,
// which are the pairs (k, N - k) and (h - k, h + k) of the unpacking.
void forward_split_unpack(const fft_plan& plan, float* re, float* im, int N, bool wide) {
    int h = N / 2;
    const float* hc = plan.half_cos;
    const float* hs = plan.half_sin;
    // k = 1 .. N/4; its mirror j = h - k runs down to N/4, where both sides meet and agree.
    for (int k = 1; !wide && k < N / 4; k += 4) {
        int j = h - k - 3;
        v4 ekr = v4_loadu(re + k), eki = v4_loadu(im + k);
        v4 okr = v4_loadu(re + h + k), oki = v4_loadu(im + h + k);
        v4 ejr = v4_reverse(v4_load(re + j)), eji = v4_reverse(v4_load(im + j));
        v4 ojr = v4_reverse(v4_load(re + h + j)), oji = v4_reverse(v4_load(im + h + j));
        v4_rotate(okr, oki, v4_loadu(hc + k), v4_loadu(hs + k));
        v4_rotate(ojr, oji, v4_reverse(v4_load(hc + j)), v4_reverse(v4_load(hs + j)));

        v4 xr, xi, yr, yi;
        unpack_pair(ekr + okr, eki + oki, ejr - ojr, eji - oji, v4_loadu(plan.cos_table + k),
                    v4_loadu(plan.sin_table + k), xr, xi, yr, yi);
        v4 ur, ui, wr, wi;
        unpack_pair(ejr + ojr, eji + oji, ekr - okr, eki - oki,
                    v4_reverse(v4_load(plan.cos_table + j)),
                    v4_reverse(v4_load(plan.sin_table + j)), ur, ui, wr, wi);
        v4_storeu(re + k, xr);
        v4_storeu(im + k, xi);
        v4_store(re + h + j, v4_reverse(yr));
        v4_store(im + h + j, v4_reverse(yi));
        v4_store(re + j, v4_reverse(ur));
        v4_store(im + j, v4_reverse(ui));
        v4_storeu(re + h + k, wr);
        v4_storeu(im + h + k, wi);
    }
    if (wide) fft_split_unpack_wide(plan, re, im, N);
    // Butterfly 0 has the twiddle 1; X[h] = conj Z[h].
    float er = re[0], ei = im[0], orr = re[h], oi = im[h];
    finish_end_bins(re, im, N, er + orr, ei + oi);
    re[h] = er - orr;
    im[h] = oi - ei;
}

void forward(const fft_plan& plan, const float* x, float* re, float* im) {
    int N = 1 << (plan.fft_log2 - 1);
    bool wide = plan.lanes == 8 && N >= 64;
    if (plan.kernel == fft_kernel_split && N >= 16) {
        if (wide)
            fft_split_halves_wide(plan, x, x + 1, 2, re, im);
        else
            fft_split_halves(plan, x, x + 1, 2, re, im);
        forward_split_unpack(plan, re, im, N, wide);
    } else {
        if (wide)
            fft_radix4_wide(plan, x, x + 1, 2, re, im, nullptr, 1.0f);
        else
            plan.kernel(plan, x, x + 1, 2, re, im);
        forward_unpack(plan, re, im, N);
    }
}

// Y[m] and Y[N-m] for m = first .. last, real parts at y[m], imaginary parts at y[N + m]. Y[k] is
// twice the packed spectrum at (N - k) mod N, so the forward kernel gives the inverse.
void inverse_pack_scalar(const fft_plan& plan, const float* re, const float* im, float* y, int N,
                         int first, int last) {
    for (int m = first; m <= last; ++m) {
        float r1 = re[m], i1 = im[m], r2 = re[N - m], i2 = im[N - m];
        float co = plan.cos_table[m], si = plan.sin_table[m];
        float p = (i1 + i2) * co + (r1 - r2) * si;
        float q = (r1 - r2) * co - (i1 + i2) * si;
        y[m] = r1 + r2 + p;
        y[N + m] = q - (i1 - i2);
        y[N - m] = r1 + r2 - p;
        y[2 * N - m] = q + (i1 - i2);
    }
}

// x serves as the work area of Y: real parts in x[0 .. N), imaginary parts in x[N .. 2N).
void inverse(const fft_plan& plan, float* x, float* re, float* im) {
    int N = 1 << (plan.fft_log2 - 1);
    float* y = x;
    y[0] = re[0] + re[N];
    y[N] = re[0] - re[N];
    if (N < 8) {
        inverse_pack_scalar(plan, re, im, y, N, 1, N / 2);
    } else {
        for (int k = 1; k < N / 2; k += 4) {
            int m = N - k - 3;
            v4 r1 = v4_loadu(re + k), i1 = v4_loadu(im + k);
            v4 r2 = v4_reverse(v4_load(re + m)), i2 = v4_reverse(v4_load(im + m));
            v4 co = v4_loadu(plan.cos_table + k), si = v4_loadu(plan.sin_table + k);
            v4 s = i1 + i2, d = r1 - r2, sum = r1 + r2, di = i1 - i2;
            v4 p = s * co + d * si;
            v4 q = d * co - s * si;
            v4_storeu(y + k, sum + p);
            v4_storeu(y + N + k, q - di);
            v4_store(y + m, v4_reverse(sum - p));
            v4_store(y + N + m, v4_reverse(q + di));
        }
    }
    // The kernel's last pass writes x, scaled and interleaved; Y is all read by then.
    bool wide = plan.lanes == 8 && N >= 64;
    if (plan.kernel == fft_kernel_split) {
        if (wide)
            fft_split_halves_wide(plan, y, y + N, 1, re, im);
        else
            fft_split_halves(plan, y, y + N, 1, re, im);
        int h = N / 2;
        v4 scale = v4_splat(plan.inv_n);
        for (int k = 0; k < h; k += 4) {
            v4 er = v4_load(re + k), ei = v4_load(im + k);
            v4 orr = v4_load(re + h + k), oi = v4_load(im + h + k);
            v4_rotate(orr, oi, v4_load(plan.half_cos + k), v4_load(plan.half_sin + k));
            v4_store_interleaved(x + 2 * k, er + orr, ei + oi, scale);
            v4_store_interleaved(x + 2 * (h + k), er - orr, ei - oi, scale);
        }
    } else if (wide) {
        fft_radix4_wide(plan, y, y + N, 1, re, im, x, plan.inv_n);
    } else {
        fft_radix4_interleaved(plan, y, y + N, 1, re, im, x, plan.inv_n);
    }
}

}  // namespace

void real_fft(fft_plan& plan, float* x, float* re, float* im, int log2n, int direction) {
    if (log2n < fft_min_log2 || log2n > fft_max_log2) return;
    if (direction == 0) {
        fft_setup(plan, log2n);
    } else if (direction > 0) {
        if (log2n <= 3) {
            forward_direct(x, re, im, 1 << log2n);
        } else if (fft_setup(plan, log2n)) {
            forward(plan, x, re, im);
        }
    } else {
        if (log2n <= 2) {
            inverse_direct(x, re, im, 1 << log2n);
        } else if (fft_setup(plan, log2n)) {
            inverse(plan, x, re, im);
        }
    }
}

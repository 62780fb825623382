// DCT-II of n = 2^L points and its inverse, each through one real FFT of the same size and
// O(n) work around it.
#include "dsp/aligned_blocks.h"
#include "dsp/fft.h"
#include "dsp/fft_internal.h"
#include "dsp/simd4.h"

namespace {

int round_up4(int count) { return (count + 3) & ~3; }

// The five DCT arrays in one block: three of N sines, then the two spectrum work arrays.
bool dct_setup(fft_plan& plan, int log2n) {
    if (plan.dct_log2 == log2n) return true;
    int n = 1 << log2n;
    int N = n / 2;
    plan.dct_log2 = log2n;
    aligned_block_free(plan.dct_block);
    int table = round_up4(N);
    int work = round_up4(N + 1);
    float* block = static_cast<float*>(
        aligned_block_alloc(sizeof(float) * static_cast<std::size_t>(3 * table + 2 * work)));
    plan.dct_block = block;
    if (!block) {
        plan.dct_log2 = 0;
        plan.dct_sin_a = plan.dct_sin_b = plan.dct_inv_b = plan.dct_re = plan.dct_im = nullptr;
        return false;
    }
    plan.dct_sin_a = block;
    plan.dct_sin_b = block + table;
    plan.dct_inv_b = block + 2 * table;
    plan.dct_re = block + 3 * table;
    plan.dct_im = block + 3 * table + work;
    // sin(pi m / (2n)) for m < n: even m are the sin(pi k / n), odd m the half-step angles.
    float* sin_a = plan.dct_sin_a;
    float* sin_b = plan.dct_sin_b;
    sine_recurrence(pi_ld / (4.0L * n), n, [sin_a, sin_b](int m, float v) {
        if (m % 2) {
            sin_b[m / 2] = v;
        } else {
            sin_a[m / 2] = v;
        }
    });
    for (int k = 0; k < N; ++k) plan.dct_inv_b[k] = 0.25f / plan.dct_sin_b[k];
    return true;
}

// cos(pi m / 8), the angles of the 4-point DCT.
constexpr float cos16[16] = {1.0f,         0.92387953f,  0.70710678f,  0.38268343f,
                             0.0f,         -0.38268343f, -0.70710678f, -0.92387953f,
                             -1.0f,        -0.92387953f, -0.70710678f, -0.38268343f,
                             0.0f,         0.38268343f,  0.70710678f,  0.92387953f};
constexpr int direct_n = 4;

void dct_direct(float* x, float* X, int direction) {
    if (direction > 0) {
        for (int k = 0; k < direct_n; ++k) {
            float s = 0;
            for (int j = 0; j < direct_n; ++j) s += x[j] * cos16[(k * (2 * j + 1)) % 16];
            X[k] = s;
        }
    } else {
        for (int j = 0; j < direct_n; ++j) {
            float s = X[0] * 0.5f;
            for (int k = 1; k < direct_n; ++k) s += X[k] * cos16[(k * (2 * j + 1)) % 16];
            x[j] = s * (2.0f / direct_n);
        }
    }
}

// out[m] = (a + b)/2 + w[m] (a - b) for the pair (a, b) = (in[m], in[n-1-m]), and the mirrored
// value at n-1-m, for m < n/2. in and out may be the same array.
void fold_pairs(const float* in, float* out, const float* w, int n) {
    for (int m = 0; m < n / 2; m += 4) {
        int mm = n - 4 - m;
        v4 a = v4_load(in + m), b = v4_reverse(v4_load(in + mm));
        v4 s = (a + b) * 0.5f, d = a - b, wd = v4_load(w + m) * d;
        v4_store(out + m, s + wd);
        v4_store(out + mm, v4_reverse(s - wd));
    }
}

void dct_forward(fft_plan& plan, const float* x, float* X, int log2n) {
    int n = 1 << log2n;
    int N = n / 2;
    fold_pairs(x, X, plan.dct_sin_b, n);
    real_fft(plan, X, plan.dct_re, plan.dct_im, log2n, 1);
    const float* re = plan.dct_re;
    const float* im = plan.dct_im;
    const float* sin_a = plan.dct_sin_a;
    X[n - 1] = re[N] * 0.5f;
    // The odd outputs are a running sum from the top.
    for (int j = N - 1; j >= 1; --j) {
        float co = sin_a[N - j], si = sin_a[j];
        X[2 * j] = re[j] * co + im[j] * si;
        X[2 * j - 1] = X[2 * j + 1] + re[j] * si - im[j] * co;
    }
    X[0] = re[0];
}

void dct_inverse(fft_plan& plan, float* x, const float* X, int log2n) {
    int n = 1 << log2n;
    int N = n / 2;
    float* re = plan.dct_re;
    float* im = plan.dct_im;
    const float* sin_a = plan.dct_sin_a;
    re[N] = 2 * X[n - 1];
    im[N] = 0;
    // j < 4 in scalars: cos(pi j / n) for j = 0 would lie past the end of sin_a.
    for (int j = 1; j < 4 && j < N; ++j) {
        float d = X[2 * j - 1] - X[2 * j + 1];
        float co = sin_a[N - j], si = sin_a[j];
        re[j] = X[2 * j] * co + d * si;
        im[j] = X[2 * j] * si - d * co;
    }
    for (int j = 4; j < N; j += 4) {
        v4 lo = v4_load(X + 2 * j), hi = v4_load(X + 2 * j + 4);
        v4 even = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);  // X[2j]
        v4 odd = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);   // X[2j+1]
        v4 below = __builtin_shufflevector(v4_load(X + 2 * j - 4), odd, 3, 4, 5, 6);  // X[2j-1]
        v4 d = below - odd;
        v4 co = v4_reverse(v4_loadu(sin_a + N - j - 3)), si = v4_load(sin_a + j);
        v4_store(re + j, even * co + d * si);
        v4_store(im + j, even * si - d * co);
    }
    re[0] = X[0];
    im[0] = 0;
    real_fft(plan, x, re, im, log2n, -1);
    fold_pairs(x, x, plan.dct_inv_b, n);
}

}  // namespace

void real_dct(fft_plan& plan, float* x, float* X, int log2n, int direction) {
    if (log2n < fft_min_log2 || log2n > fft_max_log2) return;
    if (direction == 0) {
        dct_setup(plan, log2n);
        return;
    }
    if (log2n == 2) {
        dct_direct(x, X, direction);
        return;
    }
    // Both table sets first, so a failed build returns before anything is written.
    if (!dct_setup(plan, log2n) || !fft_setup(plan, log2n)) return;
    if (direction > 0) {
        dct_forward(plan, x, X, log2n);
    } else {
        dct_inverse(plan, x, X, log2n);
    }
}

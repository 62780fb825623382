// Tables of the real FFT: sines, permutations and radix-4 twiddle blocks, built once per size.
#include <cstddef>
#include <cstdint>

#include "dsp/aligned_blocks.h"
#include "dsp/fft_internal.h"

namespace {

void* alloc_elements(int count, std::size_t element_bytes) {
    return aligned_block_alloc(element_bytes * static_cast<std::size_t>(count));
}
float* alloc_floats(int count) { return static_cast<float*>(alloc_elements(count, sizeof(float))); }
int32_t* alloc_ints(int count) {
    return static_cast<int32_t*>(alloc_elements(count, sizeof(int32_t)));
}

void free_fft_tables(fft_plan& plan) {
    aligned_block_free(plan.twiddles);
    aligned_block_free(plan.perm_split);
    aligned_block_free(plan.perm_base);
    aligned_block_free(plan.sin_table);
    aligned_block_free(plan.half_sin);
    plan.twiddles = nullptr;
    plan.twiddles8 = nullptr;
    plan.perm_split = nullptr;
    plan.perm_base = nullptr;
    plan.perm = nullptr;
    plan.sin_table = nullptr;
    plan.cos_table = nullptr;
    plan.half_sin = nullptr;
    plan.half_cos = nullptr;
    plan.kernel = nullptr;
}

}  // namespace

void fft_plan_release(fft_plan& plan) {
    free_fft_tables(plan);
    aligned_block_free(plan.dct_block);
    plan = fft_plan{};
}

namespace {

bool fail(fft_plan& plan) {
    free_fft_tables(plan);
    plan.fft_log2 = 0;
    return false;
}

// sin(2 pi k / n) for k = 0 .. n + n/4 - 1, or for n < 16 the n sines followed by n cosines.
void fill_sin_table(float* table, int n) {
    sine_recurrence(static_cast<long double>(1.0f / static_cast<float>(n)) * pi_ld, n / 4 + 1,
                    [table](int k, float v) { table[k] = v; });
    for (int k = n / 4 + 1; k < n / 2; ++k) table[k] = table[n / 2 - k];
    for (int k = n / 2; k < n; ++k) table[k] = -table[k - n / 2];
    if (n >= 16) {
        for (int k = 0; k < n / 4; ++k) table[n + k] = table[k];
    } else {
        for (int k = 0; k < n; ++k) table[n + k] = table[(k + n / 4) % n];
    }
}

int twiddle_block_count(int kernel_length) {
    int blocks = 0;
    for (int p = 4; 4 * p <= kernel_length; p *= 4) blocks += p / 4;
    return blocks;
}

// Stages in increasing span p; block b of a stage holds butterflies r = p - 4(b + 1) + j. The
// angle of butterfly r is 2 pi r / (4p), index r * period / (4p) into tables of that period.
void fill_twiddles(float* out, int kernel_length, const float* cos_t, const float* sin_t,
                   int period) {
    for (int p = 4; 4 * p <= kernel_length; p *= 4) {
        int step = period / (4 * p);
        for (int b = 0; b < p / 4; ++b, out += fft_twiddle_block_floats) {
            for (int j = 0; j < 4; ++j) {
                int r = p - 4 * (b + 1) + j;
                for (int m = 1; m <= 3; ++m) {
                    out[8 * (m - 1) + j] = cos_t[m * r * step];
                    out[8 * (m - 1) + 4 + j] = sin_t[m * r * step];
                }
            }
        }
    }
}

int wide_block_count(int kernel_length) {
    int blocks = 0;
    for (int p = 16; 4 * p <= kernel_length; p *= 4) blocks += p / 8;
    return blocks;
}

// The 8-lane blocks of the stages from span 16 on, from the same table entries: block b of a
// stage holds butterflies r = 8b + j.
void fill_wide_twiddles(float* out, int kernel_length, const float* cos_t, const float* sin_t,
                        int period) {
    for (int p = 16; 4 * p <= kernel_length; p *= 4) {
        int step = period / (4 * p);
        for (int b = 0; b < p / 8; ++b, out += fft_wide_block_floats) {
            for (int j = 0; j < 8; ++j) {
                int r = 8 * b + j;
                for (int m = 1; m <= 3; ++m) {
                    out[16 * (m - 1) + j] = cos_t[m * r * step];
                    out[16 * (m - 1) + 8 + j] = sin_t[m * r * step];
                }
            }
        }
    }
}

// Both twiddle layouts in one block (the allocator's blocks are few): the 4-lane blocks, then
// the 8-lane ones.
bool build_twiddles(fft_plan& plan, int kernel_length, const float* cos_t, const float* sin_t,
                    int period) {
    int narrow = fft_twiddle_block_floats * twiddle_block_count(kernel_length);
    plan.twiddles = alloc_floats(narrow + fft_wide_block_floats * wide_block_count(kernel_length));
    if (!plan.twiddles) return false;
    plan.twiddles8 = plan.twiddles + narrow;
    fill_twiddles(plan.twiddles, kernel_length, cos_t, sin_t, period);
    fill_wide_twiddles(plan.twiddles8, kernel_length, cos_t, sin_t, period);
    return true;
}

// Base-4 digit reversal: entry D*a + b = entry b + a*step while the table grows to N entries.
void fill_digit_reversal(int32_t* perm, int N) {
    perm[0] = 0;
    int size = 1;
    for (int step = N / 4; step >= 1; step /= 4, size *= 4) {
        for (int a = 1; a < 4; ++a)
            for (int b = 0; b < size; ++b) perm[size * a + b] = perm[b] + a * step;
    }
}

void fill_bit_reversal(int32_t* perm, int N) {
    perm[0] = 0;
    for (int size = 1; size < N; size *= 2)
        for (int b = 0; b < size; ++b) perm[b + size] = perm[b] + N / (2 * size);
}

// Even inputs 2*rev4(e) in the first half, odd inputs 2*rev4(e) + 1 in the second: swapping the
// bits of every pair turns binary reversal into base-4 digit reversal.
void fill_split_order(int32_t* perm_split, const int32_t* perm_base, int N) {
    for (uint32_t e = 0; e < static_cast<uint32_t>(N / 2); ++e) {
        uint32_t swapped = ((e & 0x55555555u) << 1) | ((e >> 1) & 0x55555555u);
        perm_split[e] = perm_base[swapped];
        perm_split[N / 2 + e] = perm_base[swapped] + 1;
    }
}

}  // namespace

bool fft_setup(fft_plan& plan, int log2n) {
    if (log2n < fft_min_log2 || log2n > fft_max_log2) return false;
    if (plan.fft_log2 == log2n) return true;
    int n = 1 << log2n;
    int N = n / 2;
    plan.fft_log2 = log2n;
    plan.inv_n = 1.0f / static_cast<float>(n);
    plan.two_inv_n = 2.0f / static_cast<float>(n);
    plan.lanes = fft_wide_supported() ? 8 : 4;
    free_fft_tables(plan);

    int sin_floats = n + n / 4 > 16 ? n + n / 4 : 16;
    plan.sin_table = alloc_floats(sin_floats);
    plan.perm_base = alloc_ints(N);
    if (!plan.sin_table || !plan.perm_base) return fail(plan);
    fill_sin_table(plan.sin_table, n);
    plan.cos_table = n >= 16 ? plan.sin_table + n / 4 : plan.sin_table + n;

    if (log2n % 2 == 1) {  // N a power of 4
        if (n >= 32) {
            if (!build_twiddles(plan, N, plan.cos_table, plan.sin_table, n)) return fail(plan);
        }
        plan.kernel = fft_kernel_radix4;
        fill_digit_reversal(plan.perm_base, N);
        plan.perm = plan.perm_base;
        return true;
    }

    int half_floats = N + N / 4 > 16 ? N + N / 4 : 16;
    plan.half_sin = alloc_floats(half_floats);
    plan.perm_split = alloc_ints(N);
    if (!plan.half_sin || !plan.perm_split) return fail(plan);
    if (n >= 32) {
        for (int k = 0; k < N + N / 4; ++k) plan.half_sin[k] = plan.sin_table[2 * k];
        plan.half_cos = plan.half_sin + N / 4;
    } else {
        for (int k = 0; k < N; ++k) plan.half_sin[k] = plan.sin_table[2 * k];
        for (int k = 0; k < N; ++k) plan.half_sin[N + k] = plan.cos_table[2 * k];
        plan.half_cos = plan.half_sin + N;
    }
    if (n >= 64) {
        if (!build_twiddles(plan, N / 2, plan.half_cos, plan.half_sin, N)) return fail(plan);
    }
    plan.kernel = fft_kernel_split;
    fill_bit_reversal(plan.perm_base, N);
    fill_split_order(plan.perm_split, plan.perm_base, N);
    plan.perm = plan.perm_split;
    return true;
}

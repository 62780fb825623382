#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/aligned_blocks.h"
#include "dsp/fft.h"
#include "dsp/fft_internal.h"
#include "tests/dsp/transform_check.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Error bound of a float FFT against the exact transform, in the 2-norm relative to the exact
// result: each of the log2(n) butterfly levels adds at most butterfly_level_error(), and the
// real-FFT packing and unpacking adds one more such level.
double fft_tolerance(int log2n) {
    return (log2n + 1) * butterfly_level_error();
}

struct half_spectrum {
    std::vector<double> re, im;
};

// Exact (double) forward transform of float input through FFTW.
half_spectrum fftw_forward(const float* x, int n) {
    std::vector<double> in(x, x + n);
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    half_spectrum s;
    for (auto& c : out) {
        s.re.push_back(c[0]);
        s.im.push_back(c[1]);
    }
    return s;
}

// x = (1/n) sum_k X[k] e^(+2 pi i jk/n) over the Hermitian extension of re/im.
std::vector<double> fftw_inverse(const float* re, const float* im, int n) {
    std::vector<fftw_complex> in(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        in[k][0] = re[k];
        in[k][1] = (k == 0 || k == n / 2) ? 0.0 : im[k];
    }
    std::vector<double> out(n);
    fftw_plan p = fftw_plan_dft_c2r_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    for (double& v : out) v /= n;
    return out;
}

// The definition, term by term.
half_spectrum plain_dft(const float* x, int n) {
    half_spectrum s;
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (int j = 0; j < n; ++j)
            sum += static_cast<double>(x[j]) * std::polar(1.0, -2 * pi * j * k / n);
        s.re.push_back(sum.real());
        s.im.push_back(sum.imag());
    }
    return s;
}

double relative_error(const float* re, const float* im, const half_spectrum& want) {
    std::size_t count = want.re.size();
    double err = std::hypot(error_norm2(re, want.re.data(), count),
                            error_norm2(im, want.im.data(), count));
    return err / std::hypot(norm2(want.re.data(), count), norm2(want.im.data(), count));
}

class real_fft_sizes : public testing::TestWithParam<int> {};

// n = 4 and 8 are computed directly, 16, 64, 256, 1024 take the split kernel, 32, 128, 512 and
// 2048 the radix-4 kernel.
INSTANTIATE_TEST_SUITE_P(all, real_fft_sizes, testing::Range(2, 12));

TEST_P(real_fft_sizes, forward_matches_fftw_and_leaves_input) {
    int log2n = GetParam();
    int n = 1 << log2n;
    fft_plan plan{};
    aligned_floats x(n), re(n / 2 + 1, NAN), im(n / 2 + 1, NAN);
    fill_random(x.data, n, 1000 + log2n);
    std::vector<float> input = x.copy();

    real_fft(plan, x.data, re.data, im.data, log2n, 1);

    EXPECT_EQ(x.copy(), input);
    EXPECT_LE(relative_error(re.data, im.data, fftw_forward(x.data, n)), fft_tolerance(log2n));
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[n / 2], 0.0f);
}

TEST_P(real_fft_sizes, inverse_matches_fftw_and_ignores_dc_and_nyquist_imaginary) {
    int log2n = GetParam();
    int n = 1 << log2n;
    fft_plan plan{};
    aligned_floats x(n, NAN), re(n / 2 + 1), im(n / 2 + 1);
    fill_random(re.data, n / 2 + 1, 2000 + log2n);
    fill_random(im.data, n / 2 + 1, 3000 + log2n);
    im[0] = 123.0f;  // not part of a Hermitian spectrum: must be ignored
    im[n / 2] = -77.0f;
    std::vector<double> want = fftw_inverse(re.data, im.data, n);

    real_fft(plan, x.data, re.data, im.data, log2n, -1);

    double err = error_norm2(x.data, want.data(), n) / norm2(want.data(), n);
    EXPECT_LE(err, fft_tolerance(log2n));
}

TEST_P(real_fft_sizes, forward_then_inverse_returns_input) {
    int log2n = GetParam();
    int n = 1 << log2n;
    fft_plan plan{};
    aligned_floats x(n), y(n), re(n / 2 + 1), im(n / 2 + 1);
    fill_random(x.data, n, 4000 + log2n);

    real_fft(plan, x.data, re.data, im.data, log2n, 1);
    real_fft(plan, y.data, re.data, im.data, log2n, -1);

    std::vector<double> want(x.data, x.data + n);
    EXPECT_LE(error_norm2(y.data, want.data(), n) / norm2(want.data(), n),
              2 * fft_tolerance(log2n));
}

TEST(real_fft, matches_the_definition) {
    for (int log2n : {2, 3, 4, 5, 6, 7}) {
        int n = 1 << log2n;
        fft_plan plan{};
        aligned_floats x(n), re(n / 2 + 1), im(n / 2 + 1);
        fill_random(x.data, n, 5000 + log2n);
        real_fft(plan, x.data, re.data, im.data, log2n, 1);
        EXPECT_LE(relative_error(re.data, im.data, plain_dft(x.data, n)), fft_tolerance(log2n))
            << "n = " << n;
    }
}

// Inputs whose spectrum is known in closed form, at every kernel kind.
TEST(real_fft, impulses_and_constants) {
    for (int log2n : {2, 3, 4, 5, 9, 10}) {
        int n = 1 << log2n;
        int N = n / 2;
        fft_plan plan{};
        aligned_floats x(n), re(N + 1), im(N + 1);

        x[0] = 1.0f;
        real_fft(plan, x.data, re.data, im.data, log2n, 1);
        for (int k = 0; k <= N; ++k) {
            EXPECT_EQ(re[k], 1.0f) << "impulse at 0, n = " << n << ", k = " << k;
            EXPECT_EQ(im[k], 0.0f) << "impulse at 0, n = " << n << ", k = " << k;
        }

        // A delay of one sample: X[k] = e^(-2 pi i k/n), which fixes the sign convention.
        x[0] = 0.0f;
        x[1] = 1.0f;
        real_fft(plan, x.data, re.data, im.data, log2n, 1);
        for (int k = 0; k <= N; ++k) {
            EXPECT_NEAR(re[k], std::cos(2 * pi * k / n), 2 * float_eps) << "n = " << n;
            EXPECT_NEAR(im[k], -std::sin(2 * pi * k / n), 2 * float_eps) << "n = " << n;
        }

        const float v = 0.375f;
        for (int j = 0; j < n; ++j) x[j] = v;
        real_fft(plan, x.data, re.data, im.data, log2n, 1);
        EXPECT_EQ(re[0], n * v) << "n = " << n;
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[N], 0.0f);
        for (int k = 1; k <= N; ++k) {
            EXPECT_NEAR(re[k], 0.0f, fft_tolerance(log2n) * n * v) << "n = " << n;
            EXPECT_NEAR(im[k], 0.0f, fft_tolerance(log2n) * n * v) << "n = " << n;
        }
    }
}

// The recurrence runs in extended precision, so even the longest tables stay within half a float
// ulp of 1 (an absolute 2^-24) of the true values; a float recurrence drifts far beyond that.
TEST(real_fft, trigonometric_tables_are_float_accurate) {
    for (int log2n : {2, 3, 4, 10, 20}) {
        int n = 1 << log2n;
        fft_plan plan{};
        real_fft(plan, nullptr, nullptr, nullptr, log2n, 0);
        ASSERT_EQ(plan.fft_log2, log2n);
        double worst = 0;
        for (int k = 0; k < n; ++k) {
            worst = std::max(worst, std::abs(plan.sin_table[k] - std::sin(2 * pi * k / n)));
            worst = std::max(worst, std::abs(plan.cos_table[k] - std::cos(2 * pi * k / n)));
        }
        for (int k = 0; n >= 16 && k < n / 4; ++k)
            EXPECT_EQ(plan.sin_table[n + k], plan.sin_table[k]);  // the cosines' last quarter
        EXPECT_LE(worst, std::ldexp(1.0, -24)) << "n = " << n;
    }
}

TEST(real_fft, direction_zero_builds_tables_and_writes_nothing) {
    for (int log2n : {2, 3, 9, 10}) {
        int n = 1 << log2n;
        fft_plan plan{};
        aligned_floats x(n, 5.0f), re(n / 2 + 1, 6.0f), im(n / 2 + 1, 7.0f);

        real_fft(plan, x.data, re.data, im.data, log2n, 0);

        EXPECT_EQ(plan.fft_log2, log2n);
        EXPECT_NE(plan.sin_table, nullptr);
        EXPECT_NE(plan.perm, nullptr);
        EXPECT_NE(plan.kernel, nullptr);
        EXPECT_EQ(plan.cos_table[0], 1.0f);
        EXPECT_EQ(x.copy(), std::vector<float>(n, 5.0f));
        EXPECT_EQ(re.copy(), std::vector<float>(n / 2 + 1, 6.0f));
        EXPECT_EQ(im.copy(), std::vector<float>(n / 2 + 1, 7.0f));
    }
}

TEST(real_fft, tables_follow_the_size_and_are_built_once_per_size) {
    fft_plan plan{};
    aligned_floats x(1024), re(513), im(513), X(512);
    fill_random(x.data, 1024, 6000);
    const int without_plan = aligned_blocks_live();

    real_fft(plan, x.data, re.data, im.data, 10, 1);
    const float* sin_table = plan.sin_table;
    const float* twiddles = plan.twiddles;
    int live = aligned_blocks_live();
    real_fft(plan, x.data, re.data, im.data, 10, 1);
    real_fft(plan, x.data, re.data, im.data, 10, -1);
    real_fft(plan, x.data, re.data, im.data, 10, 0);
    EXPECT_EQ(plan.sin_table, sin_table);
    EXPECT_EQ(plan.twiddles, twiddles);
    EXPECT_EQ(aligned_blocks_live(), live);

    // Another size replaces the tables without leaking the old ones, and still transforms right.
    real_fft(plan, x.data, re.data, im.data, 9, 1);
    EXPECT_EQ(plan.fft_log2, 9);
    EXPECT_EQ(plan.perm, plan.perm_base);  // radix-4 sizes have no split order
    EXPECT_EQ(plan.perm_split, nullptr);
    EXPECT_LE(aligned_blocks_live(), live);
    EXPECT_LE(relative_error(re.data, im.data, fftw_forward(x.data, 512)), fft_tolerance(9));

    // Releasing gives every block back (the DCT's too) and leaves a plan that rebuilds on use.
    real_dct(plan, x.data, X.data, 9, 1);
    fft_plan_release(plan);
    EXPECT_EQ(aligned_blocks_live(), without_plan);
    EXPECT_EQ(plan.fft_log2, 0);
    EXPECT_EQ(plan.dct_log2, 0);
    real_fft(plan, x.data, re.data, im.data, 9, 1);
    EXPECT_LE(relative_error(re.data, im.data, fftw_forward(x.data, 512)), fft_tolerance(9));
    fft_plan_release(plan);
}

TEST(real_fft, sizes_outside_the_range_do_nothing) {
    fft_plan plan{};
    alignas(16) float buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int log2n : {-1, 0, 1, 40}) {
        for (int direction : {-1, 0, 1}) real_fft(plan, buf, buf, buf, log2n, direction);
    }
    EXPECT_EQ(plan.fft_log2, 0);
    EXPECT_EQ(std::vector<float>(buf, buf + 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Holds every free slot of the aligned-block table except `spare`.
struct exhausted_blocks {
    std::vector<float*> held;
    explicit exhausted_blocks(int spare) {
        while (aligned_blocks_live() < fft_max_blocks - spare) held.push_back(fft_alloc_floats(1));
    }
    ~exhausted_blocks() {
        for (float* p : held) fft_free_floats(p);
    }
};

TEST(aligned_blocks, at_most_256_live_and_freed_slots_are_reused) {
    int before = aligned_blocks_live();
    std::vector<float*> blocks;
    while (float* p = fft_alloc_floats(3)) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        p[0] = p[2] = 1.0f;  // usable for the whole requested size
        blocks.push_back(p);
        ASSERT_LE(blocks.size(), 1000u);
    }
    EXPECT_EQ(aligned_blocks_live(), fft_max_blocks);
    EXPECT_EQ(static_cast<int>(blocks.size()), fft_max_blocks - before);

    int unknown = 0;
    fft_free_floats(reinterpret_cast<float*>(&unknown));  // not ours: ignored
    fft_free_floats(nullptr);
    EXPECT_EQ(aligned_blocks_live(), fft_max_blocks);

    fft_free_floats(blocks[blocks.size() / 2]);
    blocks[blocks.size() / 2] = fft_alloc_floats(5);
    EXPECT_NE(blocks[blocks.size() / 2], nullptr);
    EXPECT_EQ(fft_alloc_floats(1), nullptr);

    for (float* p : blocks) fft_free_floats(p);
    EXPECT_EQ(aligned_blocks_live(), before);
}

// A build that runs out of blocks at any of its allocations leaves the plan empty, gives its
// blocks back and writes nothing; the next call with room builds and transforms.
TEST(real_fft, failed_table_build_returns_without_output) {
    struct row {
        int log2n;
        int blocks;  // sines, permutation, twiddles; the split kernel adds half sines and its order
    };
    for (row r : {row{9, 3}, row{10, 5}}) {
        int n = 1 << r.log2n;
        aligned_floats x(n), re(n / 2 + 1), im(n / 2 + 1);
        fill_random(x.data, n, 7000);
        std::vector<float> input = x.copy();
        for (int spare = 0; spare <= r.blocks; ++spare) {
            fft_plan plan{};
            std::fill(re.data, re.data + n / 2 + 1, 6.0f);
            std::fill(im.data, im.data + n / 2 + 1, 7.0f);
            {
                exhausted_blocks full(spare);
                int live = aligned_blocks_live();
                real_fft(plan, x.data, re.data, im.data, r.log2n, 1);
                if (spare == r.blocks) {
                    EXPECT_EQ(plan.fft_log2, r.log2n);
                    continue;
                }
                EXPECT_EQ(plan.fft_log2, 0) << "n " << n << " spare " << spare;
                EXPECT_EQ(plan.sin_table, nullptr);
                EXPECT_EQ(plan.kernel, nullptr);
                EXPECT_EQ(aligned_blocks_live(), live);
                EXPECT_EQ(re.copy(), std::vector<float>(n / 2 + 1, 6.0f));
                EXPECT_EQ(im.copy(), std::vector<float>(n / 2 + 1, 7.0f));
                real_fft(plan, x.data, re.data, im.data, r.log2n, -1);
                EXPECT_EQ(x.copy(), input);
            }
            real_fft(plan, x.data, re.data, im.data, r.log2n, 1);
            EXPECT_EQ(plan.fft_log2, r.log2n);
            EXPECT_LE(relative_error(re.data, im.data, fftw_forward(x.data, n)),
                      fft_tolerance(r.log2n));
        }
    }
}

// The 8-lane passes must give exactly the 4-lane passes' bits (DAT samples and spectrogram
// pixels depend on them): every size, both directions and both DCTs, on many random inputs
// whose magnitudes span many binades so that every rounding shows.
TEST(real_fft, wide_passes_are_bit_identical_to_four_lane_ones) {
    if (!fft_wide_supported()) GTEST_SKIP() << "no AVX2 here: only the 4-lane passes run";
    std::mt19937 rng(8000);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> binade(-24, 24);
    auto fill = [&](float* out, int count) {
        for (int i = 0; i < count; ++i) out[i] = std::ldexp(mantissa(rng), binade(rng));
    };
    auto same_bits = [](const float* a, const float* b, int count) {
        return std::memcmp(a, b, sizeof(float) * static_cast<std::size_t>(count)) == 0;
    };
    for (int log2n = 4; log2n <= 16; ++log2n) {
        const int n = 1 << log2n, bins = n / 2 + 1;
        fft_plan wide{}, narrow{};
        real_fft(wide, nullptr, nullptr, nullptr, log2n, 0);
        real_fft(narrow, nullptr, nullptr, nullptr, log2n, 0);
        real_dct(wide, nullptr, nullptr, log2n, 0);
        real_dct(narrow, nullptr, nullptr, log2n, 0);
        ASSERT_EQ(wide.lanes, 8);
        narrow.lanes = 4;
        aligned_floats x(n), y(n), wre(bins), wim(bins), nre(bins), nim(bins), X(n), Y(n);
        const int inputs = log2n <= 11 ? 300 : 20;
        for (int t = 0; t < inputs; ++t) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", input " << t);
            fill(x.data, n);
            real_fft(wide, x.data, wre.data, wim.data, log2n, 1);
            real_fft(narrow, x.data, nre.data, nim.data, log2n, 1);
            ASSERT_TRUE(same_bits(wre.data, nre.data, bins) && same_bits(wim.data, nim.data, bins));

            fill(wre.data, bins);
            fill(wim.data, bins);
            std::memcpy(nre.data, wre.data, sizeof(float) * bins);
            std::memcpy(nim.data, wim.data, sizeof(float) * bins);
            real_fft(wide, x.data, wre.data, wim.data, log2n, -1);
            real_fft(narrow, y.data, nre.data, nim.data, log2n, -1);
            ASSERT_TRUE(same_bits(x.data, y.data, n));

            fill(x.data, n);
            real_dct(wide, x.data, X.data, log2n, 1);
            real_dct(narrow, x.data, Y.data, log2n, 1);
            ASSERT_TRUE(same_bits(X.data, Y.data, n));
            real_dct(wide, x.data, X.data, log2n, -1);
            real_dct(narrow, y.data, X.data, log2n, -1);
            ASSERT_TRUE(same_bits(x.data, y.data, n));
        }
        fft_plan_release(wide);
        fft_plan_release(narrow);
    }
}

}  // namespace

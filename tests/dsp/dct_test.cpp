#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/aligned_blocks.h"
#include "dsp/fft.h"
#include "tests/dsp/transform_check.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The FFT's bound, (log2 n + 1) levels of butterfly_level_error(), times sqrt(n): computing the
// DCT through a half-length FFT grows the error by about sqrt(n) in both directions. The forward
// odd outputs are a running sum of up to n/2 terms, whose rounding errors add up like a random
// walk (sqrt(n/2)); the inverse divides differences by sin(pi (2m+1) / (2n)), and the rms of
// those 1 / sin weights over m < n/2 is sqrt(n).
double dct_tolerance(int log2n) {
    return (log2n + 1) * butterfly_level_error() * std::sqrt(static_cast<double>(1 << log2n));
}

// FFTW's REDFT10 is twice our forward DCT-II; REDFT01 is n times our inverse.
std::vector<double> fftw_r2r(const float* in, int n, fftw_r2r_kind kind, double scale) {
    std::vector<double> a(in, in + n), out(n);
    fftw_plan p = fftw_plan_r2r_1d(n, a.data(), out.data(), kind, FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    for (double& v : out) v *= scale;
    return out;
}

// The definition of the forward transform, term by term.
std::vector<double> plain_dct(const float* x, int n) {
    std::vector<double> X(n);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) X[k] += x[j] * std::cos(pi * k * (2 * j + 1) / (2 * n));
    return X;
}

double relative_error(const float* got, const std::vector<double>& want) {
    return error_norm2(got, want.data(), want.size()) / norm2(want.data(), want.size());
}

class real_dct_sizes : public testing::TestWithParam<int> {};

// n = 4 is computed directly; the others run through both FFT kernel kinds.
INSTANTIATE_TEST_SUITE_P(all, real_dct_sizes, testing::Range(2, 12));

TEST_P(real_dct_sizes, forward_matches_fftw_and_leaves_input) {
    int log2n = GetParam();
    int n = 1 << log2n;
    fft_plan plan{};
    aligned_floats x(n), X(n, NAN);
    fill_random(x.data, n, 100 + log2n);
    std::vector<float> input = x.copy();

    real_dct(plan, x.data, X.data, log2n, 1);

    EXPECT_EQ(x.copy(), input);
    EXPECT_LE(relative_error(X.data, fftw_r2r(x.data, n, FFTW_REDFT10, 0.5)), dct_tolerance(log2n));
}

TEST_P(real_dct_sizes, inverse_matches_fftw_and_leaves_coefficients) {
    int log2n = GetParam();
    int n = 1 << log2n;
    fft_plan plan{};
    aligned_floats x(n, NAN), X(n);
    fill_random(X.data, n, 200 + log2n);
    std::vector<float> coefficients = X.copy();

    real_dct(plan, x.data, X.data, log2n, -1);

    EXPECT_EQ(X.copy(), coefficients);
    EXPECT_LE(relative_error(x.data, fftw_r2r(X.data, n, FFTW_REDFT01, 1.0 / n)),
              dct_tolerance(log2n));
}

TEST_P(real_dct_sizes, forward_then_inverse_returns_input) {
    int log2n = GetParam();
    int n = 1 << log2n;
    fft_plan plan{};
    aligned_floats x(n), X(n), y(n);
    fill_random(x.data, n, 300 + log2n);

    real_dct(plan, x.data, X.data, log2n, 1);
    real_dct(plan, y.data, X.data, log2n, -1);

    std::vector<double> want(x.data, x.data + n);
    EXPECT_LE(relative_error(y.data, want), 2 * dct_tolerance(log2n));
}

TEST(real_dct, matches_the_definition) {
    for (int log2n : {2, 3, 4, 5}) {
        int n = 1 << log2n;
        fft_plan plan{};
        aligned_floats x(n), X(n);
        fill_random(x.data, n, 400 + log2n);
        real_dct(plan, x.data, X.data, log2n, 1);
        EXPECT_LE(relative_error(X.data, plain_dct(x.data, n)), dct_tolerance(log2n)) << n;
    }
}

// Closed forms: a constant has only X[0] = n v; (n, 0, ...) inverts to 1 everywhere (the 2/n
// scale and the half weight of X[0]); X[1] alone inverts to (2/n) cos(pi (2j+1) / (2n)).
TEST(real_dct, constants_and_single_coefficients) {
    for (int log2n : {2, 3, 9, 10}) {
        int n = 1 << log2n;
        fft_plan plan{};
        aligned_floats x(n), X(n);
        double tol = dct_tolerance(log2n);

        const float v = -0.625f;
        for (int j = 0; j < n; ++j) x[j] = v;
        real_dct(plan, x.data, X.data, log2n, 1);
        EXPECT_NEAR(X[0], n * v, tol * n * std::abs(v)) << "n = " << n;
        for (int k = 1; k < n; ++k) EXPECT_NEAR(X[k], 0.0, tol * n * std::abs(v)) << "n = " << n;

        for (int k = 0; k < n; ++k) X[k] = 0.0f;
        X[0] = static_cast<float>(n);
        real_dct(plan, x.data, X.data, log2n, -1);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], 1.0, tol) << "n = " << n << ", j = " << j;

        X[0] = 0.0f;
        X[1] = 1.0f;
        real_dct(plan, x.data, X.data, log2n, -1);
        for (int j = 0; j < n; ++j) {
            double want = 2.0 / n * std::cos(pi * (2 * j + 1) / (2 * n));
            EXPECT_NEAR(x[j], want, tol * 2.0 / n) << "n = " << n << ", j = " << j;
        }
    }
}

TEST(real_dct, direction_zero_builds_tables_once_and_writes_nothing) {
    int n = 512;
    fft_plan plan{};
    aligned_floats x(n, 5.0f), X(n, 6.0f);

    real_dct(plan, x.data, X.data, 9, 0);

    EXPECT_EQ(plan.dct_log2, 9);
    ASSERT_NE(plan.dct_block, nullptr);
    EXPECT_EQ(x.copy(), std::vector<float>(n, 5.0f));
    EXPECT_EQ(X.copy(), std::vector<float>(n, 6.0f));
    EXPECT_NEAR(plan.dct_sin_a[128], std::sin(pi / 4), float_eps);
    EXPECT_NEAR(plan.dct_sin_b[0], std::sin(pi / 1024), float_eps * std::sin(pi / 1024));
    double inv_b0 = 0.25 / std::sin(pi / 1024);
    EXPECT_NEAR(plan.dct_inv_b[0], inv_b0, float_eps * inv_b0);

    void* block = plan.dct_block;
    real_dct(plan, x.data, X.data, 9, -1);  // builds the FFT tables too
    const float* sin_table = plan.sin_table;
    int live = aligned_blocks_live();
    real_dct(plan, x.data, X.data, 9, 1);
    real_dct(plan, x.data, X.data, 9, 0);
    real_dct(plan, x.data, X.data, 9, -1);
    EXPECT_EQ(plan.dct_block, block);
    EXPECT_EQ(plan.sin_table, sin_table);
    EXPECT_EQ(aligned_blocks_live(), live);
}

// No room for the DCT block, or for the FFT tables behind it: nothing is written, and a later
// call with room works.
TEST(real_dct, failed_table_build_returns_without_output) {
    int n = 512;
    aligned_floats x(n), X(n);
    fill_random(X.data, n, 500);
    for (int spare : {0, 1, 3}) {
        fft_plan plan{};
        std::vector<float*> held;
        while (aligned_blocks_live() < fft_max_blocks - spare) held.push_back(fft_alloc_floats(1));
        std::fill(x.data, x.data + n, 9.0f);
        real_dct(plan, x.data, X.data, 9, -1);
        EXPECT_EQ(x.copy(), std::vector<float>(n, 9.0f)) << "spare " << spare;
        EXPECT_EQ(spare == 0 ? plan.dct_log2 : plan.fft_log2, 0);
        for (float* p : held) fft_free_floats(p);

        real_dct(plan, x.data, X.data, 9, -1);
        EXPECT_LE(relative_error(x.data, fftw_r2r(X.data, n, FFTW_REDFT01, 1.0 / n)),
                  dct_tolerance(9));
    }
}

}  // namespace

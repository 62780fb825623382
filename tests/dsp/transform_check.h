// Helpers shared by the transform tests: aligned buffers, random inputs, error norms.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "dsp/fft.h"

// An aligned float array from the transforms' own allocator, filled with a sentinel.
struct aligned_floats {
    float* data;
    std::size_t size;
    explicit aligned_floats(std::size_t count, float fill = 0.0f)
        : data(fft_alloc_floats(count)), size(count) {
        for (std::size_t i = 0; i < count; ++i) data[i] = fill;
    }
    aligned_floats(const aligned_floats&) = delete;
    aligned_floats& operator=(const aligned_floats&) = delete;
    ~aligned_floats() { fft_free_floats(data); }
    float& operator[](std::size_t i) { return data[i]; }
    std::vector<float> copy() const { return std::vector<float>(data, data + size); }
};

inline void fill_random(float* out, std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (std::size_t i = 0; i < count; ++i) out[i] = dist(rng);
}

inline double norm2(const double* v, std::size_t count) {
    double s = 0;
    for (std::size_t i = 0; i < count; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

inline double error_norm2(const float* got, const double* want, std::size_t count) {
    double s = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double d = static_cast<double>(got[i]) - want[i];
        s += d * d;
    }
    return std::sqrt(s);
}

constexpr double float_eps = std::numeric_limits<float>::epsilon();

// The relative error one butterfly level of a float FFT adds at most, in the 2-norm (Higham,
// Accuracy and Stability of Numerical Algorithms, 2nd ed., thm 24.2): eta = mu + gamma_4
// (sqrt 2 + mu), with mu <= u = eps/2 the error of a float twiddle and gamma_4 = 4u / (1 - 4u).
inline double butterfly_level_error() {
    double u = float_eps / 2;
    double gamma4 = 4 * u / (1 - 4 * u);
    return u + gamma4 * (std::sqrt(2.0) + u);
}
